// call.cpp: calls from native code into scripts: package variables and subs by name, calls of a sub, a named
// sub or a method with the argument-stack convention, evaluation of source text, loading a module file.
#include "tarn.h"
#include "op_build.h"

/* ---- Package variables and subs by name. ---- */

SV *Tarn_get_sv(const char *name, I32 flags)
{
    GV *const gv = Tarn_gv_fetchpv(name, flags, SVt_PV);
    return gv ? GvSV(gv) : nullptr;
}

AV *Tarn_get_av(const char *name, I32 flags)
{
    GV *const gv = Tarn_gv_fetchpv(name, flags, SVt_PVAV);
    if (!gv)
        return nullptr;
    if (flags && !GvAV(gv))
        Tarn_gv_add_by_type(gv, SVt_PVAV);
    return GvAV(gv);
}

HV *Tarn_get_hv(const char *name, I32 flags)
{
    GV *const gv = Tarn_gv_fetchpv(name, flags, SVt_PVHV);
    if (!gv)
        return nullptr;
    if (flags && !GvHV(gv))
        Tarn_gv_add_by_type(gv, SVt_PVHV);
    return GvHV(gv);
}

/* The flags that only steer the lookup; any other bit asks for a sub to be made. */
#define S_NOADD_MASK ((I32)SVf_UTF8 | GVarg_NOADD_NOINIT | GVarg_NOEXPAND | GVarg_NOTQUAL)

CV *Tarn_get_cvn_flags(const char *name, STRLEN len, I32 flags)
{
    GV *const gv = Tarn_gv_fetchpvn_flags(name, len, flags, SVt_PVCV);
    /* A sub slot that only caches a method found elsewhere is not this glob's sub. */
    CV *const cv = gv && !GvCVGEN(gv) ? GvCV(gv) : nullptr;
    if ((flags & ~S_NOADD_MASK) && !cv) {
        /* A forward declaration: the call then goes to AUTOLOAD, or dies as undefined. */
        SV *const sv = Tarn_newSVpvn_flags(name, len, (U32)flags & SVf_UTF8);
        return Tarn_newSUB(Tarn_start_subparse(0, 0), Tarn_newSVOP(OP_CONST, 0, sv), nullptr, nullptr);
    }
    return cv;
}

CV *Tarn_get_cv(const char *name, I32 flags)
{
    return Tarn_get_cvn_flags(name, strlen(name), flags);
}

/* ---- Calls. The temporary ops live in the caller's frame for the length of the call. ---- */

/* Runs the temporary op's own function while it is still the current op (a native sub has then already run),
   then the op loop from whatever op that left. Returns the count of results above the old mark. */
static I32 S_run_body(OP *myop, I32 oldmark)
{
    if (TL_op == myop)
        TL_op = myop->op_ppaddr();
    if (TL_op)
        TL_runops();
    return (I32)(TL_stack_sp - (TL_stack_base + oldmark));
}

/* The body under a catch frame of its own. A die caught by an eval inside the body restarts the op loop
   where that eval goes on; one that reaches this frame leaves the stack at the old mark with one undefined
   result, none in list context. An exit is never caught: it goes on outward (the stacks were unwound
   before its first jump). oldscope >= 0: the eval scope opened at that depth is closed here. */
static I32 S_run_caught(OP *myop, I32 flags, I32 oldmark, I32 oldscope)
{
    volatile I32 retval = 0;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0:
    redo_body:
        retval = S_run_body(myop, oldmark);
        if (!(flags & G_KEEPERR))
            clear_errsv();
        break;
    case 1:
        TL_statusvalue = 1;
        TL_statusvalue_posix = 1;
        [[fallthrough]];
    case JE_LEVEL_EXIT:
        TL_curstash = TL_defstash;
        FREETMPS;
        JMPENV_POP;
        JMPENV_JUMP(JE_LEVEL_EXIT);
    case JE_LEVEL_DIE:
        if (TL_restartop) {
            TL_op = TL_restartop;
            TL_restartop = nullptr;
            goto redo_body;
        }
        TL_stack_sp = TL_stack_base + oldmark;
        if ((flags & G_WANT) == G_ARRAY) {
            retval = 0;
        } else {
            retval = 1;
            *++TL_stack_sp = &TL_sv_undef;
        }
        break;
    default:
        break;
    }
    if (oldscope >= 0 && TL_scopestack_ix > oldscope)
        Tarn_delete_eval_scope();
    JMPENV_POP;
    return retval;
}

/* G_DISCARD: the results go, with every temporary made since the call began. */
static I32 S_discard_results(I32 flags, I32 oldmark, I32 retval)
{
    if (!(flags & G_DISCARD))
        return retval;
    TL_stack_sp = TL_stack_base + oldmark;
    FREETMPS;
    LEAVE;
    return 0;
}

/* The temporary op becomes the current op; the one it replaces comes back when the enclosing scope ends,
   also when the call dies through the caller. */
static void S_enter_temporary_op(OP *myop, I32 type, SV *sv)
{
    myop->op_type = (unsigned)type;
    myop->op_ppaddr = TL_ppaddr[type];
    Tarn_save_pushptr(TL_op, SAVEt_OP);
    TL_op = myop;
    dSP;
    EXTEND(sp, 1);
    PUSHs(sv);
    PUTBACK;
}

I32 Tarn_call_sv(SV *sv, I32 flags)
{
    LOGOP myop;
    UNOP method_op;
    OP *const oldop = TL_op;
    I32 retval;

    if (flags & G_DISCARD) {
        ENTER;
        SAVETMPS;
    }
    if (!(flags & G_WANT))
        flags |= G_SCALAR;

    Zero(&myop, 1, LOGOP);
    myop.op_flags = (U8)(flags & G_WANT);
    if (!(flags & G_NOARGS))
        myop.op_flags |= OPf_STACKED;
    S_enter_temporary_op((OP *)&myop, OP_ENTERSUB, sv);
    const I32 oldmark = TOPMARK;
    const I32 oldscope = TL_scopestack_ix;

    if ((TL_tarndb & TARNDB_SUB) && TL_curstash != TL_debstash
        && (TL_DBcv || (TL_DBsub && (TL_DBcv = GvCV(TL_DBsub))))
        && !(flags & G_NODEBUG) && !(SvTYPE(sv) == SVt_PVCV && CvSTASH((CV *)sv) == TL_debstash))
        myop.op_private |= OPpENTERSUB_DB;

    if (flags & G_METHOD) {
        Zero(&method_op, 1, UNOP);
        method_op.op_next = (OP *)&myop;
        method_op.op_type = OP_METHOD;
        method_op.op_ppaddr = TL_ppaddr[OP_METHOD];
        TL_op = (OP *)&method_op;
    }

    if (!(flags & G_EVAL)) {
        /* An eval entered inside the call runs under a frame of its own, so that a die it catches does
           not unwind this native frame. */
        const bool oldcatch = TL_top_env->je_mustcatch;
        TL_top_env->je_mustcatch = true;
        retval = S_run_body((OP *)&myop, oldmark);
        TL_top_env->je_mustcatch = oldcatch;
    } else {
        /* The eval record lies below the call's mark, which the record must not count as its own. */
        TL_markstack_ptr--;
        Tarn_create_eval_scope((U32)flags | G_FAKINGEVAL);
        TL_markstack_ptr++;
        retval = S_run_caught((OP *)&myop, flags, oldmark, oldscope);
    }

    retval = S_discard_results(flags, oldmark, retval);
    TL_op = oldop;
    return retval;
}

I32 Tarn_call_pv(const char *sub_name, I32 flags)
{
    return Tarn_call_sv(MUTABLE_SV(Tarn_get_cv(sub_name, GVarg_ADD)), flags);
}

I32 Tarn_call_method(const char *methname, I32 flags)
{
    return Tarn_call_sv(Tarn_sv_2mortal(Tarn_newSVpv(methname, 0)), flags | G_METHOD);
}

I32 Tarn_call_argv(const char *sub_name, I32 flags, char **argv)
{
    dSP;
    PUSHMARK(sp);
    if (argv) {
        for (; *argv; argv++)
            XPUSHs(Tarn_sv_2mortal(Tarn_newSVpv(*argv, 0)));
    }
    PUTBACK;
    return Tarn_call_pv(sub_name, flags);
}

/* ---- Evaluation of source text. Every evaluation is protected, whether or not G_EVAL is given. ---- */

I32 Tarn_eval_sv(SV *sv, I32 flags)
{
    UNOP myop;
    OP *const oldop = TL_op;

    if (flags & G_DISCARD) {
        ENTER;
        SAVETMPS;
    }
    const I32 oldmark = (I32)(TL_stack_sp - TL_stack_base);
    Zero(&myop, 1, UNOP);
    S_enter_temporary_op((OP *)&myop, OP_ENTEREVAL, sv);
    if (!(flags & G_NOARGS))
        myop.op_flags = OPf_STACKED;
    /* No context bits: the eval takes the context of its surroundings. */
    myop.op_flags |= (U8)(flags & G_WANT);
    /* The eval keeps $@ as it is. */
    if (flags & G_KEEPERR)
        myop.op_flags |= OPf_SPECIAL;

    /* Refused before any frame exists, so that nothing is left half pushed. */
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "eval_sv()");

    I32 retval = S_run_caught((OP *)&myop, flags, oldmark, -1);
    retval = S_discard_results(flags, oldmark, retval);
    TL_op = oldop;
    return retval;
}

SV *Tarn_eval_pv(const char *p, I32 croak_on_error)
{
    SV *const sv = Tarn_newSVpv(p, 0);
    Tarn_eval_sv(sv, G_SCALAR);
    SvREFCNT_dec(sv);

    SV *const result = *TL_stack_sp--;
    if (croak_on_error) {
        SV *const err = ERRSV;
        if (err && SvTRUE(err))
            Tarn_croak("%s", SvPV_nolen(err));
    }
    return result;
}

/* The name is quoted with NUL bytes, so that any printable name is taken literally. A failure to load
   leaves its message in $@; the call itself does not die. */
void Tarn_require_pv(const char *pv)
{
    PUSHSTACKi(TARNSI_REQUIRE);
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvf("require q%c%s%c", 0, pv, 0));
    Tarn_eval_sv(sv, G_DISCARD);
    POPSTACK;
}
