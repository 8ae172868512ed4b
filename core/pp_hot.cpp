// pp_hot.cpp: the run-time functions run most often: statement starts, constants, variables, plumbing,
// scalar assignment, the short-circuit logic ops, the conditional operator, defined and undef.
#include "pp_num.h"

OP *Tarn_pp_null(void)
{
    return TL_op->op_next;
}

/* ---- Values and variables. ---- */

OP *Tarn_pp_const(void)
{
    dSP;
    XPUSHs(cSVOPx(TL_op)->op_sv);
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_gv(void)
{
    dSP;
    XPUSHs(cSVOPx(TL_op)->op_sv);
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_gvsv(void)
{
    dSP;
    EXTEND(sp, 1);
    GV *const gv = (GV *)cSVOPx(TL_op)->op_sv;
    if (TL_op->op_private & OPpLVAL_INTRO) {
        PUTBACK;
        SV *const sv = Tarn_save_scalar(gv); /* local $x: the new scalar is the one pushed */
        SPAGAIN;
        PUSHs(sv);
    }
    else {
        if (!GvSV(gv)) {
            PUTBACK;
            Tarn_gv_add_by_type(gv, SVt_NULL);
            SPAGAIN;
        }
        PUSHs(GvSV(gv));
    }
    PUTBACK;
    return TL_op->op_next;
}

/* A lexical's fetch that introduces or vivifies it, or must grow the stack: out of line, so that a plain
   fetch saves no registers. */
TARN_NOINLINE static OP *S_padsv_general(void)
{
    dSP;
    OP *const op = TL_op;
    XPUSHs(TL_curpad[op->op_targ]);
    PUTBACK;
    if (op->op_flags & OPf_MOD) {
        /* my $x: the slot is cleared for its next use when the scope ends; a state variable keeps it */
        if ((op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
            S_intro_lexical(&TL_curpad[op->op_targ]);
        if (op->op_private & OPpDEREF)
            (void)Tarn_vivify_ref(TL_curpad[op->op_targ], op->op_private & OPpDEREF);
    }
    return op->op_next;
}

OP *Tarn_pp_padsv(void)
{
    const OP *const op = TL_op;
    SV **const sp = TL_stack_sp;
    if (UNLIKELY(TL_stack_max - sp < 1)
        || ((op->op_flags & OPf_MOD) && (op->op_private & (OPpLVAL_INTRO | OPpDEREF))))
        return S_padsv_general();
    sp[1] = TL_curpad[op->op_targ];
    TL_stack_sp = sp + 1;
    return op->op_next;
}

/* `[my] $x = CALL` where the call left a plain string (its own buffer, nothing beside it) in the calling
   op's own target: $x takes the buffer instead of a copy of it, and the target keeps $x's old buffer with
   no value. The target is a pad temporary of this op alone that nobody refers to; the call's exit wrote it
   just before with nothing run in between, and it is read by nothing but this assignment before the next
   exit writes it again (a call that hands back anything else leaves it alone and hands back another
   value), so what $x gets is what the copy would give and nothing can see the target's loss. $x must be
   a plain string holder the copy would write in place (no magic, not read-only, no reference, shared key
   or offset); while tainting is on, the assignment runs as it stands. */
static inline bool S_take_call_string(const OP *op, SV *value, SV *lhs)
{
    const U32 string_bodies = (1U << SVt_PV) | (1U << SVt_PVIV) | (1U << SVt_PVNV);
    const U32 vf = SvFLAGS(value);
    const U32 df = SvFLAGS(lhs);
    if ((vf & (SVf_OK | SVf_IVisUV | SVs_TEMP | SVs_PADTMP | SVs_MAGICAL | SVf_THINKFIRST | SVf_OOK))
            != (SVf_POK | SVp_POK | SVs_PADTMP)
        || !((string_bodies >> (vf & 31)) & 1) || !((string_bodies >> (df & 31)) & 1)
        || (df & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) || SvREFCNT(value) != 1 || !SvLEN(value)
        || TL_tainting)
        return false;
    const OP *const call = cBINOPx(op->op_next)->op_first;
    if (call->op_type != OP_ENTERSUB || !call->op_targ || TL_curpad[call->op_targ] != value)
        return false;
    char *const old = SvLEN(lhs) ? SvPVX(lhs) : nullptr;
    const STRLEN old_len = SvLEN(lhs);
    SvPV_set(lhs, SvPVX(value));
    SvLEN_set(lhs, SvLEN(value));
    SvCUR_set(lhs, SvCUR(value));
    SvFLAGS(lhs) = (df & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_POK | SVp_POK | (vf & SVf_UTF8);
    SvPV_set(value, old);
    SvLEN_set(value, old ? old_len : 0);
    SvCUR_set(value, 0);
    if (old)
        *old = '\0';
    SvFLAGS(value) = vf & ~(U32)(SVf_OK | SVf_UTF8);
    return true;
}

/* The end of `[my] $x = CALL` once $x holds the value: the introduction leaves the value as it is, and the
   assignment is skipped. */
static inline OP *S_call_result_end(const OP *op)
{
    if (op->op_private & OPpLVAL_INTRO)
        S_intro_lexical(&TL_curpad[op->op_targ]);
    return op->op_next->op_next;
}

/* The call's value is not a plain number: a plain string in the call's own target is taken, anything else
   takes the fetch and the assignment. Out of line, so that the number path saves no registers. */
TARN_NOINLINE static OP *S_call_result_other(void)
{
    OP *const op = TL_op;
    SV **const sp = TL_stack_sp;
    SV *const lhs = TL_curpad[op->op_targ];
    if (!S_take_call_string(op, *sp, lhs))
        return Tarn_pp_padsv();
    *sp = lhs;
    return S_call_result_end(op);
}

/* The target's fetch of `[my] $x = CALL` after the call, chosen by the peephole optimizer, and of
   `my $x = A OP B` whose operator writes into $x: where the value already went straight into $x (or $x
   itself was handed back, which the assignment leaves alone), $x takes its introduction and stays as the
   assignment's value. A plain number the call handed back in another value is copied into $x here, as the
   assignment would copy it next (the call's frame is already undone, nothing runs in between); a plain
   string the call left in its own target goes into $x by S_take_call_string; anything else takes the
   fetch and the assignment. */
OP *Tarn_pp_padsv_call_result(void)
{
    OP *const op = TL_op;
    SV **const sp = TL_stack_sp;
    SV *const lhs = TL_curpad[op->op_targ];
    SV *const value = *sp;
    if (value != lhs) {
        if (!TarnPP_store_plain_number(value, lhs))
            return S_call_result_other();
        *sp = lhs;
    }
    return S_call_result_end(op);
}

/* The first of two operand fetches of one op (a plain lexical and a plain lexical or a constant, both
   nothing but a push), chosen by the peephole optimizer: both operands are pushed and the op they feed runs
   at once, two dispatches fewer. */
OP *Tarn_pp_padsv_pair(void)
{
    OP *const first = TL_op;
    OP *const second = first->op_next;
    SV *right;
    if (second->op_type == OP_PADSV)
        right = TL_curpad[second->op_targ];
    else if (second->op_type == OP_CONST)
        right = cSVOPx(second)->op_sv;
    else
        return Tarn_pp_padsv();
    SV **sp = TL_stack_sp;
    EXTEND(sp, 2);
    sp[1] = TL_curpad[first->op_targ];
    sp[2] = right;
    TL_stack_sp = sp + 2;
    OP *const user = second->op_next;
    TL_op = user;
    return user->op_ppaddr();
}

/* ---- Plumbing. ---- */

OP *Tarn_pp_pushmark(void)
{
    PUSHMARK(TL_stack_sp);
    return TL_op->op_next;
}

/* The mark of a list whose first value a fused operator on lexicals gives (the arguments of `f($n - 1)`),
   chosen by the peephole optimizer: the mark, and the op after it at once, one dispatch fewer. */
OP *Tarn_pp_pushmark_pad(void)
{
    PUSHMARK(TL_stack_sp);
    OP *const next = TL_op->op_next;
    TL_op = next;
    return next->op_ppaddr();
}

OP *Tarn_pp_stringify(void)
{
    dSP;
    SV *const targ = TL_curpad[TL_op->op_targ];
    PUTBACK;
    Tarn_sv_copypv(targ, TOPs);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    SPAGAIN;
    SETs(targ);
    return TL_op->op_next;
}

/* ---- Statements and blocks. ---- */

/* What the previous statement (or iteration) left on the stack goes; true when temporaries are to go too. */
static inline bool S_statement_reset(void)
{
    TL_tainted = false;
    TL_stack_sp = TL_stack_base + cxstack[cxstack_ix].cx_blk.saved_sp;
    return TL_tmps_ix > TL_tmps_floor;
}

/* The temporaries freed out of line, so that a statement that made none saves no registers. */
TARN_NOINLINE static OP *S_free_tmps_next(void)
{
    Tarn_free_tmps();
    return TL_op->op_next;
}

OP *Tarn_pp_nextstate(void)
{
    TL_curcop = (COP *)TL_op;
    if (S_statement_reset())
        return S_free_tmps_next();
    return TL_op->op_next;
}

/* The end of a loop body: what the iteration left goes, and what it saved is put back. */
static inline void S_unstack(void)
{
    if (S_statement_reset())
        Tarn_free_tmps();
    const I32 oldsave = TL_scopestack[TL_scopestack_ix - 1];
    LEAVE_SCOPE(oldsave);
}

OP *Tarn_pp_unstack(void)
{
    S_unstack();
    return TL_op->op_next;
}

/* The two above, chosen by the peephole optimizer where the op after them is neither a statement's start
   nor an iteration's end (each of which may run the op after it in turn): that op is run from here at
   once, without a turn of the op loop. */
static inline OP *S_run_next(OP *next)
{
    TL_op = next;
    return next->op_ppaddr();
}

OP *Tarn_pp_nextstate_run(void)
{
    TL_curcop = (COP *)TL_op;
    if (S_statement_reset())
        return S_free_tmps_next();
    return S_run_next(TL_op->op_next);
}

OP *Tarn_pp_unstack_run(void)
{
    S_unstack();
    return S_run_next(TL_op->op_next);
}

OP *Tarn_pp_enter(void)
{
    dSP;
    I32 gimme = TL_op->op_flags & OPf_WANT;
    if (!gimme) {
        if (cxstack_ix < 0)
            gimme = G_SCALAR;
        else if (TL_op->op_flags & OPf_SPECIAL)
            gimme = Tarn_block_gimme();
        else
            gimme = cxstack[cxstack_ix].cx_blk.gimme;
    }

    ENTER;
    SAVETMPS;
    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_BLOCK, sp);
    TARN_UNUSED(cx);
    PUTBACK;
    return TL_op->op_next;
}

/* The results of a block whose record was just popped move down to just above newsp, by its context:
   none in void context; in scalar context the top value, or undef when the block left none; in list
   context all of them. A value carrying none of the keep flags is copied, since leaving the block's
   scope may clear it. Returns the new top. */
SV **Tarn_block_results(I32 gimme, SV **newsp, SV **sp, U32 keep)
{
    TL_tainted = false;
    if (gimme == G_VOID) {
        sp = newsp;
    }
    else if (gimme == G_SCALAR) {
        SV **mark = newsp + 1;
        if (mark <= sp) {
            *mark = (SvFLAGS(TOPs) & keep) ? TOPs : Tarn_sv_mortalcopy(TOPs);
        }
        else {
            if (mark > TL_stack_max) {
                const SSize_t off = mark - TL_stack_base;
                sp = Tarn_stack_grow(sp, mark, 0);
                mark = TL_stack_base + off;
            }
            *mark = &TL_sv_undef;
        }
        sp = mark;
    }
    else {
        /* Variables are copied now: leaving the scope may clear them. */
        for (SV **mark = newsp + 1; mark <= sp; mark++) {
            if (!(SvFLAGS(*mark) & keep)) {
                *mark = Tarn_sv_mortalcopy(*mark);
                TL_tainted = false;
            }
        }
    }
    return sp;
}

OP *Tarn_pp_leave(void)
{
    dSP;
    if (TL_op->op_flags & OPf_SPECIAL)
        cxstack[cxstack_ix].cx_blk.saved_curpm = TL_curpm; /* a match made in the block stays in effect */

    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    POPBLOCK(cx, newpm);
    TARN_UNUSED(cx);
    const I32 want = TL_op->op_flags & OPf_WANT;
    if (want)
        gimme = want;
    else if (cxstack_ix < 0)
        gimme = G_SCALAR;

    sp = Tarn_block_results(gimme, newsp, sp, SVs_TEMP | SVs_PADTMP);
    PUTBACK;
    TL_curpm = newpm;
    /* The end of the main program with no END block, no object and no debugger left to run code, and
       nothing freed at exit: no code can see the file's lexicals again, so their aggregates are not
       emptied entry by entry (package variables are not either). */
    if (UNLIKELY(TL_op == TL_main_root) && TL_tarn_destruct_level == 0 && TL_sv_objcount == 0
        && (!TL_endav || AvFILLp(TL_endav) < 0) && !TL_tarndb)
        TL_main_leaving = true;
    LEAVE;
    TL_main_leaving = false;
    return TL_op->op_next;
}

/* A reference held by a symbol-table entry in place of a glob: the entry stands for a constant sub. */
#define SVprv_PCS_IMPORTED SVp_SCREAM

/* The truth test of the logic ops: strings, integers and floats decided without a call. */
static inline bool S_true(SV *sv)
{
    if (sv && (SvFLAGS(sv) & (SVf_POK | SVf_IOK | SVf_NOK)) == SVf_NOK)
        return SvNVX(sv) != 0.0;
    return SvTRUE(sv);
}

/* ---- Scalar assignment. ---- */

/* *name = \&code: the target becomes the glob of its name; a reference to a constant's value is turned into
   a constant sub first, or, in void context on a still empty entry, into the entry itself (a proxy that
   the symbol lookup later makes a constant sub). Returns true when the op is complete. */
static bool S_assign_cv_to_gv(SV *value, SV **targetp)
{
    SV *target = *targetp;
    SV *referent = SvRV(value);
    if (SvTYPE(referent) != SVt_PVCV && SvTYPE(referent) != SVt_PVFM) {
        if (SvTYPE(target) != SVt_PVGV && TarnPP_gimme(TL_op) == G_VOID) {
            SV *const entry = MUTABLE_SV(Tarn_gv_fetchsv(target, GVarg_NOINIT, SVt_PVGV));
            if (entry && SvTYPE(entry) != SVt_PVGV && !SvOK(entry)) {
                SV *const constant = SvRV(referent);
                SvUPGRADE(entry, SVt_IV);
                SvRV_set(entry, constant);
                SvREFCNT_inc_simple_void_NN(constant);
                SvFLAGS(entry) |= SVf_ROK | SVprv_PCS_IMPORTED;
                return true;
            }
        }
    }
    if (SvTYPE(target) != SVt_PVGV)
        *targetp = target = MUTABLE_SV(Tarn_gv_fetchsv(target, GVarg_ADD, SVt_PVGV));
    referent = SvRV(value);
    if (SvTYPE(referent) != SVt_PVCV) {
        if (SvROK(referent)) {
            SV *const constant = SvRV(referent);
            ENTER;
            SvREFCNT_inc_simple_void_NN(constant);
            SvRV_set(value, MUTABLE_SV(Tarn_newCONSTSUB(GvSTASH(MUTABLE_GV(target)), nullptr, constant)));
            SvREFCNT_dec(referent);
            LEAVE;
        }
        else {
            /* The referent was made a glob meanwhile (*{"name"} = \&{"name"}): its sub is meant. */
            GV *const upgraded = MUTABLE_GV(referent);
            SV *const code = MUTABLE_SV(GvCV(upgraded));
            SvRV_set(value, code);
            if (code)
                SvREFCNT_inc_simple_void_NN(code);
            SvREFCNT_dec(upgraded);
        }
    }
    return false;
}

/* The string that one of these ops makes in its own target is read by nothing but the op's parent: an
   assignment of it may take over its buffer, as it does a temporary's, instead of copying it. */
static bool S_is_own_string(const OP *kid, const SV *value)
{
    switch (kid->op_type) {
    case OP_UC:
    case OP_LC:
    case OP_REVERSE:
    case OP_JOIN:
    case OP_REPEAT:
    case OP_SPRINTF:
        return kid->op_targ && value == TL_curpad[kid->op_targ] && SvPADTMP(value) && SvREFCNT(value) == 1
               && !SvMAGICAL(value);
    default:
        return false;
    }
}

OP *Tarn_pp_sassign(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV *value = sp[-1];
    SV *target = sp[0];
    if (op->op_private & OPpASSIGN_BACKWARDS) {
        value = sp[0];
        target = sp[-1];
    }
    TL_stack_sp = --sp;
    if (TL_tainting && TL_tainted)
        TL_tainted = SvMAGICAL(value) && Tarn_sv_tainted(value);
    if (op->op_private & OPpASSIGN_CV_TO_GV) {
        if (S_assign_cv_to_gv(value, &target)) {
            *TL_stack_sp = target;
            return op->op_next;
        }
    }
    if (target != value) {
        const bool own = !(op->op_private & OPpASSIGN_BACKWARDS) && (op->op_flags & OPf_KIDS)
                         && cBINOPx(op)->op_first && S_is_own_string(cBINOPx(op)->op_first, value);
        if (own)
            SvTEMP_on(value);
        Tarn_sv_setsv_flags(target, value, SVarg_GET_MAGIC | SVarg_SHARE_KEYS | 0x400 /* no effect */);
        if (own)
            SvTEMP_off(value);
        if (SvSMAGICAL(target))
            Tarn_mg_set(target);
    }
    *TL_stack_sp = target;
    return op->op_next;
}

/* The value of `[my] $x = VALUE;` (a constant or a plain lexical, assigned to a plain lexical), chosen by the
   peephole optimizer: the value, the target's fetch with its introduction and the copy in one step. The copy
   is the assignment's own, magic and all; while tainting is on the ops run as they are. */
OP *Tarn_pp_sassign_pad(void)
{
    OP *const first = TL_op;
    if (TL_tainting)
        return TL_ppaddr[first->op_type]();
    OP *const lhs = first->op_next;
    OP *const assign = lhs->op_next;
    SV *const value = first->op_type == OP_CONST ? cSVOPx(first)->op_sv : TL_curpad[first->op_targ];
    if (lhs->op_private & OPpLVAL_INTRO)
        S_intro_lexical(&TL_curpad[lhs->op_targ]);
    SV *const target = TL_curpad[lhs->op_targ];
    if (target != value) {
        Tarn_sv_setsv_flags(target, value, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
        if (SvSMAGICAL(target))
            Tarn_mg_set(target);
    }
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    *++sp = target;
    TL_stack_sp = sp;
    return assign->op_next;
}

/* ---- Logic ops. ---- */

OP *Tarn_pp_and(void)
{
    if (!S_true(*TL_stack_sp))
        return TL_op->op_next;
    if (TL_op->op_type == OP_AND)
        TL_stack_sp--;
    return cLOGOPx(TL_op)->op_other;
}

OP *Tarn_pp_or(void)
{
    if (S_true(*TL_stack_sp))
        return TL_op->op_next;
    if (TL_op->op_type == OP_OR)
        TL_stack_sp--;
    return cLOGOPx(TL_op)->op_other;
}

OP *Tarn_pp_cond_expr(void)
{
    SV *const cond = *TL_stack_sp--;
    return S_true(cond) ? cLOGOPx(TL_op)->op_other : TL_op->op_next;
}

/* Defined-ness: an aggregate by its storage or magic, code by its body, anything else by its OK flags
   once its get magic has run. */
static bool S_defined(SV *sv)
{
    switch (SvTYPE(sv)) {
    case SVt_PVAV:
        return AvALLOC(MUTABLE_AV(sv)) || SvGMAGICAL(sv) || SvTIED_mg(sv, TARN_MAGIC_tied);
    case SVt_PVHV:
        return HvARRAY(MUTABLE_HV(sv)) || SvGMAGICAL(sv) || SvTIED_mg(sv, TARN_MAGIC_tied);
    case SVt_PVCV:
        return CvROOT(MUTABLE_CV(sv)) || CvXSUB(MUTABLE_CV(sv));
    default:
        if (SvGMAGICAL(sv))
            Tarn_mg_get(sv);
        return TarnPP_okflags(sv) != 0;
    }
}

OP *Tarn_pp_defined(void)
{
    OP *const op = TL_op;
    SV *const sv = *TL_stack_sp;
    if (op->op_type == OP_DEFINED) {
        const bool defined = sv && SvANY(sv) && S_defined(sv);
        *TL_stack_sp = defined ? &TL_sv_yes : &TL_sv_no;
        return op->op_next;
    }
    /* dor and dorassign: a defined left side is the result; an undefined one is dropped by dor */
    if (sv && SvANY(sv) && S_defined(sv))
        return op->op_next;
    if (op->op_type == OP_DOR)
        TL_stack_sp--;
    return cLOGOPx(op)->op_other;
}

/* ---- undef ---- */

/* A glob's fresh body: one reference, an empty scalar, the current line, itself as effective glob. */
static void S_undef_glob(GV *gv)
{
    HV *const stash = GvHV(gv);
    if (stash && HvNAME(stash))
        Tarn_linorder_isa_changed_in(stash);
    else if (GvCV(gv) && !GvCVGEN(gv) && GvSTASH(gv) && HvNAME(GvSTASH(gv)))
        Tarn_linorder_method_changed_in(GvSTASH(gv));
    Tarn_gp_free(gv);
    GP *gp;
    Newxz(gp, 1, GP);
    GvGP(gv) = Tarn_gp_ref(gp);
    GvSV(gv) = Tarn_newSV(0);
    gp->gp_line = CopLINE(TL_curcop);
    GvEGV(gv) = gv;
    GvFLAGS(gv) |= GVf_MULTI;
}

/* A scalar loses its string buffer and every value it held. */
static void S_undef_scalar(SV *sv)
{
    if (SvTYPE(sv) >= SVt_PV && SvPVX(sv) && SvLEN(sv)) {
        if (SvOOK(sv)) {
            const STRLEN delta = Tarn_sv_ook_offset(sv);
            SvPV_set(sv, SvPVX(sv) - delta);
            SvOOK_off(sv);
        }
        Safefree(SvPVX(sv));
        SvPV_set(sv, nullptr);
        SvLEN_set(sv, 0);
    }
    SvOK_off(sv);
    if (SvOOK(sv))
        Tarn_sv_backoff(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

OP *Tarn_pp_undef(void)
{
    OP *const op = TL_op;
    if (!op->op_private) {
        dSP;
        XPUSHs(&TL_sv_undef);
        PUTBACK;
        return op->op_next;
    }
    SV *const sv = *TL_stack_sp;
    *TL_stack_sp = &TL_sv_undef;
    if (!sv)
        return op->op_next;
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, SVarg_DROP_STRING);

    switch (SvTYPE(sv)) {
    case SVt_NULL:
        break;
    case SVt_PVAV:
        Tarn_av_undef((AV *)sv);
        break;
    case SVt_PVHV:
        Tarn_hv_undef((HV *)sv);
        break;
    case SVt_PVCV:
        if (Tarn_cv_const_sv((CV *)sv) && Tarn_ckwarn(WARN_MISC)) {
            GV *const gv = CvGV((CV *)sv);
            const char *name = "(anonymous)";
            if (!(CvFLAGS((CV *)sv) & CVf_ANON) && gv)
                name = GvNAME(GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv);
            Tarn_warner(WARN_MISC, "Constant subroutine %s undefined", name);
        }
        /* fall through */
    case SVt_PVFM: {
        /* the emptied sub keeps its name */
        GV *const gv = CvGV((CV *)sv);
        Tarn_cv_undef((CV *)sv);
        CvGV((CV *)sv) = gv;
        break;
    }
    case SVt_PVGV:
        if (SvFAKE(sv)) {
            Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
            if (SvSMAGICAL(sv))
                Tarn_mg_set(sv);
            break;
        }
        if (isGV_with_GP(sv) && GvGP(sv)) {
            S_undef_glob((GV *)sv);
            break;
        }
        S_undef_scalar(sv);
        break;
    default:
        S_undef_scalar(sv);
        break;
    }
    return op->op_next;
}
