// pp_num.cpp: numbers and comparisons: the arithmetic operators and their integer twins, increments and
// decrements, the numeric and string comparisons, the bitwise operators and logical not, the built-in
// numeric functions, and the overloading hand-off that every operator op makes first.
#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include "pp_num.h"
#include "pp_fused.h"

/* ======== The arithmetic operators: **, *, /, %, binary -, the shifts and unary minus, and the
   overloading hand-off that every operator op makes first.

   An operator gives an exact 64-bit integer whenever both operands are exact integers and the true result
   fits a signed or unsigned 64-bit integer; otherwise it computes in double precision. ======== */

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

/* The start of an arithmetic op with a magical operand (a tied or special variable) or a reference: each
   magical operand's get runs once, the right one's first, and only then is overloading looked for, on the
   values fetched (a tied variable's stored value may still be an old object); the operator reads the numbers
   without a second get. False when an overload method gave the result. */
bool Tarn_try_amagic_bin_fetched(int method, TarnPP_operands *o)
{
    SV *const left = TL_stack_sp[-1];
    SV *const right = TL_stack_sp[0];
    const bool lmg = SvGMAGICAL(left), rmg = SvGMAGICAL(right);
    o->right = nullptr;
    if (rmg) {
        Tarn_mg_get(right);
        /* one variable on both sides is fetched twice: its first value is read before the second get */
        if (left == right && !SvAMAGIC(right))
            o->right = Tarn_sv_2num_fetched(right, TarnPP_num_init(&o->rnum));
    }
    if (lmg)
        Tarn_mg_get(left);
    if (TARNPP_AMAGIC_BIN(method, true))
        return false;
    o->targ = TarnPP_holder(TL_op, TL_stack_sp);
    if (!o->right)
        o->right = rmg ? Tarn_sv_2num_fetched(right, TarnPP_num_init(&o->rnum)) : TarnPP_2num(right);
    o->left = lmg ? Tarn_sv_2num_fetched(left, TarnPP_num_init(&o->lnum)) : TarnPP_2num(left);
    return true;
}

/* The signed value of an operand without get-magic (it has none, or the op ran it already). */
static inline IV S_iv_nomg(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, 0);
}

static inline UV S_uv_nomg(SV *sv)
{
    return SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, 0);
}

/* ---- The start of a comparison, an integer twin or % with a magical operand or a reference. ---- */

/* How an operator reads its operands: the right one first, as strings, as signed integers. */
#define S_CMP_RIGHT_FIRST 1
#define S_CMP_STRING 2
#define S_CMP_INT 4
/* What S_cmp_fetched gives when an overload method gave the result (no comparison gives it). */
#define S_CMP_OVERLOADED INT_MIN

/* A fetched operand's value as the operator reads it, in a value with no magic (so no second get): its
   string as a mortal copy, its signed integer or its number in `num`. */
static SV *S_cmp_copy(SV *sv, int how, TarnPP_num *num)
{
    if (how & S_CMP_STRING) {
        STRLEN len;
        const char *const pv = Tarn_sv_2pv_flags(sv, &len, 0);
        return Tarn_newSVpvn_flags(pv, len, SVs_TEMP | SvUTF8(sv));
    }
    if (how & S_CMP_INT) {
        const IV iv = SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, 0);
        SV *const copy = TarnPP_num_init(num);
        SvIV_set(copy, iv);
        SvFLAGS(copy) |= SVf_IOK | SVp_IOK;
        return copy;
    }
    return Tarn_sv_2num_fetched(sv, TarnPP_num_init(num));
}

/* The operands an operator reads once their gets have run: each a copy of the value fetched, or the
   operand itself when it has no magic. */
struct S_fetched {
    SV *left;
    SV *right;
    TarnPP_num lnum;
    TarnPP_num rnum;
};

/* The start of an operator with a magical operand (a tied or special variable) or a reference: each
   magical operand's get runs once, in the order the operator reads them, and only then is overloading
   looked for, on the values fetched (a tied variable's stored value may still be an old object); the
   operator then reads a fetched operand through a copy of its value. False when an overload method gave
   the result. */
static bool S_fetch_operands(int method, bool targeted, int how, S_fetched *f)
{
    const bool right_first = how & S_CMP_RIGHT_FIRST;
    SV *const first = right_first ? TL_stack_sp[0] : TL_stack_sp[-1];
    SV *const second = right_first ? TL_stack_sp[-1] : TL_stack_sp[0];
    TarnPP_num *const fnum = right_first ? &f->rnum : &f->lnum;
    TarnPP_num *const snum = right_first ? &f->lnum : &f->rnum;
    const bool fmg = SvGMAGICAL(first), smg = SvGMAGICAL(second);
    SV *fcopy = nullptr;
    if (fmg) {
        Tarn_mg_get(first);
        /* one variable on both sides is fetched twice: its first value is read before the second get */
        if (first == second && !SvAMAGIC(first))
            fcopy = S_cmp_copy(first, how, fnum);
    }
    if (smg)
        Tarn_mg_get(second);
    if (TARNPP_AMAGIC_BIN(method, targeted))
        return false;
    if (!fcopy)
        fcopy = fmg ? S_cmp_copy(first, how, fnum) : first;
    SV *const scopy = smg ? S_cmp_copy(second, how, snum) : second;
    f->left = right_first ? scopy : fcopy;
    f->right = right_first ? fcopy : scopy;
    return true;
}

/* A comparison through S_fetch_operands: `outcome`'s value, or S_CMP_OVERLOADED. */
TARN_NOINLINE static int S_cmp_fetched(int method, bool targeted, int how, int (*outcome)(SV *, SV *))
{
    S_fetched f;
    if (!S_fetch_operands(method, targeted, how, &f))
        return S_CMP_OVERLOADED;
    return outcome(f.left, f.right);
}

/* An integer twin of an arithmetic operator through S_fetch_operands: `body` computes from the operands. */
TARN_NOINLINE static OP *S_int_fetched(int method, OP *(*body)(SV *, SV *))
{
    S_fetched f;
    if (!S_fetch_operands(method, true, S_CMP_RIGHT_FIRST | S_CMP_INT, &f))
        return TL_op->op_next;
    return body(f.left, f.right);
}

/* An operator that reads numbers through S_fetch_operands: `body` computes from the operands. */
TARN_NOINLINE static OP *S_num_fetched(int method, OP *(*body)(SV *, SV *))
{
    S_fetched f;
    if (!S_fetch_operands(method, true, S_CMP_RIGHT_FIRST, &f))
        return TL_op->op_next;
    return body(f.left, f.right);
}

/* Whether an operator's operands take the out-of-line start: either magical or a reference. */
#define S_FETCH_FIRST(left, right) UNLIKELY((SvFLAGS(left) | SvFLAGS(right)) & (SVs_GMG | SVf_ROK))

/* `var` = the comparison's outcome: at once for plain operands, else through S_cmp_fetched; the op is done
   when an overload method gave the result. */
#define S_CMP_OUTCOME(var, method, targeted, how, outcome)                                                  \
    do {                                                                                                    \
        SV *const r_ = TL_stack_sp[0];                                                                      \
        SV *const l_ = TL_stack_sp[-1];                                                                     \
        if (S_FETCH_FIRST(l_, r_)) {                                                                        \
            (var) = S_cmp_fetched(method, targeted, how, outcome);                                          \
            if ((var) == S_CMP_OVERLOADED)                                                                  \
                return TL_op->op_next;                                                                      \
        }                                                                                                   \
        else                                                                                                \
            (var) = outcome(l_, r_);                                                                        \
    } while (0)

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

/* Whether a unary operator's operand takes the out-of-line start: magical or a reference. */
#define S_UN_FETCH_FIRST(sv) UNLIKELY(SvFLAGS(sv) & (SVs_GMG | SVf_ROK))

/* The start of a unary operator whose operand is magical or a reference: its get runs once, and only then
   is overloading looked for, on the value fetched (a tied variable's stored value may still be an old
   object); the operator then reads the operand without a second get. True when an overload method gave
   the result. */
TARN_NOINLINE static bool S_un_fetched(int method)
{
    SV *const sv = *TL_stack_sp;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    return TARNPP_AMAGIC_UN(method);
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

static OP *S_multiply(void)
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

OP *Tarn_pp_multiply(void)
{
    SV *const right = TL_stack_sp[0], *const left = TL_stack_sp[-1];
    IV res;
    if (TarnPP_plain_iv(left) && TarnPP_plain_iv(right) && !__builtin_mul_overflow(SvIVX(left), SvIVX(right), &res)
        && TarnPP_bin_iv_done(res))
        return TL_op->op_next;
    return S_multiply();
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

static OP *S_modulo_general(SV *lsv, SV *rsv);

OP *Tarn_pp_modulo(void)
{
    /* two plain integers, the left one not negative and the right one above zero: the remainder at once */
    SV *const fr = TL_stack_sp[0], *const fl = TL_stack_sp[-1];
    if (TarnPP_plain_iv(fl) && TarnPP_plain_iv(fr) && SvIVX(fr) > 0 && SvIVX(fl) >= 0
        && TarnPP_bin_iv_done(SvIVX(fl) % SvIVX(fr)))
        return TL_op->op_next;
    if (S_FETCH_FIRST(fl, fr))
        return S_num_fetched(TARN_AMG_modulo, S_modulo_general);
    return S_modulo_general(fl, fr);
}

/* The remainder of two operands that have no magic (or have been fetched). */
static TARN_ALWAYS_INLINE OP *S_modulo_general(SV *lsv, SV *rsv)
{
    SV *const targ = TarnPP_holder(TL_op, TL_stack_sp);
    SV *const right = TarnPP_2num(rsv);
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

    SV *const left = TarnPP_2num(lsv);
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
    if (TarnPP_add_fast(true))
        return TL_op->op_next;
    return TarnPP_add_subtract(true);
}

/* ---- Shifts: only the count's low six bits are used. ---- */

/* The shift of `left` by `count`, both read without get magic (they have none, or it has run). */
static TARN_ALWAYS_INLINE OP *S_shift_by(bool left_shift, SV *left, IV count)
{
    OP *const op = TL_op;
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    const unsigned shift = (unsigned)((UV)count & 63);
    if (op->op_private & HINT_INTEGER) {
        const IV i = S_iv_nomg(left);
        /* The left shift in unsigned arithmetic, where bits shifted out are simply lost. */
        Tarn_sv_setiv(targ, left_shift ? (IV)((UV)i << shift) : i >> shift);
    }
    else {
        const UV u = S_uv_nomg(left);
        Tarn_sv_setuv(targ, left_shift ? u << shift : u >> shift);
    }
    return TarnPP_bin_done(targ);
}

/* A shift with a magical operand or a reference: the gets run once each, the count's first, and only then is
   overloading looked for, on the values fetched; the values are read without a second get. */
TARN_NOINLINE static OP *S_shift_fetched(bool left_shift)
{
    SV *const right = TL_stack_sp[0];
    SV *const left = TL_stack_sp[-1];
    const bool lmg = SvGMAGICAL(left);
    bool counted = false;
    IV count = 0;
    if (SvGMAGICAL(right)) {
        Tarn_mg_get(right);
        /* one variable on both sides is fetched twice: the count is read before the second get */
        if (left == right && !SvAMAGIC(right)) {
            count = S_iv_nomg(right);
            counted = true;
        }
    }
    if (lmg)
        Tarn_mg_get(left);
    if (TARNPP_AMAGIC_BIN(left_shift ? TARN_AMG_lshift : TARN_AMG_rshift, true))
        return TL_op->op_next;
    if (!counted)
        count = S_iv_nomg(right);
    return S_shift_by(left_shift, left, count);
}

static TARN_ALWAYS_INLINE OP *S_shift(bool left_shift)
{
    SV *const right = TL_stack_sp[0];
    SV *const left = TL_stack_sp[-1];
    if (S_FETCH_FIRST(left, right))
        return S_shift_fetched(left_shift);
    return S_shift_by(left_shift, left, S_iv_nomg(right));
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
    /* the operand's get has run: its string is read without another */
    STRLEN len;
    const char *const s = Tarn_sv_2pv_flags(sv, &len, SVarg_CONST_RESULT);
    Tarn_sv_catpvn_flags(targ, s, len, 0);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_negate(void)
{
    SV *sv = TL_stack_sp[0];
    if (S_UN_FETCH_FIRST(sv)) {
        if (S_un_fetched(TARN_AMG_neg))
            return TL_op->op_next;
        sv = TarnPP_2num(sv);
    }
    SV *const targ = PP_PADTARG(TL_op);
    /* the flags of the value fetched, never of what a magical variable held before */
    const U32 flags = SvFLAGS(sv);

    if (((flags & SVf_IOK) || (flags & (SVp_IOK | SVp_NOK)) == SVp_IOK) && S_negate_int(targ, sv))
        return TarnPP_un_done(targ);
    if (SvNIOKp(sv)) {
        Tarn_sv_setnv(targ, -TarnPP_nv_nomg(sv));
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
    Tarn_sv_setnv(targ, -TarnPP_nv_nomg(sv));
    return TarnPP_un_done(targ);
}

/* ---- Addition. ---- */

OP *Tarn_pp_add(void)
{
    if (TarnPP_add_fast(false))
        return TL_op->op_next;
    return TarnPP_add_subtract(false);
}

/* ---- Increments and decrements. ---- */

/* The increments step a plain signed integer in place and hand everything else (floats, strings with the
   text increment, overloaded objects, overflow) to the value services. */

/* Arrays, hashes, code, formats, handles and real globs cannot be stepped. */
static inline void S_check_modifiable(const SV *sv)
{
    if (SvTYPE(sv) >= SVt_PVAV || isGV_with_GP(sv))
        Tarn_die("%s", TL_no_modify);
}

/* One step up or down: in place for a plain writable signed integer away from the end of its range,
   through the value services for everything else. Set-magic follows either way. */
static inline void S_step(SV *sv, bool up)
{
    if ((SvFLAGS(sv) & (SVf_IVisUV | SVf_READONLY | SVf_POK | SVf_NOK | SVf_IOK)) == SVf_IOK
        && SvIVX(sv) != (up ? IV_MAX : IV_MIN)) {
        SvIV_set(sv, up ? SvIVX(sv) + 1 : SvIVX(sv) - 1);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    }
    else if (up)
        Tarn_sv_inc(sv);
    else
        Tarn_sv_dec(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

OP *Tarn_pp_preinc(void)
{
    SV *const sv = *TL_stack_sp;
    S_check_modifiable(sv);
    S_step(sv, true);
    return TL_op->op_next;
}

OP *Tarn_pp_predec(void)
{
    SV *const sv = *TL_stack_sp;
    S_check_modifiable(sv);
    S_step(sv, false);
    return TL_op->op_next;
}

/* ++$x and --$x on a plain lexical, chosen by the peephole optimizer for the lexical's fetch: the fetch
   and the step at once. A plain writable signed integer away from the end of its range, without set
   magic, steps where it is, pushed only where the step's value is wanted; everything else takes the
   fetch and the general step. */
TARN_NOINLINE static OP *S_pad_step_general(bool up)
{
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    SV *const sv = TL_curpad[TL_op->op_targ];
    *++sp = sv;
    TL_stack_sp = sp;
    S_check_modifiable(sv);
    S_step(sv, up);
    return TL_op->op_next->op_next;
}

static TARN_ALWAYS_INLINE OP *S_pad_step(bool up)
{
    const OP *const op = TL_op;
    const OP *const step = op->op_next;
    SV *const sv = TL_curpad[op->op_targ];
    const U32 f = SvFLAGS(sv);
    const U32 int_bodies = (1U << SVt_IV) | (1U << SVt_PVIV) | (1U << SVt_PVNV) | (1U << SVt_PVMG);
    const bool wanted = (step->op_flags & OPf_WANT) != OPf_WANT_VOID;
    if (TarnPP_holds_only_iv(f) && SvIVX(sv) != (up ? IV_MAX : IV_MIN) && (!wanted || TL_stack_max - TL_stack_sp >= 1)) {
        /* its flags stay as the step below would leave them */
        SvIV_set(sv, up ? SvIVX(sv) + 1 : SvIVX(sv) - 1);
        if (wanted)
            *++TL_stack_sp = sv;
        return step->op_next;
    }
    if (((int_bodies >> (f & 31)) & 1)
        && (f & (SVf_IVisUV | SVf_READONLY | SVf_POK | SVf_NOK | SVf_IOK | SVs_SMG)) == SVf_IOK
        && SvIVX(sv) != (up ? IV_MAX : IV_MIN) && (!wanted || TL_stack_max - TL_stack_sp >= 1)) {
        SvIV_set(sv, up ? SvIVX(sv) + 1 : SvIVX(sv) - 1);
        SvFLAGS(sv) = f & ~(U32)(SVp_NOK | SVp_POK);
        if (wanted)
            *++TL_stack_sp = sv;
        return step->op_next;
    }
    return S_pad_step_general(up);
}

OP *Tarn_pp_pad_preinc(void)
{
    return S_pad_step(true);
}

OP *Tarn_pp_pad_predec(void)
{
    return S_pad_step(false);
}

/* x++ and x--: the target keeps the old value. */
static OP *S_post(bool up)
{
    SV *const sv = *TL_stack_sp;
    S_check_modifiable(sv);
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setsv_flags(targ, sv, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
    S_step(sv, up);
    /* an undefined variable's x++ yields 0, while its x-- yields the undefined value */
    if (up && !SvOK(targ))
        Tarn_sv_setiv(targ, 0);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_postinc(void)
{
    return S_post(true);
}

OP *Tarn_pp_postdec(void)
{
    return S_post(false);
}

/* ---- Numeric equality. ---- */

/* Whether two values that are not both references are equal: as integers, else as floats. */
static TARN_ALWAYS_INLINE int S_eq_numbers(SV *left, SV *right)
{
    if (TarnPP_iv_please(right) && TarnPP_iv_please(left)) {
        if (!SvIsUV(left) == !SvIsUV(right))
            return SvUVX(left) == SvUVX(right);
        /* mixed signedness: a negative signed value equals no unsigned one */
        SV *const sgn = SvIsUV(left) ? right : left;
        return SvIVX(sgn) >= 0 && SvUVX(left) == SvUVX(right);
    }
    return TarnPP_nv(left) == TarnPP_nv(right);
}

/* Whether the two are equal: references to values without overloading by identity, else as numbers. */
static int S_eq_outcome(SV *left, SV *right)
{
    if (SvROK(left) && SvROK(right) && !(SvFLAGS(SvRV(left)) & SVf_OVERLOAD)
        && !(SvFLAGS(SvRV(right)) & SVf_OVERLOAD))
        return SvRV(left) == SvRV(right);
    return S_eq_numbers(left, right);
}

OP *Tarn_pp_eq(void)
{
    SV *const right = TL_stack_sp[0];
    SV *const left = TL_stack_sp[-1];
    if (TarnPP_plain_iv(right) && TarnPP_plain_iv(left))
        return TarnPP_bool_done(SvIVX(left) == SvIVX(right));
    if (S_FETCH_FIRST(left, right)) {
        const int equal = S_cmp_fetched(TARN_AMG_eq, false, 0, S_eq_outcome);
        return equal == S_CMP_OVERLOADED ? TL_op->op_next : TarnPP_bool_done(equal);
    }
    return TarnPP_bool_done(S_eq_numbers(left, right));
}

/* ======== The comparison operators: numeric < > <= >= != <=> and string lt gt le ge eq ne cmp.

   The numeric comparisons compare exact 64-bit integers whenever both operands are integer-ready, so that
   signed and unsigned values of the full ranges order correctly; only otherwise do they compare doubles. ======== */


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

static TARN_ALWAYS_INLINE int S_rel_outcome(SV *left, SV *right)
{
    int outcome;
    if (TarnPP_iv_please(right)) {
        outcome = TarnPP_iv_please(left) ? TarnPP_outcome(TarnPP_int_cmp(left, right)) : S_nv_outcome(left, right);
    }
    else if (S_plain_refs(left, right))
        outcome = TarnPP_outcome(S_addr_cmp(left, right)); /* references order by identity */
    else
        outcome = S_nv_outcome(left, right);
    return outcome;
}

TARN_NOINLINE static OP *S_relop_general(int method, int accepts)
{
    int outcome;
    S_CMP_OUTCOME(outcome, method, false, S_CMP_RIGHT_FIRST, S_rel_outcome);
    return TarnPP_bool_done(outcome & accepts);
}

/* Two plain signed integers compare at once; anything else takes the general comparison. */
static inline OP *S_relop(int method, int accepts)
{
    if (TarnPP_plain_iv(TL_stack_sp[0]) && TarnPP_plain_iv(TL_stack_sp[-1])) {
        const IV l = SvIVX(TL_stack_sp[-1]), r = SvIVX(TL_stack_sp[0]);
        return TarnPP_bool_done(TarnPP_outcome((l > r) - (l < r)) & accepts);
    }
    return S_relop_general(method, accepts);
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
        return TarnPP_outcome(TarnPP_int_cmp(left, right));
    return S_nv_outcome(left, right);
}

OP *Tarn_pp_ne(void)
{
    if (TarnPP_plain_iv(TL_stack_sp[0]) && TarnPP_plain_iv(TL_stack_sp[-1]))
        return TarnPP_bool_done(SvIVX(TL_stack_sp[-1]) != SvIVX(TL_stack_sp[0]));
    int outcome;
    S_CMP_OUTCOME(outcome, TARN_AMG_ne, false, S_CMP_RIGHT_FIRST, S_eqop_outcome);
    /* a NaN is unequal to everything, itself included */
    return TarnPP_bool_done(outcome != TARNPP_EQ);
}

OP *Tarn_pp_ncmp(void)
{
    int outcome;
    S_CMP_OUTCOME(outcome, TARN_AMG_ncmp, true, S_CMP_RIGHT_FIRST, S_eqop_outcome);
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
    int c;
    S_CMP_OUTCOME(c, S_srel[which].method, false, S_CMP_STRING, S_str_cmp);
    return TarnPP_bool_done(c * S_srel[which].m < S_srel[which].k);
}

OP *Tarn_pp_seq(void)
{
    int equal;
    S_CMP_OUTCOME(equal, TARN_AMG_seq, false, S_CMP_STRING, Tarn_sv_eq);
    return TarnPP_bool_done(equal);
}

OP *Tarn_pp_sne(void)
{
    int equal;
    S_CMP_OUTCOME(equal, TARN_AMG_sne, false, S_CMP_STRING, Tarn_sv_eq);
    return TarnPP_bool_done(!equal);
}

OP *Tarn_pp_scmp(void)
{
    int c;
    S_CMP_OUTCOME(c, TARN_AMG_scmp, true, S_CMP_STRING, S_str_cmp);
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, (c > 0) - (c < 0));
    return TarnPP_bin_done(targ);
}

/* ======== Operators on two plain lexicals, or a lexical and a constant.

   The peephole optimizer gives the first operand's fetch one of these when the fetches do nothing but push
   and the operator follows them at once, and fills the fetch's record (pp_fused.h): where the right operand
   is, which slot holds the result, where the run goes on. The operands are read where they are; two plain
   signed integers give the result at once where the operator's own fast path would (the sum, difference or
   product that does not overflow; the remainder and the bitwise combinations of non-negative integers, the
   remainder by a positive one; a non-negative integer shifted by 0 to 63 bits whose result stays a signed
   integer), into the holder (the left lexical of `$x OP= $y`, the target lexical of `$z = $x OP $y`, the
   op's own target otherwise), pushed unless the operator runs in void context; a comparison gives the true
   or false value, or takes the branch of the logical op run next. Anything else (overflow, negative
   operands, large shift counts, floats, strings, undefined values, magic, references, a holder the general
   store must fill) pushes both operands and runs the operator itself. ======== */

/* The value the second fetch would push. */
static inline SV *S_pad_right(const struct padsv_fused *rec, SV **pad)
{
    return rec->pf_const ? rec->pf_const : pad[rec->pf_right];
}

/* The integer result of the operator on two signed integers, where its own fast path gives one. */
static TARN_ALWAYS_INLINE bool S_pad_compute(int kind, IV l, IV r, IV *res)
{
    switch (kind) {
    case TARNPP_PAD_ADD:
        return !__builtin_add_overflow(l, r, res);
    case TARNPP_PAD_SUBTRACT:
        return !__builtin_sub_overflow(l, r, res);
    case TARNPP_PAD_MULTIPLY:
        return !__builtin_mul_overflow(l, r, res);
    case TARNPP_PAD_MODULO:
        *res = r > 0 && l >= 0 ? l % r : 0;
        return r > 0 && l >= 0;
    case TARNPP_PAD_BIT_AND:
        *res = l & r;
        return (l | r) >= 0;
    case TARNPP_PAD_BIT_OR:
        *res = l | r;
        return (l | r) >= 0;
    case TARNPP_PAD_BIT_XOR:
        *res = l ^ r;
        return (l | r) >= 0;
    case TARNPP_PAD_LEFT_SHIFT: {
        /* the bits must all stay below the sign bit: no bit shifted out, no unsigned result */
        if (l < 0 || (UV)r > 63)
            return false;
        const UV u = (UV)l << r;
        *res = (IV)u;
        return (u >> r) == (UV)l && u <= (UV)IV_MAX;
    }
    default: /* TARNPP_PAD_RIGHT_SHIFT */
        *res = l >= 0 && (UV)r <= 63 ? l >> r : 0;
        return l >= 0 && (UV)r <= 63;
    }
}

/* The stack has room for one more value (a pointer comparison, not a difference tested for its sign). */
static TARN_ALWAYS_INLINE bool S_room_for_one(void)
{
    return TL_stack_sp < TL_stack_max;
}

/* The result into its holder, pushed where the record says: false, with nothing done, where the general
   operator must run (the run then goes on at the record's continuation, which the caller reads, so that no
   test of a returned pointer is needed). */
static TARN_ALWAYS_INLINE bool S_pad_arith_on(int kind, const struct padsv_fused *rec, SV **pad, SV *left, SV *right)
{
    IV res;
    if (TarnPP_plain_iv(left) && TarnPP_plain_iv(right) && S_pad_compute(kind, SvIVX(left), SvIVX(right), &res)) {
        SV *const holder = pad[rec->pf_holder];
        if (!rec->pf_push)
            return TarnPP_store_iv_shortcut(holder, res);
        if (S_room_for_one() && TarnPP_store_iv_shortcut(holder, res)) {
            *++TL_stack_sp = holder;
            return true;
        }
    }
    return false;
}

static TARN_ALWAYS_INLINE OP *S_pad_arith(int kind)
{
    const struct padsv_fused *const rec = TarnPP_fused(TL_op);
    SV **const pad = TL_curpad;
    if (S_pad_arith_on(kind, rec, pad, pad[rec->op_targ], S_pad_right(rec, pad)))
        return rec->pf_yes;
    return Tarn_pp_padsv_pair();
}

/* `$x += $y` and `$x -= $y` (or a constant), the lexical on the left the holder: where it holds a plain
   integer and nothing else, the one test serves for the operand and for the store. */
static TARN_ALWAYS_INLINE OP *S_pad_arith_to(int kind)
{
    const struct padsv_fused *const rec = TarnPP_fused(TL_op);
    SV **const pad = TL_curpad;
    SV *const left = pad[rec->op_targ];
    SV *const right = S_pad_right(rec, pad);
    IV res;
    if (TarnPP_holds_only_iv(SvFLAGS(left)) && TarnPP_plain_iv(right) && LIKELY(!TL_tainting)
        && S_pad_compute(kind, SvIVX(left), SvIVX(right), &res) && (!rec->pf_push || S_room_for_one())) {
        SvIV_set(left, res);
        if (rec->pf_push)
            *++TL_stack_sp = left;
        return rec->pf_yes;
    }
    return S_pad_arith(kind);
}

OP *Tarn_pp_pad_add_to(void)
{
    return S_pad_arith_to(TARNPP_PAD_ADD);
}

OP *Tarn_pp_pad_subtract_to(void)
{
    return S_pad_arith_to(TARNPP_PAD_SUBTRACT);
}

/* An array's element for the right operand (`$x + $_[0]`, the element's fetch an aelemfast): the element
   of a plain array that is there and has no get magic, as the fetch would push it; else null. */
static TARN_ALWAYS_INLINE SV *S_pad_elem_right(const struct padsv_fused *rec, SV **pad)
{
    AV *av = nullptr;
    if (!rec->pf_const)
        av = MUTABLE_AV(pad[rec->pf_right]);
    else if (rec->pf_args)
        av = kept_context_args(); /* else the element's own fetch makes @_ and reads it */
    else if (isGV_with_GP(rec->pf_const))
        av = GvAV(MUTABLE_GV(rec->pf_const));
    return av ? TarnPP_plain_element_at(MUTABLE_SV(av), rec->pf_elem) : nullptr;
}

/* The same with an array's element for the right operand: otherwise, and wherever the operator must run,
   the left operand is pushed and the element's fetch and the operator run. */
static TARN_ALWAYS_INLINE OP *S_pad_arith_elem(int kind)
{
    const struct padsv_fused *const rec = TarnPP_fused(TL_op);
    SV **const pad = TL_curpad;
    if (SV *const right = S_pad_elem_right(rec, pad))
        if (S_pad_arith_on(kind, rec, pad, pad[rec->op_targ], right))
            return rec->pf_yes;
    return Tarn_pp_padsv();
}

/* The result of the operator the record names on two plain signed integers, where its own fast path gives
   one: false otherwise, with nothing done. */
static TARN_ALWAYS_INLINE bool S_pad_result(const struct padsv_fused *rec, SV **pad, bool elem, IV *res)
{
    SV *const left = pad[rec->op_targ];
    SV *const right = elem ? S_pad_elem_right(rec, pad) : S_pad_right(rec, pad);
    return right && TarnPP_plain_iv(left) && TarnPP_plain_iv(right)
        && S_pad_compute(rec->pf_kind, SvIVX(left), SvIVX(right), res);
}

/* `$lex += RESULT` or `$lex -= RESULT` (the op `upd`) on a lexical holding a plain integer, where the sum
   fits: true when the lexical took it, false with nothing done. */
static TARN_ALWAYS_INLINE bool S_pad_update(const OP *upd, SV *lex, IV res)
{
    IV sum;
    if (!TarnPP_plain_iv(lex)
        || ((upd->op_type == OP_ADD || upd->op_type == OP_I_ADD) ? __builtin_add_overflow(SvIVX(lex), res, &sum)
                                                                 : __builtin_sub_overflow(SvIVX(lex), res, &sum)))
        return false;
    return TarnPP_store_iv_shortcut(lex, sum);
}

/* Where an arithmetic result goes when the op run next consumes it in place. */
enum {
    TARNPP_INTO_INDEX, /* the index of `$lexarray[...]` read as a value, the array pushed just before */
    TARNPP_INTO_UPDATE /* the right operand of `$lex += ...` or `$lex -= ...`, the lexical pushed just before */
};

/* An operator whose result the op run next consumes, the consumer's operand on the stack's top: the
   consumer's work done at once for two plain integers (the element in the array's place, the lexical left
   there updated), else the result stored and pushed and the consumer run (the fused form's ordinary path). */
static TARN_ALWAYS_INLINE OP *S_pad_arith_into(int into, bool elem)
{
    const struct padsv_fused *const rec = TarnPP_fused(TL_op);
    SV **const pad = TL_curpad;
    IV res;
    if (S_pad_result(rec, pad, elem, &res)) {
        SV **const sp = TL_stack_sp;
        if (into == TARNPP_INTO_INDEX) {
            if (SV *const sv = TarnPP_plain_element_at(*sp, res)) {
                *sp = sv;
                return rec->pf_no;
            }
        }
        else if (S_pad_update(rec->pf_yes, *sp, res))
            return rec->pf_no;
        SV *const holder = pad[rec->pf_holder];
        if (S_room_for_one() && TarnPP_store_iv_shortcut(holder, res)) {
            *++TL_stack_sp = holder;
            return rec->pf_yes;
        }
    }
    return elem ? Tarn_pp_padsv() : Tarn_pp_padsv_pair();
}

/* The same run from the fetch before the operator's, which pushes the consumer's operand (the record is
   the next op's): `$lexarray[$x OP Y]` from the array's fetch, the element pushed at once; `$lex += $x OP Y;`
   (or `-=`) as a statement of its own from the lexical's fetch, nothing pushed, as the statement's end
   drops what it leaves. Else that fetch runs, and then the operator's form. */
OP *Tarn_pp_padav_arith_index(void)
{
    const OP *const op = TL_op;
    const struct padsv_fused *const rec = TarnPP_fused(op->op_next);
    SV **const pad = TL_curpad;
    IV res;
    if (S_pad_result(rec, pad, false, &res) && S_room_for_one())
        if (SV *const sv = TarnPP_plain_element_at(pad[op->op_targ], res)) {
            *++TL_stack_sp = sv;
            return rec->pf_no;
        }
    return Tarn_pp_padav_ref();
}

static TARN_ALWAYS_INLINE OP *S_pad_update_pair(bool elem)
{
    const OP *const op = TL_op;
    const struct padsv_fused *const rec = TarnPP_fused(op->op_next);
    SV **const pad = TL_curpad;
    IV res;
    if (S_pad_result(rec, pad, elem, &res) && S_pad_update(rec->pf_yes, pad[op->op_targ], res))
        return rec->pf_no;
    return Tarn_pp_padsv();
}

OP *Tarn_pp_pad_update_pair(void)
{
    return S_pad_update_pair(false);
}

OP *Tarn_pp_pad_update_elem_pair(void)
{
    return S_pad_update_pair(true);
}

OP *Tarn_pp_pad_arith_index(void)
{
    return S_pad_arith_into(TARNPP_INTO_INDEX, false);
}

OP *Tarn_pp_pad_arith_update(void)
{
    return S_pad_arith_into(TARNPP_INTO_UPDATE, false);
}

OP *Tarn_pp_pad_arith_elem_update(void)
{
    return S_pad_arith_into(TARNPP_INTO_UPDATE, true);
}

OP *Tarn_pp_pad_add_elem(void)
{
    return S_pad_arith_elem(TARNPP_PAD_ADD);
}

OP *Tarn_pp_pad_subtract_elem(void)
{
    return S_pad_arith_elem(TARNPP_PAD_SUBTRACT);
}

OP *Tarn_pp_pad_multiply_elem(void)
{
    return S_pad_arith_elem(TARNPP_PAD_MULTIPLY);
}

OP *Tarn_pp_pad_add(void)
{
    return S_pad_arith(TARNPP_PAD_ADD);
}

OP *Tarn_pp_pad_subtract(void)
{
    return S_pad_arith(TARNPP_PAD_SUBTRACT);
}

OP *Tarn_pp_pad_multiply(void)
{
    return S_pad_arith(TARNPP_PAD_MULTIPLY);
}

OP *Tarn_pp_pad_modulo(void)
{
    return S_pad_arith(TARNPP_PAD_MODULO);
}

OP *Tarn_pp_pad_bit_and(void)
{
    return S_pad_arith(TARNPP_PAD_BIT_AND);
}

OP *Tarn_pp_pad_bit_or(void)
{
    return S_pad_arith(TARNPP_PAD_BIT_OR);
}

OP *Tarn_pp_pad_bit_xor(void)
{
    return S_pad_arith(TARNPP_PAD_BIT_XOR);
}

OP *Tarn_pp_pad_left_shift(void)
{
    return S_pad_arith(TARNPP_PAD_LEFT_SHIFT);
}

OP *Tarn_pp_pad_right_shift(void)
{
    return S_pad_arith(TARNPP_PAD_RIGHT_SHIFT);
}

/* The numeric comparisons: `accepts` is the set of outcomes the relation holds for. The record says where
   each outcome goes and whether it leaves the true or false value on the stack (a comparison whose value a
   `?:`, `and` or `or` run next tests takes that op's branch itself, as it would). */
static TARN_ALWAYS_INLINE OP *S_pad_relop(int accepts)
{
    const struct padsv_fused *const rec = TarnPP_fused(TL_op);
    SV **const pad = TL_curpad;
    SV *const left = pad[rec->op_targ];
    SV *const right = S_pad_right(rec, pad);
    if (TarnPP_plain_iv(left) && TarnPP_plain_iv(right)) {
        const IV l = SvIVX(left), r = SvIVX(right);
        const bool yes = accepts == TARNPP_LT               ? l < r
                         : accepts == TARNPP_GT             ? l > r
                         : accepts == (TARNPP_LT | TARNPP_EQ) ? l <= r
                         : accepts == (TARNPP_GT | TARNPP_EQ) ? l >= r
                         : accepts == TARNPP_EQ             ? l == r
                                                            : l != r;
        if (!(rec->pf_push & (yes ? PF_PUSH_YES : PF_PUSH_NO)))
            return yes ? rec->pf_yes : rec->pf_no;
        if (S_room_for_one()) {
            *++TL_stack_sp = yes ? &TL_sv_yes : &TL_sv_no;
            return yes ? rec->pf_yes : rec->pf_no;
        }
    }
    return Tarn_pp_padsv_pair();
}

OP *Tarn_pp_pad_lt(void)
{
    return S_pad_relop(TARNPP_LT);
}

OP *Tarn_pp_pad_gt(void)
{
    return S_pad_relop(TARNPP_GT);
}

OP *Tarn_pp_pad_le(void)
{
    return S_pad_relop(TARNPP_LT | TARNPP_EQ);
}

OP *Tarn_pp_pad_ge(void)
{
    return S_pad_relop(TARNPP_GT | TARNPP_EQ);
}

OP *Tarn_pp_pad_eq(void)
{
    return S_pad_relop(TARNPP_EQ);
}

OP *Tarn_pp_pad_ne(void)
{
    return S_pad_relop(TARNPP_LT | TARNPP_GT);
}

/* ======== The integer twins of the arithmetic and comparison operators, which the compiler puts in place
   of the ordinary ones under the integer pragma.

   Both operands become signed 64-bit integers (the right one first, which orders the conversion warnings)
   and the arithmetic wraps around on overflow: there is no unsigned or floating path. The wrapping is done
   in unsigned arithmetic, where it is defined. ======== */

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

static TARN_ALWAYS_INLINE OP *S_i_multiply(SV *left, SV *right)
{
    const IV r = S_iv(right);
    const IV l = S_iv(left);
    return S_store((IV)((UV)l * (UV)r));
}

static TARN_ALWAYS_INLINE OP *S_i_divide(SV *left, SV *right)
{
    const IV r = S_iv(right);
    if (r == 0)
        Tarn_die("Illegal division by zero");
    const IV l = S_iv(left);
    /* dividing by -1 is negation, so the smallest value divided by -1 wraps to itself instead of trapping */
    return S_store(r == -1 ? (IV)((UV)0 - (UV)l) : l / r);
}

static TARN_ALWAYS_INLINE OP *S_i_modulo(SV *left, SV *right)
{
    const IV r = S_iv(right);
    const IV l = S_iv(left);
    if (r == 0)
        Tarn_die("Illegal modulus zero");
    /* the remainder of truncating division: it takes the sign of the left operand */
    return S_store(r == -1 ? 0 : l % r);
}

/* + and -: an undefined plain variable on the left of += or -= counts as 0 without being converted. */
static TARN_ALWAYS_INLINE OP *S_i_add_subtract(SV *left, SV *right, bool subtract)
{
    const UV r = (UV)S_iv(right);
    const UV l = TarnPP_use_left(TL_op, left) ? (UV)S_iv(left) : 0;
    return S_store((IV)(subtract ? l - r : l + r));
}

static OP *S_i_add(SV *left, SV *right)
{
    return S_i_add_subtract(left, right, false);
}

static OP *S_i_subtract(SV *left, SV *right)
{
    return S_i_add_subtract(left, right, true);
}

/* An integer twin: at once for plain operands, else through S_int_fetched. */
#define S_INT_OP(method, body)                                                                              \
    do {                                                                                                    \
        SV *const r_ = TL_stack_sp[0];                                                                      \
        SV *const l_ = TL_stack_sp[-1];                                                                     \
        if (S_FETCH_FIRST(l_, r_))                                                                          \
            return S_int_fetched(method, body);                                                             \
        return body(l_, r_);                                                                                \
    } while (0)

OP *Tarn_pp_i_multiply(void)
{
    S_INT_OP(TARN_AMG_mult, S_i_multiply);
}

OP *Tarn_pp_i_divide(void)
{
    S_INT_OP(TARN_AMG_div, S_i_divide);
}

OP *Tarn_pp_i_modulo(void)
{
    S_INT_OP(TARN_AMG_modulo, S_i_modulo);
}

OP *Tarn_pp_i_add(void)
{
    S_INT_OP(TARN_AMG_add, S_i_add);
}

OP *Tarn_pp_i_subtract(void)
{
    S_INT_OP(TARN_AMG_subtr, S_i_subtract);
}

/* ---- Comparisons. ---- */

/* -1, 0 or 1 from the two operands' signed values (right converted first). */
static int S_icmp(SV *left, SV *right)
{
    const IV r = S_iv(right);
    const IV l = S_iv(left);
    return (l > r) - (l < r);
}

/* A relation: the set of outcomes it accepts. */
static OP *S_irel(int method, int accepts)
{
    int c;
    S_CMP_OUTCOME(c, method, false, S_CMP_RIGHT_FIRST | S_CMP_INT, S_icmp);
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
    int c;
    S_CMP_OUTCOME(c, TARN_AMG_ncmp, true, S_CMP_RIGHT_FIRST | S_CMP_INT, S_icmp);
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, c);
    return TarnPP_bin_done(targ);
}

/* ---- Unary minus: strings are not special here, -'foo' is 0. ---- */

OP *Tarn_pp_i_negate(void)
{
    SV *const sv = *TL_stack_sp;
    if (S_UN_FETCH_FIRST(sv) && S_un_fetched(TARN_AMG_neg))
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, (IV)((UV)0 - (UV)S_iv_nomg(sv)));
    return TarnPP_un_done(targ);
}

/* ======== The bitwise operators & | ^ ~ on numbers and on strings, the string bit engine, and logical !. ======== */

/* ---- Logical not. ---- */

TARN_NOINLINE static OP *S_not_fetched(void)
{
    if (S_un_fetched(TARN_AMG_not))
        return TL_op->op_next;
    *TL_stack_sp = Tarn_sv_2bool_flags(*TL_stack_sp, 0) ? &TL_sv_no : &TL_sv_yes;
    return TL_op->op_next;
}

OP *Tarn_pp_not(void)
{
    SV *const sv = *TL_stack_sp;
    if (S_UN_FETCH_FIRST(sv))
        return S_not_fetched();
    *TL_stack_sp = SvTRUE(sv) ? &TL_sv_no : &TL_sv_yes;
    return TL_op->op_next;
}

/* ---- & | ^ ---- */

/* The three combinations, of bytes or of code points alike. */
static inline UV S_combine(I32 type, UV l, UV r)
{
    return type == OP_BIT_AND ? (l & r) : type == OP_BIT_OR ? (l | r) : (l ^ r);
}

TARN_NOINLINE static OP *S_bitop_general(int method)
{
    OP *const op = TL_op;
    SV *const left = TL_stack_sp[-1];
    SV *const right = TL_stack_sp[0];
    /* the gets run first: overloading is decided on the values fetched */
    if (SvGMAGICAL(left))
        Tarn_mg_get(left);
    if (SvGMAGICAL(right))
        Tarn_mg_get(right);
    if (TARNPP_AMAGIC_BIN(method, true))
        return op->op_next;
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    const I32 type = op->op_type;

    if (SvNIOKp(left) || SvNIOKp(right)) {
        /* |= and ^= on an undefined plain variable count it as 0 without a conversion (and so without a
           warning); &= reads it like any other operand */
        const bool useleft = type == OP_BIT_AND || TarnPP_use_left(op, left);
        if (op->op_private & HINT_INTEGER) {
            const IV r = S_iv_nomg(right);
            const IV l = useleft ? S_iv_nomg(left) : 0;
            Tarn_sv_setiv(targ, (IV)S_combine(type, (UV)l, (UV)r));
        }
        else {
            const UV r = S_uv_nomg(right);
            const UV l = useleft ? S_uv_nomg(left) : 0;
            Tarn_sv_setuv(targ, S_combine(type, l, r));
        }
    }
    else
        Tarn_do_vop(type, targ, left, right);
    return TarnPP_bin_done(targ);
}

/* Two plain non-negative integers combine at once (the result is the same integer either way); anything
   else takes the general code. */
static inline OP *S_bitop(int method)
{
    SV *const right = TL_stack_sp[0], *const left = TL_stack_sp[-1];
    if (TarnPP_plain_iv(left) && TarnPP_plain_iv(right) && SvIVX(left) >= 0 && SvIVX(right) >= 0
        && TarnPP_bin_iv_done((IV)S_combine(TL_op->op_type, (UV)SvIVX(left), (UV)SvIVX(right))))
        return TL_op->op_next;
    return S_bitop_general(method);
}

OP *Tarn_pp_bit_and(void)
{
    return S_bitop(TARN_AMG_band);
}

/* | and ^ */
OP *Tarn_pp_bit_or(void)
{
    return S_bitop(TL_op->op_type == OP_BIT_XOR ? TARN_AMG_bxor : TARN_AMG_bor);
}

/* ---- The string bit engine. ---- */

/* The next character of a UTF-8 string, decoded permissively (empty input, the 0xfe and 0xff forms,
   surrogates and U+FFFF accepted); the pointer always moves on, and never past the end. */
static inline UV S_next_char(const U8 **p, const U8 *end)
{
    const STRLEN avail = (STRLEN)(end - *p);
    STRLEN l;
    const UV c = Tarn_utf8n_to_uvuni(*p, avail, &l, 0x69);
    *p += l && l <= avail ? l : avail;
    return c;
}

/* Character by character over two UTF-8 strings into a new buffer, which the target takes over; for | and ^
   the undecoded rest of the longer string follows unchanged. The output can outgrow its estimate only
   through malformed input (a decoded character longer than the bytes it came from), so it is grown when
   an append might not fit. */
static void S_vop_utf8(I32 type, SV *targ, const U8 *lc, STRLEN llen, const U8 *rc, STRLEN rlen)
{
    STRLEN size = (type == OP_BIT_AND ? (llen < rlen ? llen : rlen) : llen + rlen) + 1;
    char *buf;
    Newxz(buf, size, char);
    STRLEN out = 0;
    const U8 *const lend = lc + llen, *const rend = rc + rlen;
    while (lc < lend && rc < rend) {
        const UV l = S_next_char(&lc, lend);
        const UV r = S_next_char(&rc, rend);
        if (size - out < UTF8_MAXBYTES + 1) {
            size += UTF8_MAXBYTES + 1 + size / 2;
            Renew(buf, size, char);
        }
        const UV c = S_combine(type, l, r);
        out = (STRLEN)((char *)Tarn_uvuni_to_utf8_flags((U8 *)buf + out, c, 0) - buf);
    }
    buf[out] = '\0';
    const U8 *rest = nullptr;
    STRLEN restlen = 0;
    if (type != OP_BIT_AND) {
        rest = rc < rend ? rc : lc;
        restlen = (STRLEN)(rc < rend ? rend - rc : lend - lc);
    }
    char *restcopy = nullptr;
    if (restlen) {
        /* the rest may lie in the target's own buffer, which the new one replaces */
        Newx(restcopy, restlen, char);
        memcpy(restcopy, rest, restlen);
    }
    Tarn_sv_usepvn_flags(targ, buf, out, SVarg_HAS_NUL);
    if (restcopy) {
        Tarn_sv_catpvn_flags(targ, restcopy, restlen, 0);
        Safefree(restcopy);
    }
    SvUTF8_on(targ);
}

void Tarn_do_vop(I32 type, SV *targ, SV *left, SV *right)
{
    if (type != OP_BIT_AND && type != OP_BIT_OR && type != OP_BIT_XOR)
        Tarn_croak("panic: do_vop called for op %u (%s)", (unsigned)type, TL_op_name[type]);

    /* |= and ^= read an undefined variable as the empty string, without a warning */
    if (targ != left || (type != OP_BIT_AND && !TarnPP_okflags(left) && !SvGMAGICAL(left)))
        Tarn_sv_setpvn(targ, "", 0);

    STRLEN llen, rlen;
    const char *lc = targ == left ? Tarn_sv_pvn_force_flags(left, &llen, 0) : SvPV_flags(left, llen, 0);
    if (targ != left)
        (void)Tarn_sv_pvn_force_flags(targ, nullptr, 0);
    const char *rc = SvPV_flags(right, rlen, 0);

    bool lutf8 = SvUTF8(left) && !IN_BYTES;
    bool rutf8 = SvUTF8(right) && !IN_BYTES;
    if (lutf8 != rutf8) {
        /* the byte operand takes part through an upgraded copy */
        SV *const copy = Tarn_newSVpvn_flags(lutf8 ? rc : lc, lutf8 ? rlen : llen, SVs_TEMP);
        (void)Tarn_sv_utf8_upgrade_flags_grow(copy, 0, 0);
        if (lutf8)
            rc = SvPV_flags(copy, rlen, 0);
        else
            lc = SvPV_flags(copy, llen, 0);
        lutf8 = rutf8 = true;
    }

    const STRLEN len = llen < rlen ? llen : rlen;
    if (lutf8) {
        SvPOK_only(targ);
        S_vop_utf8(type, targ, (const U8 *)lc, llen, (const U8 *)rc, rlen);
    }
    else {
        const STRLEN outlen = type == OP_BIT_AND ? len : (llen > rlen ? llen : rlen);
        char *const dc = SvGROW(targ, outlen + 1);
        /* growing may have moved the target's buffer, which is the left operand's in x op= y (and the
           right one's too in x op= x) */
        if (targ == left) {
            if (rc == lc)
                rc = dc;
            lc = dc;
        }
        STRLEN i = 0;
        if (type == OP_BIT_AND)
            for (; i < len; i++)
                dc[i] = (char)(lc[i] & rc[i]);
        else if (type == OP_BIT_OR)
            for (; i < len; i++)
                dc[i] = (char)(lc[i] | rc[i]);
        else
            for (; i < len; i++)
                dc[i] = (char)(lc[i] ^ rc[i]);
        if (outlen > len) {
            const char *const tail = (rlen > llen ? rc : lc) + len;
            if (tail != dc + len)
                memmove(dc + len, tail, outlen - len);
        }
        dc[outlen] = '\0';
        SvCUR_set(targ, outlen);
        SvPOK_only(targ);
    }
    if (TL_tainting && TL_tainted)
        Tarn_sv_magic(targ, nullptr, 't', nullptr, 0);
}

/* ---- ~ ---- */

/* ~ of a UTF-8 string. Characters up to 0xff complement to a byte string of their low eight bits; with
   any character above 0xff every character becomes its 64-bit complement, encoded (13 bytes each for
   characters below 2^36). The size is counted exactly in a first pass. */
static void S_complement_utf8(SV *targ, const U8 *s, STRLEN len)
{
    const U8 *const end = s + len;
    STRLEN chars = 0, wide = 0, need = 0;
    for (const U8 *p = s; p < end;) {
        const UV c = S_next_char(&p, end);
        chars++;
        if (c > 0xff)
            wide++;
        need += UNISKIP(~c);
    }
    char *buf;
    STRLEN out = 0;
    if (wide) {
        Newx(buf, need + 1, char);
        for (const U8 *p = s; p < end;) {
            const UV c = S_next_char(&p, end);
            out = (STRLEN)((char *)Tarn_uvchr_to_utf8_flags((U8 *)buf + out, ~c, 0xf) - buf);
        }
    }
    else {
        Newx(buf, chars + 1, char);
        for (const U8 *p = s; p < end;) {
            const UV c = S_next_char(&p, end);
            buf[out++] = (char)(U8)~c;
        }
    }
    buf[out] = '\0';
    Tarn_sv_usepvn_flags(targ, buf, out, SVarg_HAS_NUL);
    if (wide)
        SvUTF8_on(targ);
    else
        SvUTF8_off(targ);
}

OP *Tarn_pp_complement(void)
{
    OP *const op = TL_op;
    SV *const sv = *TL_stack_sp;
    if (S_UN_FETCH_FIRST(sv) && S_un_fetched(TARN_AMG_compl))
        return op->op_next;
    SV *const targ = PP_PADTARG(op);

    if (SvNIOKp(sv)) {
        if (op->op_private & HINT_INTEGER)
            Tarn_sv_setiv(targ, ~S_iv_nomg(sv));
        else
            Tarn_sv_setuv(targ, ~S_uv_nomg(sv));
        return TarnPP_un_done(targ);
    }

    /* the operand's string once (an undefined one warns here), then the target as its modifiable copy */
    STRLEN len;
    (void)SvPV_flags(sv, len, 0);
    Tarn_sv_setsv_flags(targ, sv, 0);
    if (!SvOK(targ))
        Tarn_sv_setpvn(targ, "", 0); /* an undefined operand has had its warning */
    char *const s = Tarn_sv_pvn_force_flags(targ, &len, 0);
    if (SvUTF8(targ))
        S_complement_utf8(targ, (const U8 *)s, len);
    else {
        for (STRLEN i = 0; i < len; i++)
            s[i] = (char)~s[i];
    }
    return TarnPP_un_done(targ);
}

/* ======== The built-in numeric functions: atan2, sin, cos, exp, log, sqrt, rand, srand, int, abs, oct
   and hex.

   int and abs keep exact integers exact; rand and srand drive the C library's 48-bit generator, seeded on
   first use when the script never seeded it. ======== */

/* ---- atan2 ---- */

/* The angle of two operands without get magic (they have none, or it has run): x, the right one, first. */
static OP *S_atan2(SV *left, SV *right)
{
    SV *const targ = PP_PADTARG(TL_op);
    const NV x = TarnPP_nv_nomg(right);
    const NV y = TarnPP_nv_nomg(left);
    Tarn_sv_setnv(targ, atan2(y, x));
    return TarnPP_bin_done(targ);
}

OP *Tarn_pp_atan2(void)
{
    SV *const right = TL_stack_sp[0], *const left = TL_stack_sp[-1];
    if (S_FETCH_FIRST(left, right))
        return S_num_fetched(TARN_AMG_atan2, S_atan2);
    return S_atan2(left, right);
}

/* ---- sin, cos, exp, log, sqrt ---- */

static const struct {
    I32 type;
    NV (*fn)(NV);
    int method;
    const char *name; /* for the domain error: log and sqrt only */
} S_math_fns[] = {
    {OP_SIN, sin, TARN_AMG_sin, nullptr},      {OP_COS, cos, TARN_AMG_cos, nullptr},
    {OP_EXP, exp, TARN_AMG_exp, nullptr},      {OP_LOG, log, TARN_AMG_log, "log"},
    {OP_SQRT, sqrt, TARN_AMG_sqrt, "sqrt"},
};

OP *Tarn_pp_sin(void)
{
    const I32 type = TL_op->op_type;
    unsigned i = 0;
    while (i < sizeof S_math_fns / sizeof S_math_fns[0] && S_math_fns[i].type != type)
        i++;
    if (i == sizeof S_math_fns / sizeof S_math_fns[0])
        Tarn_croak("panic: math function called for op %u (%s)", (unsigned)type, TL_op_name[type]);
    if (S_UN_FETCH_FIRST(*TL_stack_sp) && S_un_fetched(S_math_fns[i].method))
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    const NV v = TarnPP_nv_nomg(*TL_stack_sp);
    /* a NaN passes both tests and gives NaN */
    if ((type == OP_LOG && v <= 0.0) || (type == OP_SQRT && v < 0.0)) {
        Tarn_set_numeric_standard(); /* the message shows "." as the decimal point */
        Tarn_die("Can't take %s of %g", S_math_fns[i].name, v);
    }
    Tarn_sv_setnv(targ, S_math_fns[i].fn(v));
    return TarnPP_un_done(targ);
}

/* ---- rand and srand ---- */

/* The number of arguments actually given: the low four bits of the op's private flags. */
#define MATH_ARGS(o) ((o)->op_private & 15)

OP *Tarn_pp_rand(void)
{
    OP *const op = TL_op;
    SV *const targ = PP_PADTARG(op);
    NV v = 1.0;
    if (MATH_ARGS(op)) {
        v = TarnPP_nv(*TL_stack_sp);
        TL_stack_sp--;
        if (v == 0.0)
            v = 1.0; /* rand(0) is rand(1); negative values and NaN stay */
    }
    if (!TL_srand_called) {
        srand48((long)Tarn_seed());
        TL_srand_called = true;
    }
    Tarn_sv_setnv(targ, v * drand48());
    dSP;
    XPUSHs(targ);
    PUTBACK;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return op->op_next;
}

OP *Tarn_pp_srand(void)
{
    OP *const op = TL_op;
    UV seed;
    if (MATH_ARGS(op)) {
        SV *const sv = *TL_stack_sp;
        seed = SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, SVarg_GET_MAGIC);
        TL_stack_sp--;
    }
    else
        seed = Tarn_seed();
    srand48((long)seed); /* the generator takes the low 32 bits */
    TL_srand_called = true;
    dSP;
    XPUSHs(&TL_sv_yes); /* the value is always true, never the seed */
    PUTBACK;
    return op->op_next;
}

/* ---- int and abs ---- */

/* The float value of an operand whose conversions were made already. */
static inline NV S_nv_cached(SV *sv)
{
    return SvNOKp(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv);
}

/* int truncates toward zero, abs drops the sign; both keep exact integers exact. The operand is prepared
   and its integer conversion made and cached first (which gives its warnings); an undefined one gives 0. */
static OP *S_int_abs(bool is_abs)
{
    SV *sv = *TL_stack_sp;
    TarnPP_num num;
    if (S_UN_FETCH_FIRST(sv)) {
        if (S_un_fetched(is_abs ? TARN_AMG_abs : TARN_AMG_int))
            return TL_op->op_next;
        sv = SvGMAGICAL(sv) ? Tarn_sv_2num_fetched(sv, TarnPP_num_init(&num)) : TarnPP_2num(sv);
    }
    SV *const targ = PP_PADTARG(TL_op);
    if (!SvIOK(sv))
        (void)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);

    if (!TarnPP_okflags(sv))
        Tarn_sv_setuv(targ, 0);
    else if (SvIOK(sv)) {
        if (SvIsUV(sv))
            Tarn_sv_setuv(targ, SvUVX(sv));
        else if (!is_abs || SvIVX(sv) >= 0)
            Tarn_sv_setiv(targ, SvIVX(sv));
        else
            Tarn_sv_setuv(targ, (UV)0 - (UV)SvIVX(sv)); /* the smallest value gives 2^63 */
    }
    else {
        const NV v = S_nv_cached(sv);
        if (is_abs) /* -0.0 too gives 0 */
            Tarn_sv_setnv(targ, v <= 0.0 ? 0.0 - v : v);
        else if (v >= 0.0) {
            if (v < NV_2_64)
                Tarn_sv_setuv(targ, Tarn_cast_uv(v));
            else
                Tarn_sv_setnv(targ, floor(v));
        }
        else if (v > -NV_2_63)
            Tarn_sv_setiv(targ, Tarn_cast_iv(v));
        else
            Tarn_sv_setnv(targ, ceil(v)); /* beyond the range, and NaN, which stays NaN */
    }
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_int(void)
{
    return S_int_abs(false);
}

OP *Tarn_pp_abs(void)
{
    return S_int_abs(true);
}

/* ---- oct and hex ---- */

OP *Tarn_pp_oct(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV *sv = *TL_stack_sp;
    STRLEN len;
    const char *s = SvPV(sv, len);
    if (SvUTF8(sv) && !IN_BYTES) {
        /* the digits are read from a byte copy; a character above 0xff cannot be one and croaks */
        sv = Tarn_newSVpvn_flags(s, len, SVs_TEMP | SVf_UTF8);
        (void)Tarn_sv_utf8_downgrade(sv, false);
        s = SvPV_flags(sv, len, 0);
    }
    I32 flags = SCANf_UNDERSCORES;
    NV result_nv = 0.0;
    UV result;
    if (TL_op->op_type == OP_HEX)
        result = Tarn_grok_hex(s, &len, &flags, &result_nv);
    else {
        while (len && (*s == '\t' || *s == '\n' || *s == '\f' || *s == '\r' || *s == ' '))
            s++, len--;
        if (len && *s == '0')
            s++, len--;
        if (len && *s == 'x')
            result = Tarn_grok_hex(s, &len, &flags, &result_nv);
        else if (len && *s == 'b')
            result = Tarn_grok_bin(s, &len, &flags, &result_nv);
        else
            result = Tarn_grok_oct(s, &len, &flags, &result_nv);
    }
    if (flags & SCANf_OVER_UV)
        Tarn_sv_setnv(targ, result_nv);
    else
        Tarn_sv_setuv(targ, result);
    return TarnPP_un_done(targ);
}
