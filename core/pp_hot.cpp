// pp_hot.cpp: the run-time functions run most often: statement starts, constants, variables, plumbing.
#include "tarn.h"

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

OP *Tarn_pp_padsv(void)
{
    dSP;
    OP *const op = TL_op;
    XPUSHs(TL_curpad[op->op_targ]);
    PUTBACK;
    if (op->op_flags & OPf_MOD) {
        /* my $x: the slot is cleared for its next use when the scope ends; a state variable keeps it */
        if ((op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
            Tarn_save_clearsv(&TL_curpad[op->op_targ]);
        if (op->op_private & OPpDEREF)
            (void)Tarn_vivify_ref(TL_curpad[op->op_targ], op->op_private & OPpDEREF);
    }
    return op->op_next;
}

/* ---- Plumbing. ---- */

OP *Tarn_pp_pushmark(void)
{
    PUSHMARK(TL_stack_sp);
    return TL_op->op_next;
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

/* What the previous statement (or iteration) left on the stack and among the temporaries goes. */
static void S_statement_reset(void)
{
    TL_tainted = false;
    TL_stack_sp = TL_stack_base + cxstack[cxstack_ix].cx_blk.saved_sp;
    FREETMPS;
}

OP *Tarn_pp_nextstate(void)
{
    TL_curcop = (COP *)TL_op;
    S_statement_reset();
    return TL_op->op_next;
}

OP *Tarn_pp_unstack(void)
{
    S_statement_reset();
    const I32 oldsave = TL_scopestack[TL_scopestack_ix - 1];
    LEAVE_SCOPE(oldsave);
    return TL_op->op_next;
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

    TL_tainted = false;
    if (gimme == G_VOID) {
        sp = newsp;
    }
    else if (gimme == G_SCALAR) {
        SV **mark = newsp + 1;
        if (mark <= sp) {
            *mark = (SvFLAGS(TOPs) & (SVs_TEMP | SVs_PADTMP)) ? TOPs : Tarn_sv_mortalcopy(TOPs);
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
            if (!(SvFLAGS(*mark) & (SVs_TEMP | SVs_PADTMP))) {
                *mark = Tarn_sv_mortalcopy(*mark);
                TL_tainted = false;
            }
        }
    }
    PUTBACK;
    TL_curpm = newpm;
    LEAVE;
    return TL_op->op_next;
}
