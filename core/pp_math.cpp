// pp_math.cpp: the built-in numeric functions: atan2, sin, cos, exp, log, sqrt, rand, srand, int, abs, oct
// and hex.
//
// int and abs keep exact integers exact; rand and srand drive the C library's 48-bit generator, seeded on
// first use when the script never seeded it.
#include <math.h>
#include <stdlib.h>

#include "numeric.h"
#include "pp_num.h"

/* ---- atan2 ---- */

OP *Tarn_pp_atan2(void)
{
    if (TARNPP_AMAGIC_BIN(TARN_AMG_atan2, true))
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    const NV x = TarnPP_nv(TL_stack_sp[0]);
    const NV y = TarnPP_nv(TL_stack_sp[-1]);
    Tarn_sv_setnv(targ, atan2(y, x));
    return TarnPP_bin_done(targ);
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
    if (TARNPP_AMAGIC_UN(S_math_fns[i].method))
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    const NV v = TarnPP_nv(*TL_stack_sp);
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
    if (TARNPP_AMAGIC_UN(is_abs ? TARN_AMG_abs : TARN_AMG_int))
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    SV *const sv = TarnPP_2num(*TL_stack_sp);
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
        if (is_abs)
            Tarn_sv_setnv(targ, v < 0.0 ? -v : v);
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
