// pp_sub.cpp: subs and returns: entering a native or compiled sub, handing its results back to the caller,
// lvalue subs and the deep-recursion warning; method calls; return, goto and exit.
#include "tarn.h"
#include "toke.h"
#include "startup.h"
#include "pp.h"
#include "pp_num.h"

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

/* The @_ of a call: the argument pointers themselves, without counts, in storage reused across calls.
   Returns the get-magic flag of the arguments, set if one or more of them has it. */
static TARN_ALWAYS_INLINE U32 S_fill_args(AV *av, SV **args, SSize_t items)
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
    /* A temporary's buffer may be taken over by an assignment from it: not while @_ aliases it. */
    SV **const ary = AvARRAY(av);
    U32 magic = 0;
    for (SSize_t i = 0; i < items; i++) {
        SV *const arg = args[i];
        ary[i] = arg;
        if (arg) {
            const U32 f = SvFLAGS(arg);
            magic |= f;
            SvFLAGS(arg) = f & ~(U32)SVs_TEMP;
        }
    }
    AvFILLp(av) = items - 1;
    return magic & SVs_GMG;
}

/* A native sub runs at once, inside the scope its caller entered (the temporaries floor raised in it);
   without an argument list of its own it gets the elements of the caller's @_. */
static OP *S_call_native(CV *cv, I32 gimme)
{
    dSP;
    I32 markix = TOPMARK;
    if (!(TL_op->op_flags & OPf_STACKED)) {
        Tarn_sub_argv_demand();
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

/* The lexicals of the body's leading `my $x = shift;` and `my (...) = @_;` statements take the arguments
   as those statements would: copies, the ones shifted gone from the front of @_ (when the call makes it).
   The record holds them, the first of the lexicals it holds in place of save entries, so that its end
   clears them after what the body saved, as their own entries, the first ones made, would have done. An
   argument or a lexical with magic, and tainting, leave the statements to run; so does a call without its
   own argument list. An argument with get magic (magic: the arguments' flags) leaves them to run even where
   it is not one of those bound. */
static TARN_ALWAYS_INLINE bool S_can_bind(CV *cv, U32 magic)
{
    const U32 count = CvARGS_COUNT(cv);
    const U16 *const slots = CvARGS_SLOTS(cv);
    SV **const pad = TL_curpad;
    if (magic || TL_tainting)
        return false;
    for (U32 i = 0; i < count; i++)
        if (SvMAGICAL(pad[slots[i]]))
            return false;
    return true;
}

/* The bound lexicals from the i-th on take their values, each as its statement would copy it. */
static TARN_NOINLINE void S_bind_rest(SV **pad, const U16 *slots, U32 i, U32 count, SV **args, SSize_t items)
{
    for (; i < count; i++) {
        SV *const target = pad[slots[i]];
        SV *const value = i < (U32)items && args[i] ? args[i] : &TL_sv_undef;
        SvFLAGS_off(target, SVs_PADSTALE);
        /* an integer and nothing else goes in place, as the copy would put it */
        if ((SvFLAGS(value) & (SVf_OK | SVf_IVisUV)) == (SVf_IOK | SVp_IOK) && TarnPP_store_iv(target, SvIVX(value)))
            continue;
        Tarn_sv_setsv_flags(target, value, SVarg_SHARE_KEYS);
    }
}

/* The common binding, an argument that is an integer or a reference and nothing else for each lexical, in a
   loop that calls nothing; the first other one sends the rest out of line. */
static TARN_ALWAYS_INLINE void S_bind_args(CX_FRAME *cx, CV *cv, SV **args, SSize_t items)
{
    const U32 count = CvARGS_COUNT(cv);
    SV **const pad = TL_curpad;
    static_assert(sizeof cx->cx_blk.u.cx_sub.lex_slots == sizeof CvARGS_SLOTS(cv), "a record holds every bound lexical");
    memcpy(cx->cx_blk.u.cx_sub.lex_slots, CvARGS_SLOTS(cv), sizeof cx->cx_blk.u.cx_sub.lex_slots);
    cx->cx_blk.type |= CXp_BOUND;
    cx->cx_blk.u.cx_sub.lex_count = (U16)count;
    const U16 *const slots = cx->cx_blk.u.cx_sub.lex_slots;
    const U32 given = (U32)items < count ? (U32)items : count;
    for (U32 i = 0; i < given; i++) {
        SV *const target = pad[slots[i]];
        SV *const value = args[i];
        if (UNLIKELY(!value))
            goto rest;
        if ((SvFLAGS(value) & (SVf_OK | SVf_IVisUV)) == (SVf_IOK | SVp_IOK)) {
            if (UNLIKELY(!TarnPP_store_iv(target, SvIVX(value))))
                goto rest;
        } else if (!TarnPP_store_plain_ref(target, value)) {
            goto rest;
        }
        SvFLAGS_off(target, SVs_PADSTALE);
        continue;
    rest:
        S_bind_rest(pad, slots, i, count, args, items);
        return;
    }
    if (given < count)
        S_bind_rest(pad, slots, given, count, args, items);
}

/* The shifted arguments leave the front of a call's @_, as the shifts would have taken them. */
static void S_shift_bound(CX_FRAME *cx, AV *av)
{
    SSize_t shifted = CvARGS_SHIFTED(cx->cx_blk.u.cx_sub.code);
    if (shifted > AvFILLp(av) + 1)
        shifted = AvFILLp(av) + 1;
    AvARRAY(av) += shifted;
    AvMAX(av) -= shifted;
    AvFILLp(av) -= shifted;
}

/* A call whose sub cannot reach @_ (CvARGS_HIDDEN) leaves the caller's @_ in place; the array of the pad
   still keeps the argument pointers, all of them, for caller() in package DB, and the record is marked
   CXp_ARGCOPY. When code then reads the current @_ without naming it (a call without an argument list, a
   sort sub, `&$code;` from native code, a glob's array reached at run time), the @_ the call would have made
   is made then: what the binding shifted gone from its front, installed as the call would have installed it.
   The @_ in place must still be the one the call found (nothing localised or replaced it since), else the
   reader is not asking for this call's. */
static void S_argv_make(CX_FRAME *cx, AV **into)
{
    AV *const av = cx->cx_blk.u.cx_sub.arg_array;
    CV *const cv = cx->cx_blk.u.cx_sub.code;
    cx->cx_blk.type &= (U8)~CXp_ARGCOPY;
    if (cx->cx_blk.type & CXp_BOUND)
        S_shift_bound(cx, av);
    /* the pad of the call's depth, whose slot 0 the array is */
    cx->cx_blk.u.cx_sub.saved_pad = MUTABLE_AV(PadlistARRAY(CvPADLIST(cv))[cx->cx_blk.u.cx_sub.saved_depth + 1]);
    *into = MUTABLE_AV(SvREFCNT_inc_NN(av));
}

/* The calls with an argument list from the innermost out: each one's @_ is made if it did without, while
   the @_ the call after it found (or the current one) is still the one it found itself. With all, every
   such call, as when another name comes to share the glob's slots; else the innermost alone, whose @_ is
   the current one. A made @_ takes the place of the caller's in the call after it, which gives that one
   back when it ends. */
static void S_argv_demand(bool all)
{
    AV **seen = nullptr; /* the current @_ until a call is passed */
    for (STACK_SET *si = TL_curstackinfo; si; si = si->prev) {
        for (I32 ix = si->cx_top; ix >= 0; ix--) {
            CX_FRAME *const cx = &si->contexts[ix];
            if (CxTYPE(cx) != CXt_SUB || !CxHASARGS(cx) || !cx->cx_blk.u.cx_sub.arg_array)
                continue;
            if (cx->cx_blk.type & CXp_ARGCOPY) {
                if (!seen)
                    seen = &GvAV(TL_defgv);
                if (*seen != cx->cx_blk.u.cx_sub.saved_argv)
                    return;
                S_argv_make(cx, seen);
            }
            if (!all)
                return;
            seen = &cx->cx_blk.u.cx_sub.saved_argv;
        }
    }
}

void Tarn_sub_argv_demand(void)
{
    S_argv_demand(false);
}

void Tarn_sub_argv_shared(void)
{
    S_argv_demand(true);
}

/* A compiled sub: a sub record, the pad of the new depth, @_ bound; the body runs from its first op. The
   record's end undoes what was saved from save-stack index floor up; the calling op's own target takes a
   scalar result. */
static TARN_ALWAYS_INLINE OP *S_call_compiled_at(CV *cv, I32 gimme, I32 floor, SV **mark, SSize_t items)
{
    OP *const op = TL_op;
    const bool hasargs = (op->op_flags & OPf_STACKED) != 0;
    const U8 lvalue_bits = op->op_private & (OPpLVAL_INTRO | OPpENTERSUB_INARGS);
    SV *const targ = op->op_targ && !lvalue_bits ? TL_curpad[op->op_targ] : nullptr;
    PADLIST *const padlist = CvPADLIST(cv);
    CX_FRAME *cx;

    /* The pad of the new depth exists before the record does: running out of memory while it is made
       exits through an unwind that must find no half-made record. */
    const I32 depth = CvDEPTH(cv) + 1;
    if (depth >= 2 && depth > PadlistMAX(padlist))
        Tarn_pad_push(padlist, depth);
    PUSHBLOCK(cx, CXt_SUB | (hasargs ? CXp_HASARGS : 0), mark);
    open_context_sub_at(cx, cv, op->op_next, lvalue_bits, floor, targ, nullptr);
    CvDEPTH(cv) = depth;
    set_context_sub_pad(padlist, depth);

    OP *start = CvSTART(cv);
    if (hasargs) {
        AV *const av = MUTABLE_AV(TL_curpad[0]);
        if (AvREAL(av)) {
            /* Something made it own its elements; it goes back to aliasing them. */
            Tarn_av_clear(av);
            AvREIFY_only(av);
        }
        OP *const bound = CvARGS_START(cv);
        const U32 magic = S_fill_args(av, mark + 1, items);
        const bool bind = bound && S_can_bind(cv, magic);
        /* No @_ where nothing can read it, and nothing shares the glob's slots under another name. */
        if (CvARGS_HIDDEN(cv) && (bind || !bound) && GvGP(TL_defgv)->gp_refcnt == 1) {
            cx->cx_blk.type |= CXp_ARGCOPY;
            cx->cx_blk.u.cx_sub.saved_argv = GvAV(TL_defgv);
            cx->cx_blk.u.cx_sub.arg_array = av;
        } else {
            open_context_args(cx);
            if (bind)
                S_shift_bound(cx, av);
        }
        if (bind) {
            S_bind_args(cx, cv, mark + 1, items);
            start = bound;
        }
    } else {
        /* the body sees the current @_ */
        Tarn_sub_argv_demand();
    }
    /* The arguments stay above the mark until the body's first statement drops them. */

    if (depth == 100 && Tarn_ckwarn(packWARN(WARN_RECURSION))
        && !((TL_tarndb & TARNDB_SUB) && TL_DBsub && cv == GvCV(TL_DBsub)))
        Tarn_sub_crush_depth(cv);
#ifndef TARN_DEBUGGING
    /* The body's first statement starts here, as its own op would start it: its statement current, the
       arguments dropped; no temporaries have been made since the record raised their floor. (A trace shows
       every op.) */
    if (LIKELY(start->op_ppaddr == Tarn_pp_nextstate_run || start->op_ppaddr == Tarn_pp_nextstate)
        && TL_tmps_ix <= TL_tmps_floor) {
        TL_curcop = (COP *)start;
        TL_tainted = false;
        TL_stack_sp = mark;
        start = start->op_next;
    }
#endif
    return start;
}

/* The same with the arguments above the top mark, which goes. */
static TARN_ALWAYS_INLINE OP *S_call_compiled(CV *cv, I32 gimme, I32 floor)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    return S_call_compiled_at(cv, gimme, floor, mark, sp - mark);
}

/* The debugger's sub is called in place of cv. What naming cv for it saves is undone when the call ends:
   a native call's scope takes it in, a compiled call's record counts it as its own. */
static OP *S_call_debugged(SV **svp, CV *cv, I32 gimme)
{
    ENTER;
    cv = S_db_hook(svp, cv);
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        SAVETMPS;
        return S_call_native(cv, gimme);
    }
    const I32 floor = TL_scopestack[--TL_scopestack_ix];
    return S_call_compiled(cv, gimme, floor);
}

/* The general call: a glob whose sub slot is empty or a cached method, a name, an overloaded or
   blessed code reference, a stub, AUTOLOAD, the debugger, native code. */
static TARN_NOINLINE OP *S_entersub_general(SV *sv)
{
    dSP;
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

    PUTBACK;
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
    if (UNLIKELY(TL_op->op_private & OPpENTERSUB_DB) && TL_DBsub && GvCV(TL_DBsub)
        && !(CvFLAGS(cv) & CVf_NODEBUG))
        return S_call_debugged(&sv, cv, gimme);
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        /* The caller's temporaries outlive the native code's. */
        ENTER;
        SAVETMPS;
        return S_call_native(cv, gimme);
    }
    return S_call_compiled(cv, gimme, TL_savestack_ix);
}

/* A compiled sub with a body, named by its glob, given as itself or by a plain code reference, called
   without the debugger, is entered at once; anything else takes the general path. */
/* The compiled sub that sv gives as the call's fast entry takes it (a glob's, itself, a plain code
   reference's), null for anything else. */
static TARN_ALWAYS_INLINE CV *S_entered_code(SV *sv, const OP *op)
{
    CV *cv = nullptr;
    if (LIKELY(sv != nullptr)) {
        const svtype t = SvTYPE(sv);
        if (t == SVt_PVGV) {
            if (isGV_with_GP(sv) && !GvCVGEN(sv))
                cv = GvCV(sv);
        } else if (t == SVt_PVCV) {
            cv = MUTABLE_CV(sv);
        } else if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV && !SvOBJECT(SvRV(sv))) {
            cv = MUTABLE_CV(SvRV(sv));
        }
    }
    if (UNLIKELY(!cv || !CvROOT(cv) || (CvFLAGS(cv) & CVf_ISXSUB) || (op->op_private & OPpENTERSUB_DB)))
        return nullptr;
    return cv;
}

OP *Tarn_pp_entersub(void)
{
    SV **const sp = TL_stack_sp;
    SV *const sv = *sp;
    TL_stack_sp = sp - 1;
    const OP *const op = TL_op;
    CV *const cv = S_entered_code(sv, op);
    if (UNLIKELY(!cv))
        return S_entersub_general(sv);
    return S_call_compiled(cv, OP_GIMME(op), TL_savestack_ix);
}

/* The same for a call whose mark was not pushed (a counted mark), its n arguments below the code; anything
   the general call takes first gets its mark where it would stand. */
template <int n>
static TARN_ALWAYS_INLINE OP *S_entersub_counted(void)
{
    SV **const sp = TL_stack_sp;
    SV *const sv = *sp;
    TL_stack_sp = sp - 1;
    const OP *const op = TL_op;
    CV *const cv = S_entered_code(sv, op);
    if (UNLIKELY(!cv)) {
        PUSHMARK(sp - 1 - n);
        return S_entersub_general(sv);
    }
    return S_call_compiled_at(cv, OP_GIMME(op), TL_savestack_ix, sp - 1 - n, n);
}

OP *Tarn_pp_entersub_call0(void)
{
    return S_entersub_counted<0>();
}

OP *Tarn_pp_entersub_call1(void)
{
    return S_entersub_counted<1>();
}

OP *Tarn_pp_entersub_call2(void)
{
    return S_entersub_counted<2>();
}

OP *Tarn_pp_entersub_call3(void)
{
    return S_entersub_counted<3>();
}

/* The general call of the glob op's entersub (the current op): the glob pushed as the glob op would push it,
   then whatever function the entersub runs now. */
static TARN_NOINLINE OP *S_gv_entersub_general(GV *gv)
{
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    sp[1] = MUTABLE_SV(gv);
    TL_stack_sp = sp + 1;
    return TL_op->op_ppaddr();
}

/* Chosen by the peephole optimizer for the glob op of a named call `f(...)` run just before its entersub: the
   sub is read from the glob's sub slot at each call, so redefinition, undef &f and local *f are seen at once;
   a compiled sub with a body is entered without the glob being pushed and popped, anything else (an empty
   slot, a stub, AUTOLOAD, native code, the debugger) pushes the glob and takes the call's general code. */
OP *Tarn_pp_gv_entersub(void)
{
    OP *const gvop = TL_op;
    GV *const gv = MUTABLE_GV(cSVOPx(gvop)->op_sv);
    OP *const op = gvop->op_next;
#ifdef TARN_DEBUGGING
    if (TL_debug)
        return Tarn_pp_gv(); /* a trace shows every op */
#endif
    TL_op = op;
    CV *const cv = isGV_with_GP(gv) && !GvCVGEN(gv) ? GvCV(gv) : nullptr;
    /* an entersub given another function since (a wrapper counting or tracing calls) runs it */
    if (UNLIKELY(!cv || !CvROOT(cv) || (CvFLAGS(cv) & CVf_ISXSUB) || (op->op_private & OPpENTERSUB_DB)
                 || op->op_ppaddr != Tarn_pp_entersub))
        return S_gv_entersub_general(gv);
    return S_call_compiled(cv, OP_GIMME(op), TL_savestack_ix);
}

/* The mark of a named call whose arguments are a fixed number of single values (`f($n - 1)`, `f($s, $i & 7)`),
   chosen by the peephole optimizer with the glob op's form for that number: nothing is pushed, the glob op
   finds the mark that many values below the top. */
OP *Tarn_pp_pushmark_call(void)
{
    OP *const next = TL_op->op_next;
#ifdef TARN_DEBUGGING
    return next; /* a trace shows every op */
#else
    TL_op = next;
    return next->op_ppaddr();
#endif
}

/* The glob op of such a call, its mark not pushed: the call entered as the glob op's form above enters it,
   with the arguments the n values at the top; anything else first pushes the mark where it would stand. */
template <int n>
static TARN_ALWAYS_INLINE OP *S_gv_call(void)
{
    OP *const gvop = TL_op;
    GV *const gv = MUTABLE_GV(cSVOPx(gvop)->op_sv);
    OP *const op = gvop->op_next;
#ifdef TARN_DEBUGGING
    if (TL_debug) {
        PUSHMARK(TL_stack_sp - n);
        return Tarn_pp_gv(); /* a trace shows every op */
    }
#endif
    TL_op = op;
    CV *const cv = isGV_with_GP(gv) && !GvCVGEN(gv) ? GvCV(gv) : nullptr;
    if (UNLIKELY(!cv || !CvROOT(cv) || (CvFLAGS(cv) & CVf_ISXSUB) || (op->op_private & OPpENTERSUB_DB)
                 || op->op_ppaddr != Tarn_pp_entersub)) {
        PUSHMARK(TL_stack_sp - n);
        return S_gv_entersub_general(gv);
    }
    return S_call_compiled_at(cv, OP_GIMME(op), TL_savestack_ix, TL_stack_sp - n, n);
}

OP *Tarn_pp_gv_call0(void)
{
    return S_gv_call<0>();
}

OP *Tarn_pp_gv_call1(void)
{
    return S_gv_call<1>();
}

OP *Tarn_pp_gv_call2(void)
{
    return S_gv_call<2>();
}

OP *Tarn_pp_gv_call3(void)
{
    return S_gv_call<3>();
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

/* ---- Leaving a sub. The record stays on the context stack until what the sub saved is undone, so that
   what runs then finds it; the head is restored first. ---- */

struct sub_exit {
    CX_FRAME *cx;
    SV **newsp; /* the call's mark: results go from the slot above it */
    SV **mark;  /* the values handed back lie above it */
    I32 gimme;
    PMOP *newpm;
};

/* mark: where the values handed back start, null for all that lie above the call's mark. */
static TARN_ALWAYS_INLINE void S_sub_exit_head(struct sub_exit *e, SV **mark)
{
    CX_FRAME *const cx = &cxstack[cxstack_ix];
    e->cx = cx;
    e->newsp = TL_stack_base + cx->cx_blk.saved_sp;
    e->mark = mark ? mark : e->newsp;
    e->gimme = cx->cx_blk.gimme;
    e->newpm = cx->cx_blk.saved_curpm;
    TL_curcop = cx->cx_blk.saved_cop;
    TL_markstack_ptr = TL_markstack + cx->cx_blk.saved_markix;
    TL_scopestack_ix = cx->cx_blk.saved_scopeix;
    TL_tainted = false;
}

/* The record is popped: what the sub saved undone, the caller's pad and temporaries floor back, @_ and the
   depth restored. Returns the op after the call. */
static TARN_ALWAYS_INLINE OP *S_sub_exit_tail(struct sub_exit *e)
{
    OP *const retop = e->cx->cx_blk.u.cx_sub.return_op;
    pop_context_sub();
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

/* Whether the one scalar result is copied into the calling op's target: a defined value of a number's or
   string's kind that is neither a temporary, a reference nor magical, into a target that copy can take. An
   undefined one is not: an op's own target reads as undef without the warning the value itself gives. */
static inline bool S_result_copies_into_targ(SV *sv, SV *targ)
{
    const svtype t = SvTYPE(sv);
    return targ && targ != sv && t >= SVt_IV && t <= SVt_PVNV && SvOK(sv)
        && !(SvFLAGS(sv) & (SVs_TEMP | SVf_ROK | SVs_MAGICAL))
        && !(SvFLAGS(targ) & (SVs_MAGICAL | SVf_READONLY | SVf_ROK)) && !TL_tainting;
}

/* The one scalar a sub hands back: a plain number or string is copied into the calling op's target, which
   its parent reads at once as it reads any op's result (no value is made and freed per call); a reference
   or anything magical is passed as Tarn_sub_scalar_value gives it, so that what it refers to lives exactly
   as long as it would. */
static TARN_NOINLINE SV *S_sub_result_general(SV *sv, const CX_FRAME *cx)
{
    SV *const targ = cx->cx_blk.u.cx_sub.result_targ;
    if (S_result_copies_into_targ(sv, targ)) {
        Tarn_sv_setsv_flags(targ, sv, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
        if (CvDEPTH(cx->cx_blk.u.cx_sub.code) > 1)
            FREETMPS;
        return targ;
    }
    return Tarn_sub_scalar_value(sv, cx->cx_blk.u.cx_sub.code);
}

/* The common result, an integer or a float and nothing else in a value of its own, goes into the target in
   place, as the copy would put it; the rest takes the general hand-back. */
static TARN_ALWAYS_INLINE SV *S_sub_result(SV *sv, const CX_FRAME *cx)
{
    SV *const targ = cx->cx_blk.u.cx_sub.result_targ;
    const U32 kind = SvFLAGS(sv) & (SVf_OK | SVf_IVisUV | SVs_TEMP | SVs_MAGICAL | SVs_OBJECT);
    if (targ && targ != sv
        && ((kind == (SVf_IOK | SVp_IOK) && TarnPP_store_iv(targ, SvIVX(sv)))
            || (kind == (SVf_NOK | SVp_NOK) && TarnPP_store_nv(targ, SvNVX(sv))))) {
        if (CvDEPTH(cx->cx_blk.u.cx_sub.code) > 1)
            FREETMPS;
        return targ;
    }
    return S_sub_result_general(sv, cx);
}

static SV **S_scalar_result(struct sub_exit *e, SV **sp)
{
    SV **mark = e->newsp + 1;
    if (mark <= sp) {
        *mark = S_sub_result(*sp, e->cx);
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

/* A sub's return, the results above mark (null: above the call's mark) handed back by the given rule. */
static TARN_ALWAYS_INLINE OP *S_sub_return(SV **mark, SV **(*results)(struct sub_exit *, SV **))
{
    struct sub_exit e;
    S_sub_exit_head(&e, mark);
    dSP;
    sp = results(&e, sp);
    PUTBACK;
    return S_sub_exit_tail(&e);
}

/* ---- The common exit, the one a sub's end and its tail return share: a plain call (no callback's record) that
   saved nothing above its floor, in void context, or in scalar context with one plain integer or float as
   its result, which the calling op's target takes in place, or one plain string or reference handed back
   as the general hand-back gives it, no temporaries left above the floor of a recursive call and nothing that could run code while the record is popped. It does exactly what the general exit does for such a call, in the same order, without the general exit's
   dispatch on context and kind; anything else takes the general exit before anything is done. ---- */

/* The rest of a sub's exit the general way, from the record as it stands (its results handed back, the head
   restored, the lexicals it still holds not yet cleared). */
static TARN_NOINLINE OP *S_sub_exit_rest(void)
{
    CX_FRAME *const cx = &cxstack[cxstack_ix];
    OP *const retop = cx->cx_blk.u.cx_sub.return_op;
    PMOP *const newpm = cx->cx_blk.saved_curpm;
    pop_context_sub();
    TL_curpm = newpm;
    return retop;
}

/* The short exit's result that is not a plain number, handed back as the general hand-back gives it where
   that is one plain step: a value the target takes by the same copy; a plain string or reference that is a
   temporary of an outermost call as it is, or else as a mortal copy. Null, with nothing done, where the
   general exit must hand it back (magic, taint checks, a temporary of a recursive call, any other kind).
   No temporaries lie above a recursive call's floor here, so the general exit's release of them before the
   copy would release nothing. */
static inline SV *S_short_exit_result(SV *sv, SV *targ, const CX_FRAME *cx)
{
    if (UNLIKELY(TL_tainting))
        return nullptr;
    if (S_result_copies_into_targ(sv, targ)) {
        Tarn_sv_setsv_flags(targ, sv, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
        return targ;
    }
    const U32 f = SvFLAGS(sv);
    if ((f & SVs_MAGICAL) || SvTYPE(sv) > SVt_PVNV || !(f & (SVf_POK | SVf_ROK)))
        return nullptr;
    if (f & SVs_TEMP)
        return CvDEPTH(cx->cx_blk.u.cx_sub.code) > 1 ? nullptr : sv;
    return Tarn_sv_mortalcopy(sv);
}

/* The short exit's pop once its results are in place: the head restored, the lexicals cleared, @_ and the
   depth given back; from the first thing that is not plain, the general way. */
static TARN_ALWAYS_INLINE OP *S_sub_exit_pop(STACK_SET *si, I32 ix, CX_FRAME *cx, U8 type)
{
    TL_curcop = cx->cx_blk.saved_cop;
    TL_markstack_ptr = TL_markstack + cx->cx_blk.saved_markix;
    TL_scopestack_ix = cx->cx_blk.saved_scopeix;
    TL_tainted = false;

    /* The lexicals the record holds, the last first; from the first that is not plain, the general way. */
    SV **const pad = TL_curpad;
    for (U32 n = cx->cx_blk.u.cx_sub.lex_count; n;) {
        n--;
        if (UNLIKELY(!S_clear_plain_lexical(pad[cx->cx_blk.u.cx_sub.lex_slots[n]]))) {
            cx->cx_blk.u.cx_sub.lex_count = (U16)(n + 1);
            return S_sub_exit_rest();
        }
    }

    /* @_ given back and the depth restored as close_context_sub does them, where no count reaches 0 there;
       else the general way from here. A call that made no @_ has its argument array (set with the mark). */
    CV *const cv = cx->cx_blk.u.cx_sub.code;
    const I32 depth = cx->cx_blk.u.cx_sub.saved_depth;
    AV *const args = cx->cx_blk.u.cx_sub.arg_array;
    if (UNLIKELY(!depth && SvREFCNT(cv) <= 1))
        goto rest;
    if (type & CXp_ARGCOPY) {
        AvFILLp(args) = -1;
    } else if ((type & CXp_HASARGS) && args) {
        AV *const argv = GvAV(TL_defgv);
        if (UNLIKELY(AvREAL(args) || !argv || SvREFCNT(argv) <= 1))
            goto rest;
        --SvREFCNT(argv);
        GvAV(TL_defgv) = cx->cx_blk.u.cx_sub.saved_argv;
        AvMAX(args) += AvARRAY(args) - AvALLOC(args);
        AvARRAY(args) = AvALLOC(args);
        AvFILLp(args) = -1;
    }
    CvDEPTH(cv) = depth;
    if (!depth)
        --SvREFCNT(cv);
    TL_comppad = cx->cx_blk.u.cx_sub.caller_pad;
    TL_curpad = cx->cx_blk.u.cx_sub.caller_curpad;
    TL_tmps_floor = cx->cx_blk.u.cx_sub.caller_tmps_floor;
    TL_curpm = cx->cx_blk.saved_curpm;
    si->cx_top = ix - 1;
    return cx->cx_blk.u.cx_sub.return_op;

rest:
    cx->cx_blk.u.cx_sub.lex_count = 0;
    return S_sub_exit_rest();
}

/* The short exit of a call whose scalar result is not a plain number, its checks passed and nothing done
   yet: general is the exit to take where the result needs the general hand-back. Out of line, so that
   the common exit calls nothing on its way and keeps its registers. */
static TARN_NOINLINE OP *S_sub_exit_other(STACK_SET *si, I32 ix, CX_FRAME *cx, U8 type, OP *(*general)(void))
{
    SV **const newsp = TL_stack_base + cx->cx_blk.saved_sp;
    SV *const out = S_short_exit_result(*TL_stack_sp, cx->cx_blk.u.cx_sub.result_targ, cx);
    if (!out)
        return general();
    newsp[1] = out;
    TL_stack_sp = newsp + 1;
    return S_sub_exit_pop(si, ix, cx, type);
}

/* own_mark: the values handed back lie above the top mark (an ordinary return's), else above the call's mark.
   is_return: a return hands back from the call's mark, so in void context nothing stays on the stack; the
   body's end leaves a void call's stack as its last statement left it. The head's restore takes the mark
   stack back below any mark of the return's own. general: the exit to take instead. */
static TARN_ALWAYS_INLINE OP *S_sub_exit_fast(bool own_mark, bool is_return, OP *(*general)(void))
{
    STACK_SET *const si = TL_curstackinfo;
    const I32 ix = si->cx_top;
    if (UNLIKELY(ix < 0))
        return general();
    CX_FRAME *const cx = &si->contexts[ix];
    const U8 type = cx->cx_blk.type;
    if (UNLIKELY((type & (CXTYPEMASK | CXp_MULTICALL)) != CXt_SUB || TL_savestack_ix != cx->cx_blk.u.cx_sub.save_floor))
        return general();
    if (cx->cx_blk.gimme == G_SCALAR) {
        SV **const sp = TL_stack_sp;
        SV **const newsp = TL_stack_base + cx->cx_blk.saved_sp;
        SV **const first = own_mark ? TL_stack_base + TOPMARK : newsp;
        SV *const targ = cx->cx_blk.u.cx_sub.result_targ;
        /* a recursive call's temporaries go before its lexicals: the general exit frees them */
        if (UNLIKELY(sp <= first || !targ || *sp == targ
                     || (TL_tmps_ix > TL_tmps_floor && CvDEPTH(cx->cx_blk.u.cx_sub.code) > 1)))
            return general();
        if (UNLIKELY(!TarnPP_store_plain_number(*sp, targ)))
            return S_sub_exit_other(si, ix, cx, type, general);
        newsp[1] = targ;
        TL_stack_sp = newsp + 1;
    } else if (LIKELY(cx->cx_blk.gimme == G_VOID)) {
        if (is_return)
            TL_stack_sp = TL_stack_base + cx->cx_blk.saved_sp;
    } else {
        return general();
    }
    return S_sub_exit_pop(si, ix, cx, type);
}

static TARN_NOINLINE OP *S_leavesub_general(void)
{
    /* A record that native code runs in its own loop is left to that code. */
    if (CxMULTICALL(&cxstack[cxstack_ix]))
        return nullptr;
    return S_sub_return(nullptr, S_plain_results);
}

OP *Tarn_pp_leavesub(void)
{
    return S_sub_exit_fast(false, false, S_leavesub_general);
}

/* The general exit alone, for a tester's run of the general ops (TL_general_ops): the short exit is left out. */
OP *Tarn_pp_leavesub_long(void)
{
    return S_leavesub_general();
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
    if (CxMULTICALL(&cxstack[cxstack_ix]))
        return nullptr;
    return S_sub_return(nullptr, S_lvalue_sub_results);
}

/* ======== Method calls at run time: the invocant's class (objects, class names through the class
   name cache, filehandle names), the method found through the class's method cache or the full lookup. ======== */

/* A class's generation of cached lookups; its method-resolution record is made on first use. */
static U32 S_cache_gen(HV *stash)
{
    struct linorder_meta *meta = HvAUX(stash)->xhv_linorder_meta;
    if (!meta)
        meta = Tarn_linorder_meta_init(stash);
    return meta->cache_gen;
}

TARN_NORETURN static void S_no_package(SV *meth, SV *sv)
{
    Tarn_croak("Can't call method \"%-p\" %s", meth,
               SvOK(sv) ? "without a package or object reference" : "on an undefined value");
}

/* A class name starts like an identifier; a UTF-8 one with a character that can continue one, not a digit. */
static bool S_names_package(SV *sv, const char *packname)
{
    const U8 first = (U8)packname[0];
    if (first >= 0xC0 && first <= 0xFD && SvUTF8(sv) && !IN_BYTES)
        return Tarn_is_utf8_idcont((const U8 *)packname) && !Tarn_is_utf8_digit((const U8 *)packname);
    return isIDFIRST(first);
}

/* What a method found in any class depends on: a change to the subs or parents of any class or the universal
   one, a class's resolution order switched, a class's record freed (another class may be made at its
   address). Both counts only grow, so their sum changes with either; one comparison tells whether a call
   site's record still stands. */
static inline U32 S_method_gen(void)
{
    return TL_method_generation + TL_sub_generation;
}

/* Whether a class was named by its own name, in bytes: only such a name goes into the class name cache,
   where freeing or emptying the class finds it and takes it out again. Another name for it (main::Name,
   Name::) would be left behind, naming a freed class. */
static bool S_own_name(HV *stash, const char *name, STRLEN len, SV *sv)
{
    const HEK *const hek = HvNAME_HEK(stash);
    return hek && !HEK_UTF8(hek) && !SvUTF8(sv) && (STRLEN)HEK_LEN(hek) == len && memEQ(HEK_KEY(hek), name, len);
}

/* The class a call site's constant class name gives, as the class name cache has it. */
static void S_remember_class_name(METHOP *cache, HV *stash)
{
    cache->op_inv_stash = stash;
    cache->op_inv_gen = TL_stashcache_gen;
}

/* The object's or class's method: a code value, or what the full lookup gives in place of a glob (yes for
   a missing import or unimport, which the call ignores). `last` is the top slot of the call's arguments;
   a call without them has no invocant. hashp: the precomputed hash of a constant name, which allows a
   look into the class's own method cache first. cache: the calling op's record of its last class and
   the code found there, or null. */
static SV *S_method_common(SV *meth, const U32 *hashp, SV **last, METHOP *cache)
{
    SV **const invocant = TL_stack_base + TOPMARK + 1;
    SV *const sv = invocant <= last ? *invocant : nullptr;
    SV *ob = nullptr;
    HV *stash = nullptr;
    SV *packsv = nullptr;

    if (!sv)
        Tarn_croak("Can't call method \"%-p\" on an undefined value", meth);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);

    if (SvROK(sv)) {
        ob = SvRV(sv);
    } else {
        STRLEN packlen = 0;
        /* Get magic has run: the string is read without running it again. */
        const char *const packname = !SvOK(sv) ? nullptr
                                     : SvPOK(sv)
                                         ? (packlen = SvCUR(sv), SvPVX_const(sv))
                                         : Tarn_sv_2pv_flags(sv, &packlen, SVarg_CONST_RESULT);
        if (!packname)
            S_no_package(meth, sv);

        /* The call site's constant class name, found in the class name cache before and nothing gone
           from the cache since. */
        const bool constant_name = cache && sv == cache->op_inv_name;
        if (constant_name && cache->op_inv_stash && cache->op_inv_gen == TL_stashcache_gen) {
            stash = cache->op_inv_stash;
            goto fetch;
        }

        /* A class met before. */
        if (const HE *const he = (const HE *)Tarn_hv_common(TL_stashcache, sv, nullptr, 0, 0, 0, nullptr, 0)) {
            stash = (HV *)(intptr_t)SvIV(HeVAL(he));
            if (constant_name)
                S_remember_class_name(cache, stash);
            goto fetch;
        }

        /* A filehandle's name: its glob is the object. */
        if (GV *const iogv = Tarn_gv_fetchsv(sv, 0, SVt_PVIO);
            iogv && SvTYPE(iogv) == SVt_PVGV && isGV_with_GP(iogv) && GvIOp(iogv)) {
            ob = MUTABLE_SV(iogv);
            *invocant = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(iogv)));
            goto object;
        }

        /* Otherwise it must read like a package name. */
        if (!S_names_package(sv, packname))
            S_no_package(meth, sv);
        stash = Tarn_gv_stashpvn(packname, (U32)packlen, 0);
        if (!stash)
            packsv = sv; /* the full lookup reports the unknown package */
        else if (S_own_name(stash, packname, packlen, sv)) {
            (void)hv_store(TL_stashcache, packname, (I32)packlen, Tarn_newSViv((IV)(intptr_t)stash), 0);
            if (constant_name)
                S_remember_class_name(cache, stash);
        }
        goto fetch;
    }

object:
    /* A glob that is not blessed itself stands for its handle. */
    if (ob && !SvOBJECT(ob) && isGV_with_GP(ob) && GvIOp(MUTABLE_GV(ob)) && SvOBJECT(GvIOp(MUTABLE_GV(ob))))
        ob = MUTABLE_SV(GvIOp(MUTABLE_GV(ob)));
    if (!ob || !SvOBJECT(ob)) {
        const char *const name = SvPV_nolen_const(meth);
        /* The universal DOES asks isa under a marked name: the error names what the script called. */
        const bool does = (SvFLAGS(meth) & (SVp_POK | SVp_SCREAM)) == (SVp_POK | SVp_SCREAM) && strEQ(name, "isa");
        Tarn_croak("Can't call method \"%s\" on unblessed reference", does ? "DOES" : name);
    }
    stash = SvSTASH(ob);

fetch:
    /* A real definition in the class itself, or a lookup cached there that is still current. */
    if (hashp && stash) {
        /* The op's own record: the same class, nothing changed since. A class whose record was freed
           may since have been freed and another made at its address. */
        if (cache && cache->op_class == stash && cache->op_gen == S_method_gen())
            return MUTABLE_SV(cache->op_code);
        const HE *const he = (const HE *)Tarn_hv_common(stash, meth, nullptr, 0, 0, 0, nullptr, *hashp);
        if (he) {
            GV *const gv = MUTABLE_GV(HeVAL(he));
            if (SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvCV(gv)
                && (!GvCVGEN(gv) || (HvHAS_AUX(stash) && GvCVGEN(gv) == S_cache_gen(stash) + TL_sub_generation))) {
                if (cache && HvHAS_AUX(stash) && HvNAME_get(stash)) {
                    (void)S_cache_gen(stash); /* the class's record exists from here on: its freeing is counted */
                    cache->op_class = stash;
                    cache->op_code = GvCV(gv);
                    cache->op_gen = S_method_gen();
                }
                return MUTABLE_SV(GvCV(gv));
            }
        }
    }

    GV *const gv = Tarn_gv_fetchmethod_flags(stash ? stash : MUTABLE_HV(packsv), SvPV_nolen_const(meth),
                                             GVarg_AUTOLOAD | GVarg_CROAK);
    return SvTYPE(gv) == SVt_PVGV ? MUTABLE_SV(GvCV(gv)) : MUTABLE_SV(gv);
}

OP *Tarn_pp_method(void)
{
    dSP;
    SV *const sv = TOPs;
    /* A code reference as the method: called as it is, without a lookup. */
    if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV) {
        SETs(SvRV(sv));
        return TL_op->op_next;
    }
    SV *const cv = S_method_common(sv, nullptr, sp - 1, nullptr);
    SPAGAIN;
    SETs(cv);
    return TL_op->op_next;
}

static TARN_NOINLINE OP *S_method_named(METHOP *cache)
{
    dSP;
    SV *const meth = cSVOPx(TL_op)->op_sv;
    /* A name made elsewhere than as a shared key carries no hash: then the full lookup alone. */
    U32 hash = 0;
    const U32 *hashp = nullptr;
    if (SvIsCOW_shared_hash(meth) && !SvLEN(meth)) {
        hash = SvSHARED_HASH(meth);
        hashp = &hash;
    }
    SV *const cv = S_method_common(meth, hashp, sp, cache);
    SPAGAIN;
    XPUSHs(cv);
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_method_named(void)
{
    return S_method_named(nullptr);
}

/* The cached lookup of a method op made with the method call's record, sv the invocant: an object of the
   class last called on, or the constant class name that gave that class, with nothing changed since, has
   the code found last time pushed at once; null, with nothing done, for anything else. */
static TARN_ALWAYS_INLINE OP *S_method_cached(METHOP *cache, SV *sv)
{
    if (SvGMAGICAL(sv))
        return nullptr;
    HV *stash = nullptr;
    if (SvROK(sv)) {
        if (SvOBJECT(SvRV(sv)))
            stash = SvSTASH(SvRV(sv));
    }
    else if (sv == cache->op_inv_name && cache->op_inv_gen == TL_stashcache_gen) {
        stash = cache->op_inv_stash;
    }
    /* a class was recorded if it is the one found; a full stack is the full lookup's to grow */
    SV **const sp = TL_stack_sp;
    if (!stash || stash != cache->op_class || cache->op_gen != S_method_gen() || TL_stack_max - sp < 1)
        return nullptr;
    sp[1] = MUTABLE_SV(cache->op_code);
    TL_stack_sp = sp + 1;
    return cache->op_next;
}

/* Chosen by the peephole optimizer for an op made with the method call's record. */
OP *Tarn_pp_method_named_cached(void)
{
    METHOP *const cache = (METHOP *)TL_op;
    SV **const invocant = TL_stack_base + TOPMARK + 1;
    if (invocant <= TL_stack_sp)
        if (OP *const next = S_method_cached(cache, *invocant))
            return next;
    return S_method_named(cache);
}

/* The mark, the invocant and the cached method op's own run, one after the other. */
static TARN_NOINLINE OP *S_pushmark_method_general(OP *pad)
{
    SV **sp = TL_stack_sp;
    PUSHMARK(sp);
    XPUSHs(TL_curpad[pad->op_targ]);
    PUTBACK;
    TL_op = pad->op_next;
    return Tarn_pp_method_named_cached();
}

/* Chosen by the peephole optimizer for the mark of `$obj->name` whose invocant is a plain lexical fetched
   just before the cached method op: the mark, the invocant and the lookup in one step, two dispatches fewer,
   where the object is of the class the op found its code for last, nothing changed since, and both stacks
   have room; anything else runs the three as they are. */
OP *Tarn_pp_pushmark_method(void)
{
    OP *const pad = TL_op->op_next;
#ifdef TARN_DEBUGGING
    if (TL_debug)
        return Tarn_pp_pushmark(); /* a trace shows every op */
#endif
    METHOP *const cache = (METHOP *)pad->op_next;
    SV *const sv = TL_curpad[pad->op_targ];
    SV **const sp = TL_stack_sp;
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) != SVf_ROK || !SvOBJECT(SvRV(sv)) || SvSTASH(SvRV(sv)) != cache->op_class
        || cache->op_gen != S_method_gen() || TL_stack_max - sp < 2 || TL_markstack_ptr + 1 == TL_markstack_max)
        return S_pushmark_method_general(pad);
    *++TL_markstack_ptr = (I32)(sp - TL_stack_base);
    sp[1] = sv;
    sp[2] = MUTABLE_SV(cache->op_code);
    TL_stack_sp = sp + 2;
    return cache->op_next;
}

/* ======== Leaving sideways: return from a sub, format or eval, goto to a label or into another sub,
   dump, and exit. ======== */

/* ---- return. ---- */

/* A return value that must outlive the construct's scope: a sub's temporaries are passed as they are,
   anything else as a mortal copy. In a recursive call the callee's temporaries go first so that they do
   not pile up across the levels; the value is kept alive through that. */
static SV *S_return_scalar(SV *sv, const CX_FRAME *cx)
{
    if (CxTYPE(cx) != CXt_SUB)
        return Tarn_sv_mortalcopy(sv);
    return S_sub_result(sv, cx);
}

/* The values above mark move down to just above newsp, by the record's context; returns the new top. */
static SV **S_return_results(const CX_FRAME *cx, I32 gimme, SV **mark, SV **newsp, SV **sp)
{
    TL_tainted = false;
    if (gimme == G_SCALAR) {
        SV *const sv = mark < sp ? S_return_scalar(*sp, cx) : &TL_sv_undef;
        if (newsp + 1 > TL_stack_max) {
            const SSize_t off = newsp - TL_stack_base;
            sp = Tarn_stack_grow(sp, sp, 1);
            newsp = TL_stack_base + off;
        }
        *++newsp = sv;
        return newsp;
    }
    if (gimme == G_ARRAY) {
        const bool from_sub = CxTYPE(cx) == CXt_SUB;
        while (mark < sp) {
            SV *const sv = *++mark;
            *++newsp = (from_sub && SvTEMP(sv)) ? sv : Tarn_sv_mortalcopy(sv);
            TL_tainted = false;
        }
    }
    return newsp;
}

/* A required file must end true: otherwise it is forgotten, so that another require tries it again. */
static void S_require_false(const CX_FRAME *cx)
{
    SV *const name = cx->cx_blk.u.cx_eval.saved_name;
    HV *const inc = TL_incgv ? GvHV(TL_incgv) : nullptr;
    if (name && inc) {
        STRLEN len;
        const char *const s = SvPV(name, len);
        (void)hv_delete(inc, s, (I32)len, G_DISCARD);
    }
    Tarn_die("%-p did not return a true value", (void *)(name ? name : &TL_sv_undef));
}

/* The values that a callback's body returns are left for the native code that runs it. */
static OP *S_return_to_native(SV **mark, I32 gimme)
{
    if (gimme == G_VOID) {
        TL_stack_sp = TL_stack_base;
    }
    else if (gimme == G_SCALAR) {
        TL_stack_base[1] = mark < TL_stack_sp ? *TL_stack_sp : &TL_sv_undef;
        TL_stack_sp = TL_stack_base + 1;
    }
    return nullptr;
}

/* A return from a sub: the values above mark by the call's context, as from any construct. */
static TARN_ALWAYS_INLINE SV **S_returned_results(struct sub_exit *e, SV **sp)
{
    if (e->gimme == G_SCALAR && e->newsp < TL_stack_max) {
        TL_tainted = false;
        SV *const sv = e->mark < sp ? S_sub_result(*sp, e->cx) : &TL_sv_undef;
        *++e->newsp = sv;
        return e->newsp;
    }
    return S_return_results(e->cx, e->gimme, e->mark, e->newsp, sp);
}

static TARN_NOINLINE OP *S_return_general(void)
{
    dSP;
    dMARK;
    /* Most often the record returned from is the top one. */
    I32 cxix = cxstack_ix;
    if (cxix < 0 || CxTYPE(&cxstack[cxix]) != CXt_SUB)
        cxix = Tarn_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0) {
        /* A sort block or similar callback: its pseudo-block is the bottom record of its own stack set.
           The kind is tested, not the bit alone: on a foreach record the same bit marks a loop over $_. */
        if (cxstack_ix >= 0 && CxTYPE(&cxstack[0]) == CXt_NULL && (cxstack[0].cx_blk.type & CXp_MULTICALL)) {
            Tarn_dounwind(0);
            TL_stack_base[1] = mark < sp ? *sp : &TL_sv_undef;
            TL_stack_sp = TL_stack_base + 1;
            return nullptr;
        }
        Tarn_die("Can't return outside a subroutine");
    }
    if (cxix < cxstack_ix)
        Tarn_dounwind(cxix);
    if (CxTYPE(&cxstack[cxix]) == CXt_SUB) {
        if (CxMULTICALL(&cxstack[cxix]))
            return S_return_to_native(mark, cxstack[cxix].cx_blk.gimme);
        return S_sub_return(mark, S_returned_results);
    }

    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    bool clear_error = false;
    OP *retop;
    POPBLOCK(cx, newpm);
    switch (CxTYPE(cx)) {
    case CXt_EVAL:
        clear_error = !(TL_in_eval & EVAL_KEEPERR);
        close_context_eval(cx);
        retop = cx->cx_blk.u.cx_eval.return_op;
        if (!CxTRYBLOCK(cx)) {
            Tarn_lex_end();
            if (CxOLD_OP_TYPE(cx) == OP_REQUIRE && (mark == sp || (gimme == G_SCALAR && !SvTRUE(*sp))))
                S_require_false(cx);
        }
        break;
    case CXt_FORMAT:
        close_context_format(cx);
        retop = cx->cx_blk.u.cx_format.return_op;
        break;
    default:
        Tarn_die("panic: return");
    }

    sp = S_return_results(cx, gimme, mark, newsp, sp);
    PUTBACK;
    LEAVE;
    TL_curpm = newpm;
    if (clear_error)
        clear_errsv();
    return retop;
}

/* The common return of a sub, from its own body's top level, takes the short exit. */
OP *Tarn_pp_return(void)
{
    return S_sub_exit_fast(true, true, S_return_general);
}

OP *Tarn_pp_return_long(void)
{
    return S_return_general();
}

/* The return that ends a sub's body, chosen when the sub is finished: its values lie above the mark of
   the record on top (the statement's start put the stack there). A call's record hands them back at
   once; any other (a callback's) takes the general return, given the mark it would have had. */
static TARN_NOINLINE OP *S_return_tail_general(void)
{
    const CX_FRAME *const cx = &cxstack[cxstack_ix];
    if (LIKELY(cxstack_ix >= 0 && CxTYPE(cx) == CXt_SUB && !CxMULTICALL(cx)))
        return S_sub_return(nullptr, S_returned_results);
    PUSHMARK(TL_stack_base + cx->cx_blk.saved_sp);
    return S_return_general();
}

OP *Tarn_pp_return_tail(void)
{
    return S_sub_exit_fast(false, true, S_return_tail_general);
}

/* ---- goto &sub. The running call's record is taken over by the new sub: it returns where the old one
   would have, in the old call's context, with the old call's arguments. ---- */

/* A sub without a body: the one defined since under its name, else what AUTOLOAD gives. */
static CV *S_goto_target(CV *cv)
{
    while (!CvROOT(cv)) {
        GV *const gv = CvGV(cv);
        if (!gv)
            Tarn_die("Goto undefined subroutine");
        CV *const named = GvCV(gv);
        if (named && named != cv && CvROOT(named)) {
            cv = named;
            continue;
        }
        GV *const autogv = Tarn_gv_autoload4(GvSTASH(gv), nullptr, GvNAME(gv), (STRLEN)GvNAMELEN(gv), 0);
        CV *const autocv = autogv ? GvCV(autogv) : nullptr;
        if (!autocv || autocv == cv) {
            SV *const name = Tarn_sv_newmortal();
            Tarn_gv_efullname4(name, gv, nullptr, true);
            Tarn_die("Goto undefined subroutine &%-p", (void *)name);
        }
        cv = autocv;
    }
    return cv;
}

/* Copies n values to the stack above sp, a hole as undef. */
static SV **S_push_args(SV **sp, SV **from, SSize_t n)
{
    EXTEND(sp, n + 1);
    for (SSize_t i = 0; i < n; i++)
        sp[i + 1] = from[i] ? from[i] : &TL_sv_undef;
    return sp + n;
}

/* The new call's @_: the pad's array (empty: the pop of its last call emptied it), grown when too small,
   aliasing (or, reified, owning) the values. */
static void S_fill_goto_args(CX_FRAME *cx, SV **args, SSize_t n, bool reified)
{
    AV *const av = MUTABLE_AV(TL_curpad[0]);
    cx->cx_blk.u.cx_sub.saved_argv = GvAV(TL_defgv);
    GvAV(TL_defgv) = MUTABLE_AV(SvREFCNT_inc_NN(av));
    cx->cx_blk.u.cx_sub.saved_pad = TL_comppad;
    cx->cx_blk.u.cx_sub.arg_array = av;
    if (n > AvMAX(av) + 1)
        Tarn_av_extend(av, n - 1);
    Copy(args, AvARRAY(av), n, SV *);
    AvFILLp(av) = n - 1;
    if (reified)
        AvREAL_only(av);
    for (SSize_t i = 0; i < n; i++)
        SvTEMP_off(args[i]);
}

static OP *S_goto_sub(CV *cv)
{
    cv = S_goto_target(cv);

    const I32 cxix = Tarn_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        Tarn_die("Can't goto subroutine outside a subroutine");
    const CX_FRAME *const found = &cxstack[cxix];
    if (CxTYPE(found) == CXt_EVAL) {
        if (CxREALEVAL(found))
            Tarn_die("Can't goto subroutine from an eval-string");
        Tarn_die("Can't goto subroutine from an eval-block");
    }
    /* A format's record is no call the new sub could take over. */
    if (CxTYPE(found) != CXt_SUB)
        Tarn_die("Can't goto subroutine outside a subroutine");
    if (CxMULTICALL(found))
        Tarn_die("Can't goto subroutine from a sort sub (or similar callback)");

    /* Ours until the record or the native call's scope takes it: the reference it came by may be a
       temporary. */
    SvREFCNT_inc_simple_void_NN(cv);
    FREETMPS;
    if (cxix < cxstack_ix)
        Tarn_dounwind(cxix);
    CX_FRAME *cx;
    top_context_block(cx);
    dSP;
    SV **const mark = sp;

    /* The old call's arguments go onto the stack; its @_ is emptied for the pad's next use. */
    SSize_t items = 0;
    bool reified = false;
    if (CxHASARGS(cx)) {
        if (cx->cx_blk.type & CXp_ARGCOPY)
            S_argv_make(cx, &GvAV(TL_defgv));
        AV *av = cx->cx_blk.u.cx_sub.arg_array;
        items = AvFILLp(av) + 1;
        sp = S_push_args(sp, AvARRAY(av), items);
        SvREFCNT_dec(GvAV(TL_defgv));
        GvAV(TL_defgv) = cx->cx_blk.u.cx_sub.saved_argv;
        AvMAX(av) += AvARRAY(av) - AvALLOC(av);
        AvARRAY(av) = AvALLOC(av);
        AvFILLp(av) = -1;
        if (AvREAL(av)) {
            /* It owned its elements: the values on the stack keep those counts. */
            reified = true;
            SvREFCNT_dec(av);
            av = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
            if (items > 1)
                Tarn_av_extend(av, items - 1);
            AvREIFY_only(av);
            AvARRAY(TL_comppad)[0] = MUTABLE_SV(av);
        }
        /* The old call's @_ is given back: until the new sub's is bound, the record has none, so that an
           exit in between does not give it back again. */
        cx->cx_blk.u.cx_sub.arg_array = nullptr;
    }
    else if (CvFLAGS(cv) & CVf_ISXSUB) {
        AV *const av = GvAV(TL_defgv);
        items = av ? AvFILLp(av) + 1 : 0;
        if (items)
            sp = S_push_args(sp, AvARRAY(av), items);
    }
    PUTBACK;

    /* What the old call saved goes, the caller's pad and temporaries floor come back, then the old sub's
       depth and reference. */
    unwind_context_sub(cx, cxstack_ix);
    CV *const oldcv = cx->cx_blk.u.cx_sub.code;
    if (!(CvDEPTH(oldcv) = cx->cx_blk.u.cx_sub.saved_depth))
        SvREFCNT_dec(oldcv);

    OP *const retop = cx->cx_blk.u.cx_sub.return_op;
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        /* A native sub runs without a record of its own, in a scope that holds our reference on it and
           keeps the caller's temporaries. */
        if (reified)
            for (SV **p = mark + 1; p <= sp; p++)
                (void)Tarn_sv_2mortal(*p);
        SV **newsp;
        PMOP *newpm;
        I32 gimme;
        POPBLOCK(cx, newpm);
        TL_curpm = newpm;
        TARN_UNUSED(newsp);
        ENTER;
        SAVETMPS;
        SAVEFREESV(cv);
        PUSHMARK(mark);
        const I32 markix = (I32)(mark - TL_stack_base);
        CvXSUB(cv)(cv);
        /* Scalar context gets exactly one value, as from any call of native code. */
        if (gimme == G_SCALAR && markix + 1 != TL_stack_sp - TL_stack_base) {
            SV **const want = TL_stack_base + markix + 1;
            *want = markix + 1 > TL_stack_sp - TL_stack_base ? &TL_sv_undef : *TL_stack_sp;
            TL_stack_sp = want;
        }
        LEAVE;
        return retop;
    }

    /* The record takes the new sub over, with our reference on it when it enters depth 0; at a deeper
       level the record that entered it at depth 0 holds one. The caller's temporaries floor stays the
       record's. */
    PADLIST *const padlist = CvPADLIST(cv);
    cx->cx_blk.u.cx_sub.code = cv;
    cx->cx_blk.u.cx_sub.saved_depth = CvDEPTH(cv);
    /* The depth is raised once its pad exists (see S_call_compiled). */
    const I32 depth = CvDEPTH(cv) + 1;
    if (depth >= 2)
        Tarn_pad_push(padlist, depth);
    CvDEPTH(cv) = depth;
    if (depth >= 2) {
        SvREFCNT_dec(cv);
        if (depth == 100 && Tarn_ckwarn(packWARN(WARN_RECURSION)))
            Tarn_sub_crush_depth(cv);
    }
    TL_tmps_floor = TL_tmps_ix;
    set_context_sub_pad(padlist, depth);
    if (CxHASARGS(cx))
        S_fill_goto_args(cx, mark + 1, items, reified);

    if (TL_tarndb & TARNDB_SUB) {
        Tarn_get_db_sub(nullptr, cv);
        if (TL_tarndb & TARNDB_GOTO) {
            CV *const hook = Tarn_get_cv("DB::goto", 0);
            if (hook) {
                PUSHMARK(TL_stack_sp);
                TL_stack_sp -= Tarn_call_sv(MUTABLE_SV(hook), G_SCALAR | G_NODEBUG);
            }
        }
    }
    return CvSTART(cv);
}

/* ---- goto LABEL. ---- */

#define GOTO_DEPTH 64

static inline bool S_is_statement(const OP *o)
{
    return o->op_type == OP_NEXTSTATE || o->op_type == OP_DBSTATE;
}

/* The statement carrying the label in the tree o, or null. On the way the search stack collects the ops
   that would have to be entered to reach it: the first kid of each block on the path and the statements
   leading into nested constructs. The stack has room for one terminating null past limit. */
static OP *S_dofindlabel(OP *o, const char *label, OP **opstack, OP **oplimit)
{
    OP **ops = opstack;
    if (ops >= oplimit)
        Tarn_croak("Target of goto is too deeply nested");
    switch (o->op_type) {
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVESUB:
    case OP_LEAVETRY:
        *ops++ = cUNOPx(o)->op_first;
        if (ops >= oplimit)
            Tarn_croak("Target of goto is too deeply nested");
        break;
    default:
        break;
    }
    *ops = nullptr;
    if (o->op_flags & OPf_KIDS) {
        /* The statements at this level first, then deeper. */
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
            if (S_is_statement(kid)) {
                const char *const kid_label = Tarn_fetch_cop_label(cCOPx(kid)->cop_hints_hash, nullptr, nullptr);
                if (kid_label && strEQ(kid_label, label))
                    return kid;
            }
        }
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
            if (kid == TL_lastgotoprobe)
                continue;
            if (S_is_statement(kid)) {
                if (ops > opstack && S_is_statement(ops[-1]))
                    ops[-1] = kid;
                else
                    *ops++ = kid;
            }
            OP *const found = S_dofindlabel(kid, label, ops, oplimit);
            if (found)
                return found;
        }
    }
    *ops = nullptr;
    return nullptr;
}

/* The walk down the records: whether it leaves an eval, whether it started inside a block, and the code
   of the eval string inside the record now looked at (null: the innermost eval's, TL_eval_root). */
struct goto_walk {
    bool leaving_eval;
    bool in_block;
    OP *inner_eval_root;
};

/* The op tree that a record's construct runs, where the label is looked for. */
static OP *S_goto_probe(const CX_FRAME *cx, I32 ix, struct goto_walk *w)
{
    switch (CxTYPE(cx)) {
    case CXt_EVAL:
        w->leaving_eval = true;
        if (!CxTRYBLOCK(cx)) {
            OP *const root = w->inner_eval_root ? w->inner_eval_root : TL_eval_root;
            w->inner_eval_root = cx->cx_blk.u.cx_eval.saved_eval_root;
            return root;
        }
        return cx->cx_blk.saved_cop ? cx->cx_blk.saved_cop->op_sibling : nullptr;
    case CXt_LOOP_LAZYIV:
    case CXt_LOOP_LAZYSV:
    case CXt_LOOP_FOR:
    case CXt_LOOP_PLAIN:
    case CXt_GIVEN:
    case CXt_WHEN:
        return cx->cx_blk.saved_cop ? cx->cx_blk.saved_cop->op_sibling : nullptr;
    case CXt_BLOCK:
        if (!ix)
            return TL_main_root;
        w->in_block = true;
        return cx->cx_blk.saved_cop ? cx->cx_blk.saved_cop->op_sibling : nullptr;
    case CXt_SUB: {
        CV *const cv = cx->cx_blk.u.cx_sub.code;
        if (cv && CvDEPTH(cv) && !CxMULTICALL(cx))
            return CvROOT(cv);
        Tarn_die("Can't \"goto\" out of a pseudo block");
    }
    case CXt_FORMAT:
    case CXt_NULL:
        Tarn_die("Can't \"goto\" out of a pseudo block");
    default:
        if (ix)
            Tarn_die("panic: goto");
        return TL_main_root;
    }
}

static OP *S_goto_label(const char *label)
{
    OP *enterops[GOTO_DEPTH + 1];
    struct goto_walk w = {false, false, nullptr};
    OP *retop = nullptr;
    I32 ix;

    TL_lastgotoprobe = nullptr;
    enterops[0] = nullptr;
    for (ix = cxstack_ix; ix >= 0; ix--) {
        const CX_FRAME *const cx = &cxstack[ix];
        if (CxTYPE(cx) == CXt_SUBST)
            continue;
        OP *const probe = S_goto_probe(cx, ix, &w);
        if (probe) {
            retop = S_dofindlabel(probe, label, enterops, enterops + GOTO_DEPTH);
            if (retop)
                break;
        }
        TL_lastgotoprobe = probe;
    }
    if (!retop)
        Tarn_die("Can't find label %s", label);

    /* Refused before anything is unwound, so that an enclosing eval still catches it. */
    if (w.leaving_eval && enterops[0] && enterops[1]) {
        for (OP **p = enterops + 1; *p; p++)
            if ((*p)->op_type == OP_ENTERITER)
                Tarn_die("Can't \"goto\" into the middle of a foreach loop");
    }

    int start = 1;
    if (enterops[0] && enterops[1]) {
        start = (enterops[1]->op_type == OP_ENTER && w.in_block) ? 2 : 1;
        if (enterops[start])
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of \"goto\" to jump into a construct is deprecated");
    }

    if (ix < cxstack_ix) {
        CX_FRAME *cx;
        if (ix < 0)
            ix = 0;
        /* A sub's record undoes what the sub saved as it is unwound; what the other constructs above
           the level saved lies above the first scope entered since its record, if one is still open. */
        const I32 inner = TL_scopestack_ix;
        Tarn_dounwind(ix);
        top_context_block(cx);
        TARN_UNUSED(cx);
        if (TL_scopestack_ix < inner)
            LEAVE_SCOPE(TL_scopestack[TL_scopestack_ix]);
    }

    /* The constructs between the level found and the label are entered as if run into. */
    if (enterops[0] && enterops[1]) {
        OP *const oldop = TL_op;
        for (OP **p = enterops + start; *p; p++) {
            if ((*p)->op_type == OP_ENTERITER)
                Tarn_die("Can't \"goto\" into the middle of a foreach loop");
            TL_op = *p;
            (void)TL_op->op_ppaddr();
        }
        TL_op = oldop;
    }
    return retop;
}

OP *Tarn_pp_goto(void)
{
    dSP;
    OP *const op = TL_op;
    const bool is_dump = op->op_type == OP_DUMP;
    const char *label = nullptr;

    if (op->op_flags & OPf_STACKED) {
        SV *const sv = POPs;
        PUTBACK;
        if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
            return S_goto_sub(MUTABLE_CV(SvRV(sv)));
        label = SvPV_nolen(sv);
        if (!*label && !is_dump)
            Tarn_die("goto must have label");
    }
    else if (op->op_flags & OPf_SPECIAL) {
        if (!is_dump)
            Tarn_die("goto must have label");
    }
    else {
        label = cPVOPx(op)->op_pv;
    }

    OP *const retop = (label && *label) ? S_goto_label(label) : nullptr;
    if (is_dump) {
        TL_restartop = retop;
        TL_do_undump = true;
        Tarn_my_unexec();
        TL_restartop = nullptr;
        TL_do_undump = false;
    }
    return retop;
}

/* ---- exit. ---- */

OP *Tarn_pp_exit(void)
{
    dSP;
    I32 status = 0;
    if (TL_op->op_private & 15) {
        SV *const sv = POPs;
        PUTBACK;
        status = (I32)SvIV(sv);
    }
    TL_exit_flags |= TARN_EXIT_EXPECTED;
    Tarn_my_exit((U32)status);
    return nullptr;
}
