// pp_sub.cpp: sub calls at run time: entering a native or compiled sub, handing a sub's results back to its
// caller, the returns of lvalue subs, and the deep-recursion warning.
#include "tarn.h"

/* ---- Finding the code value. ---- */

/* The code a reference leads to, after any overloaded code dereference. */
static CV *S_deref_code(SV *sv)
{
    SV *const target = SvRV(Tarn_amagic_deref_call(sv, OVL_to_cv));
    if (SvTYPE(target) != SVt_PVCV)
        Tarn_die("Not a CODE reference");
    return MUTABLE_CV(target);
}

/* A sub named by a string: a bodiless stub is made for a name that has no sub yet, so that the call then
   goes to AUTOLOAD or dies as undefined. */
static CV *S_code_by_name(SV *sv)
{
    const char *name;
    STRLEN len;
    if (SvGMAGICAL(sv)) {
        Tarn_mg_get(sv);
        if (SvROK(sv))
            return S_deref_code(sv);
        name = SvPOKp(sv) ? SvPVX_const(sv) : nullptr;
        len = name ? SvCUR(sv) : 0;
    } else {
        if (SvPOK(sv)) {
            name = SvPVX_const(sv);
            len = SvCUR(sv);
        } else {
            /* An undefined value names no sub: null, without a warning of its own. */
            name = Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC | SVarg_CONST_RESULT | SVarg_UNDEF_NULL);
        }
    }
    if (!name)
        Tarn_die(TL_no_usym, "a subroutine");
    if (TL_op->op_private & HINT_STRICT_REFS)
        Tarn_die("Can't use string (\"%.32s\"%s) as a subroutine ref while \"strict refs\" in use", name,
                 len > 32 ? "..." : "");
    return Tarn_get_cvn_flags(name, len, GVarg_ADD | (I32)(SvFLAGS(sv) & SVf_UTF8));
}

/* The sub that AUTOLOAD gives for a call of the glob's name; a name nothing handles dies. */
static CV *S_autoload(GV *gv)
{
    if (!gv || !isGV_with_GP(gv))
        Tarn_die("Not a CODE reference");
    GV *const autogv = Tarn_gv_autoload4(GvSTASH(gv), nullptr, GvNAME(gv), (STRLEN)GvNAMELEN(gv), 0);
    CV *const cv = autogv ? GvCV(autogv) : nullptr;
    if (!cv) {
        SV *const sub_name = Tarn_sv_newmortal();
        Tarn_gv_efullname4(sub_name, gv, nullptr, true);
        Tarn_die("Undefined subroutine &%-p called", sub_name);
    }
    return cv;
}

/* The debugger's sub, called in place of cv; $DB::sub names cv for it. */
static CV *S_db_hook(SV **svp, CV *cv)
{
    Tarn_get_db_sub(svp, cv);
    if (CvFLAGS(cv) & CVf_ISXSUB)
        TL_curcopdb = TL_curcop;
    CV *hook;
    if (CvFLAGS(cv) & CVf_LVALUE) {
        GV *const lsub = Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("DB::lsub", 8, GVarg_ADDMULTI, SVt_PVHV), SVt_PVHV);
        hook = GvCV(lsub) ? GvCV(lsub) : GvCV(TL_DBsub);
    } else {
        hook = GvCV(TL_DBsub);
    }
    if (!hook || (!CvXSUB(hook) && !CvSTART(hook)))
        Tarn_die("No DB::sub routine defined");
    return hook;
}

/* ---- Entering a sub. ---- */

/* The @_ of a call: the argument pointers themselves, without counts, in storage reused across calls. */
static void S_fill_args(AV *av, SV **args, SSize_t items)
{
    if (items > AvMAX(av) + 1) {
        SV **ary = AvALLOC(av);
        if (AvARRAY(av) != ary) {
            AvMAX(av) += AvARRAY(av) - ary;
            AvARRAY(av) = ary;
        }
        if (items > AvMAX(av) + 1) {
            Renew(ary, items, SV *);
            AvMAX(av) = items - 1;
            AvALLOC(av) = ary;
            AvARRAY(av) = ary;
        }
    }
    Copy(args, AvARRAY(av), items, SV *);
    AvFILLp(av) = items - 1;
    /* A temporary's buffer may be taken over by an assignment from it: not while @_ aliases it. */
    for (SSize_t i = 0; i < items; i++)
        if (args[i])
            SvTEMP_off(args[i]);
}

/* A native sub runs at once; without an argument list of its own it gets the elements of the caller's @_. */
static OP *S_call_native(CV *cv, I32 gimme)
{
    dSP;
    I32 markix = TOPMARK;
    if (!(TL_op->op_flags & OPf_STACKED)) {
        AV *const av = GvAV(TL_defgv);
        const SSize_t items = av ? AvFILLp(av) + 1 : 0;
        if (items) {
            EXTEND(sp, items);
            /* A hole of a sparse @_ is passed as undef, never as a null the native code would read. */
            for (SSize_t i = 0; i < items; i++)
                sp[i + 1] = AvARRAY(av)[i] ? AvARRAY(av)[i] : &TL_sv_undef;
            sp += items;
        }
    }
    PUTBACK;
    if (TL_curcopdb) {
        SAVEVPTR(TL_curcop);
        TL_curcop = TL_curcopdb;
        TL_curcopdb = nullptr;
    }
    CvXSUB(cv)(cv);

    /* Scalar context gets exactly one value: undef for none, the last of several. */
    if (gimme == G_SCALAR && ++markix != TL_stack_sp - TL_stack_base) {
        SV **const want = TL_stack_base + markix;
        *want = markix > TL_stack_sp - TL_stack_base ? &TL_sv_undef : *TL_stack_sp;
        TL_stack_sp = want;
    }
    LEAVE;
    return TL_op->op_next;
}

/* A compiled sub: a sub record, the pad of the new depth, @_ bound; the body runs from its first op. */
static OP *S_call_compiled(CV *cv, I32 gimme)
{
    dSP;
    SV **const mark = TL_stack_base + POPMARK;
    const SSize_t items = sp - mark;
    PUTBACK;
    const bool hasargs = (TL_op->op_flags & OPf_STACKED) != 0;
    PADLIST *const padlist = CvPADLIST(cv);
    CX_FRAME *cx;

    PUSHBLOCK(cx, CXt_SUB | (hasargs ? CXp_HASARGS : 0), mark);
    open_context_sub(cx, cv, TL_op->op_next, TL_op->op_private & (OPpLVAL_INTRO | OPpENTERSUB_INARGS));
    const I32 depth = ++CvDEPTH(cv);
    if (depth >= 2)
        Tarn_pad_push(padlist, depth);
    SAVECOMPPAD();
    TL_comppad = MUTABLE_AV(PadlistARRAY(padlist)[depth]);
    TL_curpad = AvARRAY(TL_comppad);

    if (hasargs) {
        AV *const av = MUTABLE_AV(TL_curpad[0]);
        if (AvREAL(av)) {
            /* Something made it own its elements; it goes back to aliasing them. */
            Tarn_av_clear(av);
            AvREIFY_only(av);
        }
        open_context_args(cx);
        S_fill_args(av, mark + 1, items);
    }
    /* The arguments stay above the mark until the body's first statement drops them. */
    PUTBACK;

    if (depth == 100 && Tarn_ckwarn(packWARN(WARN_RECURSION))
        && !((TL_tarndb & TARNDB_SUB) && TL_DBsub && cv == GvCV(TL_DBsub)))
        Tarn_sub_crush_depth(cv);
    return CvSTART(cv);
}

OP *Tarn_pp_entersub(void)
{
    dSP;
    SV *sv = POPs;
    CV *cv;
    GV *gv = nullptr;

    if (!sv)
        Tarn_die("Not a CODE reference");
    switch (SvTYPE(sv)) {
    case SVt_PVGV:
        if (!isGV_with_GP(sv))
            Tarn_die("Not a CODE reference");
        cv = GvCVGEN(sv) ? nullptr : GvCV(sv);
        if (!cv) {
            HV *stash;
            PUTBACK;
            cv = Tarn_sv_2cv(sv, &stash, &gv, 0);
            SPAGAIN;
        }
        break;
    case SVt_PVAV:
    case SVt_PVHV:
        Tarn_die("Not a CODE reference");
    case SVt_PVCV:
        cv = MUTABLE_CV(sv);
        break;
    default:
        if (sv == &TL_sv_yes) {
            /* What a failed lookup of import or unimport gives: the call does nothing. */
            if (TL_op->op_flags & OPf_STACKED)
                sp = TL_stack_base + POPMARK;
            PUTBACK;
            return TL_op->op_next;
        }
        PUTBACK;
        cv = SvROK(sv) ? S_deref_code(sv) : S_code_by_name(sv);
        SPAGAIN;
        break;
    }

    /* The caller's temporaries outlive the callee's statements. */
    PUTBACK;
    ENTER;
    SAVETMPS;
    if (!cv)
        cv = S_autoload(gv);

    /* A stub: the sub defined since under its name, else AUTOLOAD. The root and the native function
       share one slot, so either makes a body. */
    while (!CvROOT(cv)) {
        GV *const cvgv = CvGV(cv);
        if ((CvFLAGS(cv) & CVf_ANON) || !cvgv)
            Tarn_die("Undefined subroutine called");
        if (GvCV(cvgv) != cv)
            cv = GvCV(cvgv);
        else
            cv = S_autoload(cvgv);
        if (!cv)
            Tarn_die("Not a CODE reference");
    }

    const I32 gimme = OP_GIMME(TL_op);
    if ((TL_op->op_private & OPpENTERSUB_DB) && TL_DBsub && GvCV(TL_DBsub) && !(CvFLAGS(cv) & CVf_NODEBUG))
        cv = S_db_hook(&sv, cv);

    if (CvFLAGS(cv) & CVf_ISXSUB)
        return S_call_native(cv, gimme);
    return S_call_compiled(cv, gimme);
}

void Tarn_sub_crush_depth(CV *cv)
{
    if ((CvFLAGS(cv) & CVf_ANON) || !CvGV(cv)) {
        Tarn_warner(packWARN(WARN_RECURSION), "Deep recursion on anonymous subroutine");
    } else {
        SV *const tmpstr = Tarn_sv_newmortal();
        Tarn_gv_efullname4(tmpstr, CvGV(cv), nullptr, true);
        Tarn_warner(packWARN(WARN_RECURSION), "Deep recursion on subroutine \"%-p\"", tmpstr);
    }
}

/* ---- Leaving a sub. The record stays on the context stack until the sub's scope is left, so that what
   runs at scope exit finds it; the head is restored first. ---- */

struct sub_exit {
    CX_FRAME *cx;
    SV **newsp; /* the call's mark: results go from the slot above it */
    I32 gimme;
    PMOP *newpm;
};

static void S_sub_exit_head(struct sub_exit *e)
{
    CX_FRAME *const cx = &cxstack[cxstack_ix];
    e->cx = cx;
    e->newsp = TL_stack_base + cx->cx_blk.saved_sp;
    e->gimme = cx->cx_blk.gimme;
    e->newpm = cx->cx_blk.saved_curpm;
    TL_curcop = cx->cx_blk.saved_cop;
    TL_markstack_ptr = TL_markstack + cx->cx_blk.saved_markix;
    TL_scopestack_ix = cx->cx_blk.saved_scopeix;
    TL_tainted = false;
}

/* The sub's scope is left (its localisations undone, the caller's pad and temporaries floor back), the
   record popped with @_ and the depth restored. Returns the op after the call. */
static OP *S_sub_exit_tail(struct sub_exit *e)
{
    CX_FRAME *const cx = e->cx;
    LEAVE;
    cxstack_ix--;
    OP *const retop = cx->cx_blk.u.cx_sub.return_op;
    close_context_sub(cx);
    TL_curpm = e->newpm;
    return retop;
}

/* The one result of scalar context, which must outlive the sub's scope: a temporary as it is, anything
   else as a mortal copy. In a recursive call the callee's temporaries go first, so that they do not pile
   up across the levels. Returns the new top. */
/* The value a sub hands back in scalar context: a temporary as it is, anything else copied; inside a
   recursive call the temporaries are released first, keeping the value. */
SV *Tarn_sub_scalar_value(SV *sv, CV *cv)
{
    if (CvDEPTH(cv) > 1) {
        const bool was_temp = SvTEMP(sv) != 0;
        SvREFCNT_inc_simple_void_NN(sv);
        FREETMPS;
        if (was_temp)
            return Tarn_sv_2mortal(sv);
        SV *const copy = Tarn_sv_mortalcopy(sv);
        SvREFCNT_dec(sv);
        return copy;
    }
    return SvTEMP(sv) ? sv : Tarn_sv_mortalcopy(sv);
}

static SV **S_scalar_result(struct sub_exit *e, SV **sp)
{
    SV **mark = e->newsp + 1;
    if (mark <= sp) {
        *mark = Tarn_sub_scalar_value(*sp, e->cx->cx_blk.u.cx_sub.code);
    } else {
        if (mark > TL_stack_max) {
            const SSize_t off = mark - TL_stack_base;
            sp = Tarn_stack_grow(sp, sp, 1);
            mark = TL_stack_base + off;
        }
        *mark = &TL_sv_undef;
    }
    return mark;
}

/* List context: every result that is not a temporary is replaced by a mortal copy. */
static void S_list_results(struct sub_exit *e, SV **sp)
{
    for (SV **mark = e->newsp + 1; mark <= sp; mark++) {
        if (!SvTEMP(*mark)) {
            *mark = Tarn_sv_mortalcopy(*mark);
            TL_tainted = false;
        }
    }
}

/* The results of an ordinary return by the call's context; returns the new top. */
static SV **S_plain_results(struct sub_exit *e, SV **sp)
{
    if (e->gimme == G_SCALAR)
        return S_scalar_result(e, sp);
    if (e->gimme == G_ARRAY)
        S_list_results(e, sp);
    return sp;
}

/* A sub's return, the results handed back by the given rule. A record that native code runs in its own
   loop is left to that code. */
static inline OP *S_sub_return(SV **(*results)(struct sub_exit *, SV **))
{
    if (CxMULTICALL(&cxstack[cxstack_ix]))
        return nullptr;
    struct sub_exit e;
    S_sub_exit_head(&e);
    dSP;
    sp = results(&e, sp);
    PUTBACK;
    return S_sub_exit_tail(&e);
}

OP *Tarn_pp_leavesub(void)
{
    return S_sub_return(S_plain_results);
}

/* ---- Returns of lvalue subs. ---- */

/* The value itself is returned; the temporaries stack keeps it alive until the caller's next statement,
   even if the scope exit deletes it from its container. */
static void S_keep_lvalue(SV *sv)
{
    if (UNLIKELY(TL_tmps_ix + 1 >= TL_tmps_max))
        Tarn_tmps_grow(1);
    TL_tmps_stack[++TL_tmps_ix] = SvREFCNT_inc_NN(sv);
}

/* A refused lvalue return: the sub is left completely before the die, so that @_ and the depth are right
   while the error propagates. */
TARN_NORETURN static void S_lvalue_refused(struct sub_exit *e, const char *pat, const char *what)
{
    TL_stack_sp = e->newsp;
    (void)S_sub_exit_tail(e);
    Tarn_die(pat, what);
}

/* A call used as an argument of another call: lvalue subs hand back the values themselves in list
   context, temporaries and constants as copies. Anything else is an ordinary return. */
static SV **S_inargs_results(struct sub_exit *e, SV **sp)
{
    if (e->gimme != G_ARRAY || !(CvFLAGS(e->cx->cx_blk.u.cx_sub.code) & CVf_LVALUE))
        return S_plain_results(e, sp);
    if (UNLIKELY(TL_tmps_ix + (sp - e->newsp) >= TL_tmps_max))
        Tarn_tmps_grow(sp - e->newsp);
    for (SV **mark = e->newsp + 1; mark <= sp; mark++) {
        if (SvTEMP(*mark))
            continue;
        if (SvFLAGS(*mark) & (SVs_PADTMP | SVf_READONLY))
            *mark = Tarn_sv_mortalcopy(*mark);
        else
            S_keep_lvalue(*mark);
    }
    return sp;
}

/* A call used as an lvalue: only an lvalue sub may be one, and it must return modifiable values. */
static SV **S_lvalue_results(struct sub_exit *e, SV **sp)
{
    if (!(CvFLAGS(e->cx->cx_blk.u.cx_sub.code) & CVf_LVALUE))
        S_lvalue_refused(e, "%s", "Can't modify non-lvalue subroutine call");
    SV **const first = e->newsp + 1;
    if (e->gimme == G_SCALAR) {
        if (first != sp)
            S_lvalue_refused(e, "%s returned from lvalue subroutine in scalar context",
                             first > sp ? "Empty array" : "Array");
        SV *const sv = *sp;
        const U32 flags = SvFLAGS(sv);
        const bool refused = (flags & (SVs_TEMP | SVs_PADTMP))
                             || (flags & (SVf_READONLY | SVf_FAKE)) == SVf_READONLY;
        if (refused && !(SvRMAGICAL(sv) && Tarn_mg_find(sv, TARN_MAGIC_tiedelem)))
            S_lvalue_refused(e, "Can't return %s from lvalue subroutine",
                             !SvREADONLY(sv)         ? "a temporary"
                             : sv == &TL_sv_undef ? "undef"
                                                  : "a readonly value");
        S_keep_lvalue(sv);
        return sp;
    }
    if (e->gimme == G_ARRAY) {
        for (SV **mark = first; mark <= sp; mark++) {
            SV *const sv = *mark;
            if (sv != &TL_sv_undef && (SvFLAGS(sv) & (SVs_TEMP | SVs_PADTMP | SVf_READONLY)))
                S_lvalue_refused(e, "Can't return a %s from lvalue subroutine",
                                 SvREADONLY(sv) ? "readonly value" : "temporary");
            S_keep_lvalue(sv);
        }
    }
    return sp;
}

/* By the calling op's lvalue bits. */
static SV **S_lvalue_sub_results(struct sub_exit *e, SV **sp)
{
    const U16 priv = e->cx->cx_blk.private_;
    if (priv & OPpENTERSUB_INARGS)
        return S_inargs_results(e, sp);
    if (priv & OPpLVAL_INTRO)
        return S_lvalue_results(e, sp);
    return S_plain_results(e, sp);
}

OP *Tarn_pp_leavesublv(void)
{
    return S_sub_return(S_lvalue_sub_results);
}
