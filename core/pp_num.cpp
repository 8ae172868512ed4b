// pp_num.cpp: the arithmetic operators: **, *, /, %, binary -, the shifts and unary minus, and the
// overloading hand-off that every operator op makes first.
//
// An operator gives an exact 64-bit integer whenever both operands are exact integers and the true result
// fits a signed or unsigned 64-bit integer; otherwise it computes in double precision.
#include <math.h>

#include "pp_num.h"

#define NV_2_53 9007199254740992.0
#define UV_2_53 ((UV)1 << 53)

/* ---- The overloading hand-off. ---- */

bool Tarn_try_amagic_bin(int method, bool targeted)
{
    OP *const op = TL_op;
    SV *const left = TL_stack_sp[-1];
    SV *const right = TL_stack_sp[0];
    const bool stacked = targeted && (op->op_flags & OPf_STACKED);
    SV *const res = Tarn_amagic_call(left, right, method, stacked ? OVLcall_ASSIGN : 0);
    if (!res)
        return false;
    SV **sp = TL_stack_sp - 1;
    if (targeted && (stacked || (op->op_targ && SvPADMY(PP_PADTARG(op))))) {
        /* The method's value lands in the variable the operator writes to. */
        SV *const holder = stacked ? left : PP_PADTARG(op);
        Tarn_sv_setsv_flags(holder, res, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
        *sp = holder;
        TL_stack_sp = sp;
        if (SvSMAGICAL(holder))
            Tarn_mg_set(holder);
        return true;
    }
    *sp = res;
    TL_stack_sp = sp;
    return true;
}

bool Tarn_try_amagic_un(int method)
{
    OP *const op = TL_op;
    SV *const res = Tarn_amagic_call(TL_stack_sp[0], &TL_sv_undef, method, OVLcall_NORIGHT | OVLcall_UNARY);
    if (!res)
        return false;
    SV *const targ = op->op_targ ? PP_PADTARG(op) : nullptr;
    if (targ && SvPADMY(targ)) {
        Tarn_sv_setsv_flags(targ, res, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
        *TL_stack_sp = targ;
        if (SvSMAGICAL(targ))
            Tarn_mg_set(targ);
        return true;
    }
    *TL_stack_sp = res;
    return true;
}

/* ---- Exponentiation. ---- */

OP *Tarn_pp_pow(void)
{
    TarnPP_operands o;
    if (!TarnPP_bin_start(TARN_AMG_pow, &o))
        return TL_op->op_next;
    SV *const targ = o.targ, *const left = o.left, *const right = o.right;
    bool both_int = false;

    if (TarnPP_iv_please(right) && TarnPP_iv_please(left)) {
        UV power;
        if (SvIsUV(right))
            power = SvUVX(right);
        else if (SvIVX(right) >= 0)
            power = (UV)SvIVX(right);
        else
            goto float_it; /* a negative power: a fraction */
        bool nonneg;
        UV base = TarnPP_int_view(left, &nonneg);

        if ((base & (base - 1)) == 0) {
            /* 0, 1 or a power of two: every square is exact in a double. */
            NV fbase = (NV)base;
            if (!nonneg)
                fbase = -fbase;
            NV result = (power & 1) ? fbase : 1.0;
            for (UV q = power >> 1; q; q >>= 1) {
                fbase *= fbase;
                if (q & 1)
                    result *= fbase;
            }
            Tarn_sv_setnv(targ, result);
            (void)TarnPP_iv_please(right);
            return TarnPP_bin_done(targ);
        }

        /* The result has fewer than bits * power significant bits: square and multiply while that
           proves it fits 64 bits. */
        const UV bits = 64 - (UV)__builtin_clzll(base);
        if (power <= 64 && bits * power <= 64) {
            UV result = (power & 1) ? base : 1;
            for (UV q = power >> 1; q; q >>= 1) {
                base *= base;
                if (q & 1)
                    result *= base;
            }
            TarnPP_set_view(targ, result, nonneg || !(power & 1));
            return TarnPP_bin_done(targ);
        }
        both_int = true;
    }
float_it:
    Tarn_sv_setnv(targ, pow(TarnPP_nv(left), TarnPP_nv(right)));
    if (both_int)
        (void)TarnPP_iv_please(right);
    return TarnPP_bin_done(targ);
}

/* ---- Multiplication. ---- */

OP *Tarn_pp_multiply(void)
{
    TarnPP_operands o;
    if (!TarnPP_bin_start(TARN_AMG_mult, &o))
        return TL_op->op_next;
    SV *const targ = o.targ, *const left = o.left, *const right = o.right;

    UV x, y;
    bool lnonneg, rnonneg;
    if (TarnPP_int_views(left, right, &x, &lnonneg, &y, &rnonneg)) {
        const UV xhigh = x >> 32, xlow = x & 0xffffffffU;
        const UV yhigh = y >> 32, ylow = y & 0xffffffffU;
        UV product = 0;
        bool exact = false;
        if (!xhigh && !yhigh) {
            product = xlow * ylow;
            exact = true;
        }
        else if (!xhigh || !yhigh) {
            /* One 32x64 product: its middle part must fit 32 bits and the final sum must not carry. */
            UV middle = xhigh ? xhigh * ylow : yhigh * xlow;
            if (!(middle & ~(UV)0xffffffffU)) {
                middle <<= 32;
                product = xlow * ylow + middle;
                exact = product >= middle;
            }
        }
        if (exact) {
            if (lnonneg == rnonneg) {
                Tarn_sv_setuv(targ, product);
                return TarnPP_bin_done(targ);
            }
            if (product <= (UV)1 << 63) {
                TarnPP_set_neg(targ, product);
                return TarnPP_bin_done(targ);
            }
        }
    }
    Tarn_sv_setnv(targ, TarnPP_nv(left) * TarnPP_nv(right));
    return TarnPP_bin_done(targ);
}

/* ---- Division. ---- */

OP *Tarn_pp_divide(void)
{
    TarnPP_operands o;
    if (!TarnPP_bin_start(TARN_AMG_div, &o))
        return TL_op->op_next;
    SV *const targ = o.targ, *const left = o.left, *const right = o.right;

    UV lm, rm;
    bool lnonneg, rnonneg;
    if (TarnPP_int_views(left, right, &lm, &lnonneg, &rm, &rnonneg)) {
        if (rm == 0)
            Tarn_die("Illegal division by zero");
        /* Below 2^53 the double quotient is exact or correctly rounded anyway; above it an exact integer
           quotient is worth keeping. */
        if (lm >= rm && lm > UV_2_53) {
            const UV quotient = lm / rm;
            if (quotient * rm == lm) {
                TarnPP_set_view(targ, quotient, lnonneg == rnonneg);
                return TarnPP_bin_done(targ);
            }
        }
    }
    const NV r = TarnPP_nv(right);
    const NV l = TarnPP_nv(left);
    if (r == 0.0)
        Tarn_die("Illegal division by zero");
    Tarn_sv_setnv(targ, l / r);
    return TarnPP_bin_done(targ);
}

/* ---- Modulus: the result takes the sign of the right operand. ---- */

OP *Tarn_pp_modulo(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_modulo, true))
        return TL_op->op_next;
    SV *const targ = TarnPP_holder(TL_op, TL_stack_sp);
    SV *const right = TarnPP_2num(TL_stack_sp[0]);
    bool use_double = false, dright_valid = false;
    bool right_neg, left_neg;
    UV rm = 0, lm = 0;
    NV dright = 0.0, dleft = 0.0;

    if (TarnPP_iv_please(right)) {
        bool nonneg;
        rm = TarnPP_int_view(right, &nonneg);
        right_neg = !nonneg;
    }
    else {
        dright = TarnPP_nv(right);
        right_neg = dright < 0;
        if (right_neg)
            dright = -dright;
        if (dright < NV_2_64) {
            rm = Tarn_cast_uv(dright);
            dright_valid = true;
        }
        else
            use_double = true;
    }

    SV *const left = TarnPP_2num(TL_stack_sp[-1]);
    const bool left_int = TarnPP_iv_please(left);
    if (!use_double && left_int) {
        bool nonneg;
        lm = TarnPP_int_view(left, &nonneg);
        left_neg = !nonneg;
    }
    else {
        dleft = TarnPP_nv(left);
        left_neg = dleft < 0;
        if (left_neg)
            dleft = -dleft;
        if (!use_double) {
            if (dleft < NV_2_64)
                lm = Tarn_cast_uv(dleft);
            else {
                /* Beyond the unsigned range: both sides rounded to whole numbers, fmod does the rest. */
                dleft = floor(dleft + 0.5);
                use_double = true;
                dright = dright_valid ? floor(dright + 0.5) : (NV)rm;
            }
        }
    }

    if (use_double) {
        if (dright == 0.0)
            Tarn_die("Illegal modulus zero");
        NV r = fmod(dleft, dright);
        if (left_neg != right_neg && r != 0.0)
            r = dright - r;
        if (right_neg)
            r = -r;
        Tarn_sv_setnv(targ, r);
        return TarnPP_bin_done(targ);
    }
    if (rm == 0)
        Tarn_die("Illegal modulus zero");
    UV r = lm % rm;
    if (left_neg != right_neg && r)
        r = rm - r;
    TarnPP_set_view(targ, r, !right_neg);
    return TarnPP_bin_done(targ);
}

/* ---- Subtraction: the twin of addition. ---- */

OP *Tarn_pp_subtract(void)
{
    return TarnPP_add_subtract(true);
}

/* ---- Shifts: only the count's low six bits are used. ---- */

static OP *S_shift(bool left_shift)
{
    OP *const op = TL_op;
    if (TARNPP_AMAGIC_BIN(left_shift ? TARN_AMG_lshift : TARN_AMG_rshift, true))
        return op->op_next;
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    SV *const right = TL_stack_sp[0];
    SV *const left = TL_stack_sp[-1];
    const IV count = SvIOK(right) ? SvIVX(right) : Tarn_sv_2iv_flags(right, SVarg_GET_MAGIC);
    const unsigned shift = (unsigned)((UV)count & 63);
    if (op->op_private & HINT_INTEGER) {
        const IV i = SvIOK(left) ? SvIVX(left) : Tarn_sv_2iv_flags(left, SVarg_GET_MAGIC);
        /* The left shift in unsigned arithmetic, where bits shifted out are simply lost. */
        Tarn_sv_setiv(targ, left_shift ? (IV)((UV)i << shift) : i >> shift);
    }
    else {
        const UV u = SvIOK(left) ? SvUVX(left) : Tarn_sv_2uv_flags(left, SVarg_GET_MAGIC);
        Tarn_sv_setuv(targ, left_shift ? u << shift : u >> shift);
    }
    return TarnPP_bin_done(targ);
}

OP *Tarn_pp_left_shift(void)
{
    return S_shift(true);
}

OP *Tarn_pp_right_shift(void)
{
    return S_shift(false);
}

/* ---- Unary minus. ---- */

/* The negation of an integer-ready value; false for an unsigned value above 2^63, which needs a float. */
static bool S_negate_int(SV *targ, const SV *sv)
{
    if (SvIsUV(sv)) {
        const UV u = SvUVX(sv);
        if (u > (UV)1 << 63)
            return false;
        TarnPP_set_neg(targ, u);
        return true;
    }
    const IV iv = SvIVX(sv);
    if (iv == IV_MIN)
        Tarn_sv_setuv(targ, (UV)1 << 63);
    else
        Tarn_sv_setiv(targ, -iv);
    return true;
}

static inline bool S_is_idfirst(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/* "-" followed by the operand's string; the sign is ASCII, so it takes the operand's encoding as it is. */
static OP *S_minus_string(SV *targ, SV *sv)
{
    Tarn_sv_setpvn(targ, "-", 1);
    if (SvUTF8(sv))
        SvUTF8_on(targ);
    Tarn_sv_catsv_flags(targ, sv, 0);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_negate(void)
{
    if (TARNPP_AMAGIC_UN(TARN_AMG_neg))
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    SV *const sv = TarnPP_2num(TL_stack_sp[0]);
    const U32 flags = SvFLAGS(sv);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);

    if (((flags & SVf_IOK) || (flags & (SVp_IOK | SVp_NOK)) == SVp_IOK) && S_negate_int(targ, sv))
        return TarnPP_un_done(targ);
    if (SvNIOKp(sv)) {
        Tarn_sv_setnv(targ, -TarnPP_nv(sv));
        return TarnPP_un_done(targ);
    }
    if (SvPOKp(sv)) {
        const char first = *SvPVX_const(sv);
        if (S_is_idfirst(first)) {
            /* -foo is the string "-foo" */
            return S_minus_string(targ, sv);
        }
        if (first == '+' || first == '-') {
            /* a sign already there is turned over: -"-foo" is "+foo" */
            Tarn_sv_setsv_flags(targ, sv, 0);
            (void)Tarn_sv_pvn_force_flags(targ, nullptr, 0);
            *SvPVX(targ) = first == '-' ? '+' : '-';
            return TarnPP_un_done(targ);
        }
        if (SvUTF8(sv) && !(CopHINTS(TL_curcop) & HINT_BYTES)) {
            if (TarnPP_iv_please(sv) && S_negate_int(targ, sv))
                return TarnPP_un_done(targ);
            if (SvNOK(sv))
                Tarn_sv_setnv(targ, -SvNVX(sv));
            else
                return S_minus_string(targ, sv);
            return TarnPP_un_done(targ);
        }
        if (TarnPP_iv_please(sv) && S_negate_int(targ, sv))
            return TarnPP_un_done(targ);
    }
    Tarn_sv_setnv(targ, -TarnPP_nv(sv));
    return TarnPP_un_done(targ);
}
