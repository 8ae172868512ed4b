// pp_cmp.cpp: the comparison operators: numeric < > <= >= != <=> and string lt gt le ge eq ne cmp.
//
// The numeric comparisons compare exact 64-bit integers whenever both operands are integer-ready, so that
// signed and unsigned values of the full ranges order correctly; only otherwise do they compare doubles.
#include <math.h>

#include "pp_num.h"

/* -1, 0 or 1 from two integer-ready operands, each read as signed, or as unsigned when it says so.
   A negative signed value is below every unsigned one. */
static int S_int_cmp(const SV *left, const SV *right)
{
    const bool luv = SvIsUV(left), ruv = SvIsUV(right);
    if (!luv && !ruv) {
        const IV l = SvIVX(left), r = SvIVX(right);
        return (l > r) - (l < r);
    }
    if (!luv && SvIVX(left) < 0)
        return -1;
    if (!ruv && SvIVX(right) < 0)
        return 1;
    const UV l = SvUVX(left), r = SvUVX(right);
    return (l > r) - (l < r);
}

/* Both operands references to values without overloading: they compare by the referents' addresses. */
static inline bool S_plain_refs(const SV *left, const SV *right)
{
    return SvROK(left) && SvROK(right) && !(SvFLAGS(SvRV(left)) & SVf_OVERLOAD)
        && !(SvFLAGS(SvRV(right)) & SVf_OVERLOAD);
}

static inline int S_addr_cmp(const SV *left, const SV *right)
{
    const UV l = (UV)(uintptr_t)SvRV(left), r = (UV)(uintptr_t)SvRV(right);
    return (l > r) - (l < r);
}

/* The outcome of comparing two floats (the right one read first); 0 when either is a NaN. */
static inline int S_nv_outcome(SV *left, SV *right)
{
    const NV r = TarnPP_nv(right);
    const NV l = TarnPP_nv(left);
    return l < r ? TARNPP_LT : l > r ? TARNPP_GT : l == r ? TARNPP_EQ : 0;
}

/* ---- < > <= >= ---- */

static OP *S_relop(int method, int accepts)
{
    if (TARNPP_AMAGIC_BIN(method, false))
        return TL_op->op_next;
    SV *const right = TL_stack_sp[0];
    SV *const left = TL_stack_sp[-1];
    int outcome;
    if (TarnPP_iv_please(right)) {
        outcome = TarnPP_iv_please(left) ? TarnPP_outcome(S_int_cmp(left, right)) : S_nv_outcome(left, right);
    }
    else if (S_plain_refs(left, right))
        outcome = TarnPP_outcome(S_addr_cmp(left, right)); /* references order by identity */
    else
        outcome = S_nv_outcome(left, right);
    return TarnPP_bool_done(outcome & accepts);
}

OP *Tarn_pp_lt(void)
{
    return S_relop(TARN_AMG_lt, TARNPP_LT);
}

OP *Tarn_pp_gt(void)
{
    return S_relop(TARN_AMG_gt, TARNPP_GT);
}

OP *Tarn_pp_le(void)
{
    return S_relop(TARN_AMG_le, TARNPP_LT | TARNPP_EQ);
}

OP *Tarn_pp_ge(void)
{
    return S_relop(TARN_AMG_ge, TARNPP_GT | TARNPP_EQ);
}

/* ---- != and <=> ---- */

/* The outcome of != and <=>: references by identity first, then integers, then floats. */
static int S_eqop_outcome(SV *left, SV *right)
{
    if (S_plain_refs(left, right))
        return TarnPP_outcome(S_addr_cmp(left, right));
    if (TarnPP_iv_please(right) && TarnPP_iv_please(left))
        return TarnPP_outcome(S_int_cmp(left, right));
    return S_nv_outcome(left, right);
}

OP *Tarn_pp_ne(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_ne, false))
        return TL_op->op_next;
    /* a NaN is unequal to everything, itself included */
    return TarnPP_bool_done(S_eqop_outcome(TL_stack_sp[-1], TL_stack_sp[0]) != TARNPP_EQ);
}

OP *Tarn_pp_ncmp(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_ncmp, true))
        return TL_op->op_next;
    const int outcome = S_eqop_outcome(TL_stack_sp[-1], TL_stack_sp[0]);
    if (!outcome) {
        SV **const sp = TL_stack_sp - 1;
        *sp = &TL_sv_undef;
        TL_stack_sp = sp;
        return TL_op->op_next;
    }
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, outcome == TARNPP_LT ? -1 : outcome == TARNPP_GT ? 1 : 0);
    return TarnPP_bin_done(targ);
}

/* ---- String comparisons. ---- */

/* The string order of the two operands: by collation under the locale pragma, else by their bytes or
   characters. */
static inline I32 S_str_cmp(SV *left, SV *right)
{
    return (CopHINTS(TL_curcop) & HINT_LOCALE) ? Tarn_sv_cmp_locale(left, right) : Tarn_sv_cmp(left, right);
}

/* lt, gt, le and ge: the relation holds when c * m < k. */
static const struct {
    int method;
    int m;
    int k;
} S_srel[] = {
    {TARN_AMG_slt, 1, 0},  /* slt */
    {TARN_AMG_sgt, -1, 0}, /* sgt */
    {TARN_AMG_sle, 1, 1},  /* sle */
    {TARN_AMG_sge, -1, 1}, /* sge */
};

OP *Tarn_pp_sle(void)
{
    const unsigned which = (unsigned)(TL_op->op_type - OP_SLT);
    if (which >= sizeof S_srel / sizeof S_srel[0])
        Tarn_croak("panic: string relation called for op %u (%s)", (unsigned)TL_op->op_type,
                   TL_op_name[TL_op->op_type]);
    if (TARNPP_AMAGIC_BIN(S_srel[which].method, false))
        return TL_op->op_next;
    const I32 c = S_str_cmp(TL_stack_sp[-1], TL_stack_sp[0]);
    return TarnPP_bool_done(c * S_srel[which].m < S_srel[which].k);
}

OP *Tarn_pp_seq(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_seq, false))
        return TL_op->op_next;
    return TarnPP_bool_done(Tarn_sv_eq(TL_stack_sp[-1], TL_stack_sp[0]));
}

OP *Tarn_pp_sne(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_sne, false))
        return TL_op->op_next;
    return TarnPP_bool_done(!Tarn_sv_eq(TL_stack_sp[-1], TL_stack_sp[0]));
}

OP *Tarn_pp_scmp(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_scmp, true))
        return TL_op->op_next;
    const I32 c = S_str_cmp(TL_stack_sp[-1], TL_stack_sp[0]);
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, (c > 0) - (c < 0));
    return TarnPP_bin_done(targ);
}
