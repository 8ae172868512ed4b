// pp_int.cpp: the integer twins of the arithmetic and comparison operators, which the compiler puts in place
// of the ordinary ones under the integer pragma.
//
// Both operands become signed 64-bit integers (the right one first, which orders the conversion warnings)
// and the arithmetic wraps around on overflow: there is no unsigned or floating path. The wrapping is done
// in unsigned arithmetic, where it is defined.
#include "pp_num.h"

/* The signed integer value of an operand: its integer slot, else the conversion (floats truncate). */
static inline IV S_iv(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

/* The result of a binary twin into its holder, in place of the two operands. */
static inline OP *S_store(IV result)
{
    SV *const targ = TarnPP_holder(TL_op, TL_stack_sp);
    Tarn_sv_setiv(targ, result);
    return TarnPP_bin_done(targ);
}

OP *Tarn_pp_i_multiply(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_mult, true))
        return TL_op->op_next;
    const IV r = S_iv(TL_stack_sp[0]);
    const IV l = S_iv(TL_stack_sp[-1]);
    return S_store((IV)((UV)l * (UV)r));
}

OP *Tarn_pp_i_divide(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_div, true))
        return TL_op->op_next;
    const IV r = S_iv(TL_stack_sp[0]);
    if (r == 0)
        Tarn_die("Illegal division by zero");
    const IV l = S_iv(TL_stack_sp[-1]);
    /* dividing by -1 is negation, so the smallest value divided by -1 wraps to itself instead of trapping */
    return S_store(r == -1 ? (IV)((UV)0 - (UV)l) : l / r);
}

OP *Tarn_pp_i_modulo(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_modulo, true))
        return TL_op->op_next;
    const IV r = S_iv(TL_stack_sp[0]);
    const IV l = S_iv(TL_stack_sp[-1]);
    if (r == 0)
        Tarn_die("Illegal modulus zero");
    /* the remainder of truncating division: it takes the sign of the left operand */
    return S_store(r == -1 ? 0 : l % r);
}

/* + and -: an undefined plain variable on the left of += or -= counts as 0 without being converted. */
static OP *S_add_subtract(bool subtract)
{
    if (TARNPP_AMAGIC_BIN(subtract ? TARN_AMG_subtr : TARN_AMG_add, true))
        return TL_op->op_next;
    const UV r = (UV)S_iv(TL_stack_sp[0]);
    SV *const left = TL_stack_sp[-1];
    const UV l = TarnPP_use_left(TL_op, left) ? (UV)S_iv(left) : 0;
    return S_store((IV)(subtract ? l - r : l + r));
}

OP *Tarn_pp_i_add(void)
{
    return S_add_subtract(false);
}

OP *Tarn_pp_i_subtract(void)
{
    return S_add_subtract(true);
}

/* ---- Comparisons. ---- */

/* -1, 0 or 1 from the two operands' signed values (right converted first); the overload method's own
   value is in place of the operands when it gave one (has_result false then). */
static inline int S_icmp(int method, bool targeted, bool *has_result)
{
    if (TARNPP_AMAGIC_BIN(method, targeted)) {
        *has_result = false;
        return 0;
    }
    *has_result = true;
    const IV r = S_iv(TL_stack_sp[0]);
    const IV l = S_iv(TL_stack_sp[-1]);
    return (l > r) - (l < r);
}

/* A relation: the set of outcomes it accepts. */
static OP *S_irel(int method, int accepts)
{
    bool has_result;
    const int c = S_icmp(method, false, &has_result);
    if (!has_result)
        return TL_op->op_next;
    return TarnPP_bool_done(TarnPP_outcome(c) & accepts);
}

OP *Tarn_pp_i_lt(void)
{
    return S_irel(TARN_AMG_lt, TARNPP_LT);
}

OP *Tarn_pp_i_gt(void)
{
    return S_irel(TARN_AMG_gt, TARNPP_GT);
}

OP *Tarn_pp_i_le(void)
{
    return S_irel(TARN_AMG_le, TARNPP_LT | TARNPP_EQ);
}

OP *Tarn_pp_i_ge(void)
{
    return S_irel(TARN_AMG_ge, TARNPP_GT | TARNPP_EQ);
}

OP *Tarn_pp_i_eq(void)
{
    return S_irel(TARN_AMG_eq, TARNPP_EQ);
}

OP *Tarn_pp_i_ne(void)
{
    return S_irel(TARN_AMG_ne, TARNPP_LT | TARNPP_GT);
}

OP *Tarn_pp_i_ncmp(void)
{
    bool has_result;
    const int c = S_icmp(TARN_AMG_ncmp, true, &has_result);
    if (!has_result)
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, c);
    return TarnPP_bin_done(targ);
}

/* ---- Unary minus: strings are not special here, -'foo' is 0. ---- */

OP *Tarn_pp_i_negate(void)
{
    if (TARNPP_AMAGIC_UN(TARN_AMG_neg))
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, (IV)((UV)0 - (UV)S_iv(*TL_stack_sp)));
    return TarnPP_un_done(targ);
}
