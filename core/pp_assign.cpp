// pp_assign.cpp: the hot ops besides the statement ops: scalar assignment, the short-circuit logic ops and
// the conditional operator, defined, concatenation, numeric equality, pre-increment and addition.
#include "pp_num.h"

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
        Tarn_sv_setsv_flags(target, value, SVarg_GET_MAGIC | SVarg_SHARE_KEYS | 0x400 /* no effect */);
        if (SvSMAGICAL(target))
            Tarn_mg_set(target);
    }
    *TL_stack_sp = target;
    return op->op_next;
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

/* ---- Concatenation. ---- */

OP *Tarn_pp_concat(void)
{
    OP *const op = TL_op;
    if (TARNPP_AMAGIC_BIN(TARN_AMG_concat, true))
        return op->op_next;
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    SV *const left = TL_stack_sp[-1];
    SV *right = TL_stack_sp[0];
    const bool in_bytes = CopHINTS(TL_curcop) & HINT_BYTES;
    const char *rpv = nullptr;
    STRLEN rlen = 0, llen;
    bool rcopied = false, rbyte = true, lbyte;

    if (targ == right && left != right) {
        /* $x = $y . $x: the right side is read before the target is overwritten with the left */
        rpv = SvPV(right, rlen);
        rbyte = !SvUTF8(right) || in_bytes;
        right = Tarn_newSVpvn_flags(rpv, rlen, SVs_TEMP);
        rpv = SvPVX_const(right);
        rcopied = true;
    }

    if (targ != left) {
        const char *const lpv = SvPV(left, llen);
        lbyte = !SvUTF8(left) || in_bytes;
        Tarn_sv_setpvn(targ, lpv, llen);
        if (lbyte)
            SvUTF8_off(targ);
        else
            SvUTF8_on(targ);
    }
    else {
        if (SvGMAGICAL(left))
            Tarn_mg_get(left);
        if (!SvOK(left)) {
            /* $x .= $x on an undefined $x is the one append that reads an undefined value */
            if (left == right && Tarn_ckwarn(WARN_UNINITIALIZED))
                Tarn_report_uninit(right);
            Tarn_sv_setpvn(left, "", 0);
        }
        (void)SvPV_flags(left, llen, 0);
        lbyte = !SvUTF8(left) || in_bytes;
        if (in_bytes)
            SvUTF8_off(left);
    }

    if (!rcopied) {
        rpv = SvPV(right, rlen);
        rbyte = !SvUTF8(right) || in_bytes;
    }
    if (lbyte != rbyte) {
        if (lbyte)
            (void)Tarn_sv_utf8_upgrade_flags_grow(targ, 0, rlen + 1);
        else {
            if (!rcopied)
                right = Tarn_newSVpvn_flags(rpv, rlen, SVs_TEMP);
            (void)Tarn_sv_utf8_upgrade_flags_grow(right, 0, 0);
            rpv = SvPV_flags(right, rlen, 0);
        }
    }
    Tarn_sv_catpvn_flags(targ, rpv, rlen, 0);
    return TarnPP_bin_done(targ);
}

/* ---- Numeric equality. ---- */

OP *Tarn_pp_eq(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_eq, false))
        return TL_op->op_next;
    SV *const right = TL_stack_sp[0];
    SV *const left = TL_stack_sp[-1];
    bool equal;
    if (SvROK(left) && SvROK(right) && !(SvFLAGS(SvRV(left)) & SVf_OVERLOAD)
        && !(SvFLAGS(SvRV(right)) & SVf_OVERLOAD))
        equal = SvRV(left) == SvRV(right);
    else if (TarnPP_iv_please(right) && TarnPP_iv_please(left)) {
        if (!SvIsUV(left) == !SvIsUV(right))
            equal = SvUVX(left) == SvUVX(right);
        else {
            /* mixed signedness: a negative signed value equals no unsigned one */
            SV *const sgn = SvIsUV(left) ? right : left;
            equal = SvIVX(sgn) >= 0 && SvUVX(left) == SvUVX(right);
        }
    }
    else
        equal = TarnPP_nv(left) == TarnPP_nv(right);
    SV **const sp = TL_stack_sp - 1;
    *sp = equal ? &TL_sv_yes : &TL_sv_no;
    TL_stack_sp = sp;
    return TL_op->op_next;
}

/* ---- Pre-increment. ---- */

OP *Tarn_pp_preinc(void)
{
    SV *const sv = *TL_stack_sp;
    if (SvTYPE(sv) >= SVt_PVAV || isGV_with_GP(sv))
        Tarn_die("%s", TL_no_modify);
    if ((SvFLAGS(sv) & (SVf_IVisUV | SVf_READONLY | SVf_POK | SVf_NOK | SVf_IOK)) == SVf_IOK
        && SvIVX(sv) != IV_MAX) {
        SvIV_set(sv, SvIVX(sv) + 1);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    }
    else
        Tarn_sv_inc(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    return TL_op->op_next;
}

/* ---- Addition. ---- */

OP *Tarn_pp_add(void)
{
    return TarnPP_add_subtract(false);
}
