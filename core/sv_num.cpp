// sv_num.cpp: numbers in values: storing integers and floats, reading a value as an integer, a float, a
// number for arithmetic or a truth value, the "isn't numeric" warning, and increment and decrement.
#include <ctype.h>
#include <math.h>

#include "tarn.h"
#include "op_build.h"

/* Doubles hold every integer below 2^53 exactly; from there on a float is only an approximation of an
   integer, so a conversion never calls such an integer exact. */
#define UV_EXACT_LIMIT ((UV)1 << 53)
#define NV_EXACT_LIMIT 9007199254740992.0
#define UV_2_63 ((UV)1 << 63)

/* The overload slots used here, and the dispatch of a one-operand call. */
#define AMG_inc 6
#define AMG_dec 7
#define AMG_bool 8
#define AMG_numer 9
#define AMG_UNARY_CALL (OVLcall_NORIGHT | OVLcall_UNARY)

/* ---- Small pieces shared by the conversions. ---- */

/* |iv| as an unsigned number; IV_MIN included, without signed overflow. */
static inline UV S_uabs(IV iv)
{
    return iv < 0 ? (UV)0 - (UV)iv : (UV)iv;
}

/* -u for 0 <= u <= 2^63, done modulo 2^64 so that 2^63 gives IV_MIN. */
static inline IV S_negate_uv(UV u)
{
    return (IV)((UV)0 - u);
}

/* Clears every OK bit, the unsigned and UTF-8 flags, and undoes a chopped string start. */
static inline void S_ok_off(SV *sv)
{
    SvOK_off(sv);
    if (SvOOK(sv))
        Tarn_sv_backoff(sv);
}

/* As S_ok_off, keeping SVf_IVisUV. */
static inline void S_ok_off_exc_uv(SV *sv)
{
    SvOK_off_exc_UV(sv);
    if (SvOOK(sv))
        Tarn_sv_backoff(sv);
}

static inline void S_iok_only(SV *sv)
{
    S_ok_off(sv);
    SvIOK_on(sv);
}

static inline void S_iok_only_uv(SV *sv)
{
    S_ok_off_exc_uv(sv);
    SvIOK_on(sv);
}

static inline void S_nok_only(SV *sv)
{
    S_ok_off(sv);
    SvNOK_on(sv);
}

/* A number stored while the expression being evaluated is tainted is tainted too. */
static inline void S_taint(SV *sv)
{
    if (UNLIKELY(TL_tainting) && TL_tainted)
        Tarn_sv_magic(sv, nullptr, 't', nullptr, 0);
}

/* The running op as the messages name it. */
static const char *S_op_desc(void)
{
    return TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_desc(TL_op) : TL_op_desc[TL_op->op_type];
}

static const char *S_op_name(void)
{
    return TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_name(TL_op) : TL_op_name[TL_op->op_type];
}

/* Storing a number into a container is a script error that names the running op. Native code can reach it
   with no op running; the message then ends at the type instead of reading through a null op. */
TARN_NORETURN static void S_cant_coerce_integer(SV *sv)
{
    if (TL_op)
        Tarn_croak("Can't coerce %s to integer in %s", Tarn_sv_reftype(sv, 0), S_op_desc());
    Tarn_croak("Can't coerce %s to integer", Tarn_sv_reftype(sv, 0));
}

TARN_NORETURN static void S_cant_coerce_number(SV *sv)
{
    if (TL_op)
        Tarn_croak("Can't coerce %s to number in %s", Tarn_sv_reftype(sv, 0), S_op_name());
    Tarn_croak("Can't coerce %s to number", Tarn_sv_reftype(sv, 0));
}

/* A compiled search table keeps its table behind the string; it is read the way a magical value is, so
   that no number is cached in a body that is not a plain string's. */
static inline bool S_is_search_table(const SV *sv)
{
    return SvTYPE(sv) == SVt_PVGV && (SvFLAGS(sv) & SVbm_VALID) && !isGV_with_GP(sv);
}

/* The overloaded "0+" or "bool" of an object reference, or null when it has none or it answers with a
   reference to the same object (which would recurse for ever). */
static SV *S_amagic_unary(SV *sv, I32 slot)
{
    if (!SvAMAGIC(sv))
        return nullptr;
    SV *const tmpsv = Tarn_amagic_call(sv, &TL_sv_undef, slot, AMG_UNARY_CALL);
    if (tmpsv && (!SvROK(tmpsv) || SvRV(tmpsv) != SvRV(sv)))
        return tmpsv;
    return nullptr;
}

/* The string rule of truth: "" and "0" are false, everything else is true. */
static inline bool S_pv_true(const SV *sv)
{
    if (!SvANY(sv))
        return false;
    const STRLEN cur = SvCUR(sv);
    const char *const pv = SvPVX_const(sv);
    if (cur > 1 || (cur && pv && *pv != '0'))
        return true;
    return false;
}

/* ---- The "isn't numeric" warning. ---- */

/* The quoted excerpt: display text is added while fewer than 56 bytes are written, then "..." when the
   string goes on. A byte expands to at most four, so the 64-byte buffer holds the last one, the dots and
   the NUL. */
static void S_not_a_number(SV *sv)
{
    char tmpbuf[64];
    const char *pv;

    if (SvUTF8(sv) && !(TL_curcop && (CopHINTS(TL_curcop) & HINT_BYTES))) {
        SV *const dsv = Tarn_newSVpvn_flags("", 0, SVs_TEMP);
        pv = Tarn_sv_uni_display(dsv, sv, 10, 0);
    } else {
        char *d = tmpbuf;
        const char *const limit = tmpbuf + sizeof(tmpbuf) - 8;
        const char *s = SvPVX_const(sv);
        const char *const end = s + SvCUR(sv);
        for (; s < end && d < limit; s++) {
            int ch = *s & 0xFF;
            if ((ch & 128) && !isprint(ch)) {
                *d++ = 'M';
                *d++ = '-';
                ch &= 127;
            }
            switch (ch) {
            case '\n': *d++ = '\\'; *d++ = 'n'; break;
            case '\r': *d++ = '\\'; *d++ = 'r'; break;
            case '\f': *d++ = '\\'; *d++ = 'f'; break;
            case '\\': *d++ = '\\'; *d++ = '\\'; break;
            case '\0': *d++ = '\\'; *d++ = '0'; break;
            default:
                if (isprint(ch)) {
                    *d++ = (char)ch;
                } else {
                    *d++ = '^';
                    *d++ = (char)(toUPPER(ch) ^ 64);
                }
            }
        }
        if (s < end) {
            *d++ = '.';
            *d++ = '.';
            *d++ = '.';
        }
        *d = '\0';
        pv = tmpbuf;
    }

    if (TL_op)
        Tarn_warner(WARN_NUMERIC, "Argument \"%s\" isn't numeric in %s", pv, S_op_desc());
    else
        Tarn_warner(WARN_NUMERIC, "Argument \"%s\" isn't numeric", pv);
}

static inline bool S_numeric_warn(void)
{
    return Tarn_ckwarn(WARN_NUMERIC);
}

/* A real glob read as a number: warn about its name, which is never a number. */
static void S_glob_2number(GV *gv)
{
    if (!S_numeric_warn())
        return;
    const U32 wasfake = SvFLAGS(gv) & SVf_FAKE;
    SV *const buffer = Tarn_sv_newmortal();
    SvFAKE_off(gv);
    Tarn_gv_efullname4(buffer, gv, "*", true);
    SvFLAGS(gv) |= wasfake;
    S_not_a_number(buffer);
}

static void S_report_uninit_if(SV *sv)
{
    if (Tarn_ckwarn(WARN_UNINITIALIZED))
        Tarn_report_uninit(sv);
}

/* ---- Storing. ---- */

static inline void S_make_writable_for_number(SV *sv)
{
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, SVarg_DROP_STRING);
}

/* Real globs and containers hold no number. */
static inline bool S_cannot_hold_number(const SV *sv)
{
    switch (SvTYPE(sv)) {
    case SVt_PVGV:
    case SVt_PVLV:
        return isGV_with_GP(sv);
    case SVt_PVAV:
    case SVt_PVHV:
    case SVt_PVCV:
    case SVt_PVFM:
    case SVt_PVIO:
        return true;
    default:
        return false;
    }
}

void Tarn_sv_setiv(SV *sv, IV i)
{
    S_make_writable_for_number(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_NV:
        Tarn_sv_upgrade(sv, SVt_IV);
        break;
    case SVt_PV:
        Tarn_sv_upgrade(sv, SVt_PVIV);
        break;
    default:
        if (S_cannot_hold_number(sv))
            S_cant_coerce_integer(sv);
        break;
    }
    S_iok_only(sv);
    SvIV_set(sv, i);
    S_taint(sv);
}

void Tarn_sv_setiv_mg(SV *sv, IV i)
{
    Tarn_sv_setiv(sv, i);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

void Tarn_sv_setuv(SV *sv, UV u)
{
    if (u <= (UV)IV_MAX) {
        Tarn_sv_setiv(sv, (IV)u);
        return;
    }
    Tarn_sv_setiv(sv, 0);
    SvIsUV_on(sv);
    SvUV_set(sv, u);
}

void Tarn_sv_setuv_mg(SV *sv, UV u)
{
    Tarn_sv_setuv(sv, u);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

void Tarn_sv_setnv(SV *sv, NV num)
{
    S_make_writable_for_number(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_IV:
        Tarn_sv_upgrade(sv, SVt_NV);
        break;
    case SVt_PV:
    case SVt_PVIV:
        Tarn_sv_upgrade(sv, SVt_PVNV);
        break;
    default:
        if (S_cannot_hold_number(sv))
            S_cant_coerce_number(sv);
        break;
    }
    S_nok_only(sv);
    SvNV_set(sv, num);
    S_taint(sv);
}

void Tarn_sv_setnv_mg(SV *sv, NV num)
{
    Tarn_sv_setnv(sv, num);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

/* ---- Reading as an integer. ---- */

/* nv has at least 53 bits of integer part: the integer slot can only approximate it, except where the
   float happens to be an integer that the slot holds exactly. */
static void S_sv_2iuv_non_preserve(SV *sv)
{
    const NV nv = SvNVX(sv);
    SvFLAGS(sv) |= SVp_IOK | SVf_NOK | SVp_NOK;
    if (nv < -NV_2_63) {
        SvIV_set(sv, IV_MIN);
        return;
    }
    if (nv > NV_2_64) {
        SvIsUV_on(sv);
        SvUV_set(sv, UV_MAX);
        return;
    }
    if (nv <= NV_2_63) {
        SvIV_set(sv, Tarn_cast_iv(nv));
        if ((NV)SvIVX(sv) == nv)
            SvIOK_on(sv);
        return;
    }
    SvIsUV_on(sv);
    SvUV_set(sv, Tarn_cast_uv(nv));
    if ((NV)SvUVX(sv) == nv && SvUVX(sv) != UV_MAX)
        SvIOK_on(sv);
}

/* Fills the integer slot of a value that is neither magical nor read-only from its float or its string.
   Returns true when the caller is to answer 0 (an undefined value or a glob). */
static bool S_sv_2iuv_common(SV *sv)
{
    if (SvNOKp(sv)) {
        /* The float decides; the integer is exact only when the float was and converts back. */
        if (SvTYPE(sv) == SVt_NV)
            Tarn_sv_upgrade(sv, SVt_PVNV);
        SvIOKp_on(sv);
        const NV nv = SvNVX(sv);
        if (nv < NV_2_63) {
            SvIV_set(sv, Tarn_cast_iv(nv));
            if (nv == (NV)SvIVX(sv) && S_uabs(SvIVX(sv)) < UV_EXACT_LIMIT && SvNOK(sv))
                SvIOK_on(sv);
        } else {
            SvIsUV_on(sv);
            SvUV_set(sv, Tarn_cast_uv(nv));
            if (nv == (NV)SvUVX(sv) && SvUVX(sv) < UV_EXACT_LIMIT && SvNOK(sv))
                SvIOK_on(sv);
        }
        return false;
    }

    if (SvPOKp(sv) && SvLEN(sv)) {
        UV value = 0;
        const int numtype = Tarn_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
        const bool fits = (numtype & (NUMf_IN_UV | NUMf_NOT_INT)) == NUMf_IN_UV;

        if (fits) {
            if (SvTYPE(sv) < SVt_PVIV)
                Tarn_sv_upgrade(sv, SVt_PVIV);
            SvIOK_on(sv);
        } else if (SvTYPE(sv) < SVt_PVNV) {
            Tarn_sv_upgrade(sv, SVt_PVNV);
        }

        if (numtype & NUMf_IN_UV) {
            /* Keeps a public SVf_IOK set just above. */
            SvIOKp_on(sv);
            if (!(numtype & NUMf_NEG)) {
                if (value <= (UV)IV_MAX) {
                    SvIV_set(sv, (IV)value);
                } else {
                    SvUV_set(sv, value);
                    SvIsUV_on(sv);
                }
            } else if (value <= UV_2_63) {
                SvIV_set(sv, S_negate_uv(value));
            } else {
                /* Too negative for the integer slot: the float is the value, the slot its limit. */
                if (SvTYPE(sv) < SVt_PVNV)
                    Tarn_sv_upgrade(sv, SVt_PVNV);
                SvNV_set(sv, -(NV)value);
                SvIV_set(sv, IV_MIN);
                SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_IVisUV);
                SvFLAGS(sv) |= SVf_NOK | SVp_NOK | SVp_IOK;
            }
        }
        if (fits)
            return false;

        SvNV_set(sv, Tarn_my_atof(SvPVX_const(sv)));
        if (!numtype && S_numeric_warn())
            S_not_a_number(sv);

        const NV nv = SvNVX(sv);
        if ((numtype & (NUMf_IN_UV | NUMf_NOT_INT)) == (NUMf_IN_UV | NUMf_NOT_INT)) {
            /* Like "1.5": the slot already holds the integer part, privately. */
            SvNOK_on(sv);
        } else if (Tarn_cast_uv(nv < 0 ? -nv : nv) < UV_EXACT_LIMIT) {
            SvFLAGS(sv) |= SVp_IOK | SVf_NOK | SVp_NOK;
            SvIV_set(sv, Tarn_cast_iv(nv));
            if ((NV)SvIVX(sv) == nv)
                SvIOK_on(sv);
        } else {
            S_sv_2iuv_non_preserve(sv);
        }
        /* Whatever a string that is not a number gave, none of it is the value. */
        if (!numtype)
            SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK);
        return false;
    }

    if (isGV_with_GP(sv)) {
        S_glob_2number(MUTABLE_GV(sv));
        return true;
    }

    if (!TL_localizing && !SvPADTMP(sv))
        S_report_uninit_if(sv);
    if (SvTYPE(sv) < SVt_IV)
        Tarn_sv_upgrade(sv, SVt_IV);
    return true;
}

/* The integer conversions answer the same 64 bits whether they are read as IV or as UV (the casts agree
   bit for bit); they differ only in which strings give their integer directly and in how an overloaded
   result is read, so one body serves both, told by as_uv. */
static UV S_sv_2iuv_flags(SV *sv, I32 flags, bool as_uv);

/* The part of a conversion that looks at a reference: its "0+" overload, else the referent's address. */
static UV S_ref_2iuv(SV *sv, bool as_uv)
{
    SV *const tmpsv = S_amagic_unary(sv, AMG_numer);
    if (tmpsv)
        return SvIOK(tmpsv) ? SvUVX(tmpsv) : S_sv_2iuv_flags(tmpsv, SVarg_GET_MAGIC, as_uv);
    return (UV)(uintptr_t)SvRV(sv);
}

static NV S_ref_2nv(SV *sv)
{
    SV *const tmpsv = S_amagic_unary(sv, AMG_numer);
    if (tmpsv)
        return SvNOK(tmpsv) ? SvNVX(tmpsv) : Tarn_sv_2nv(tmpsv);
    return (NV)(uintptr_t)SvRV(sv);
}

/* Magical values are read afresh every time, so nothing is cached in them. Returns true with the answer
   in *out, or false to continue with the ordinary path (which reports an undefined value). */
static bool S_magic_2iuv(SV *sv, bool as_uv, UV *out)
{
    if (SvIOKp(sv)) {
        *out = SvUVX(sv);
        return true;
    }
    if (SvNOKp(sv)) {
        *out = Tarn_cast_uv(SvNVX(sv));
        return true;
    }
    if (SvPOKp(sv) && SvLEN(sv)) {
        UV value;
        const int numtype = Tarn_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
        if ((numtype & (NUMf_IN_UV | NUMf_NOT_INT)) == NUMf_IN_UV) {
            /* The integer itself when the result type holds it; otherwise by way of the float. */
            if (numtype & NUMf_NEG) {
                if (!as_uv && value < UV_2_63) {
                    *out = (UV)0 - value;
                    return true;
                }
            } else if (as_uv || value <= (UV)IV_MAX) {
                *out = value;
                return true;
            }
        }
        if (!numtype && S_numeric_warn())
            S_not_a_number(sv);
        *out = Tarn_cast_uv(Tarn_my_atof(SvPVX_const(sv)));
        return true;
    }
    if (SvROK(sv)) {
        *out = S_ref_2iuv(sv, as_uv);
        return true;
    }
    return false;
}

static UV S_sv_2iuv_flags(SV *sv, I32 flags, bool as_uv)
{
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv) || S_is_search_table(sv)) {
        if ((flags & SVarg_GET_MAGIC) && SvGMAGICAL(sv))
            Tarn_mg_get(sv);
        UV uv;
        if (S_magic_2iuv(sv, as_uv, &uv))
            return uv;
    } else if (SvROK(sv)) {
        return S_ref_2iuv(sv, as_uv);
    }
    if (SvIsCOW_shared_hash(sv))
        Tarn_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv) && !SvOK(sv)) {
        S_report_uninit_if(sv);
        return 0;
    }
    if (!SvIOKp(sv) && S_sv_2iuv_common(sv))
        return 0;
    return SvUVX(sv);
}

IV Tarn_sv_2iv_flags(SV *sv, I32 flags)
{
    return (IV)S_sv_2iuv_flags(sv, flags, false);
}

UV Tarn_sv_2uv_flags(SV *sv, I32 flags)
{
    return S_sv_2iuv_flags(sv, flags, true);
}

/* ---- Reading as a float. ---- */

static bool S_magic_2nv(SV *sv, NV *out)
{
    if (SvNOKp(sv)) {
        *out = SvNVX(sv);
        return true;
    }
    if (SvPOKp(sv) && SvLEN(sv) && !SvIOKp(sv)) {
        if (S_numeric_warn() && !Tarn_grok_number(SvPVX_const(sv), SvCUR(sv), nullptr))
            S_not_a_number(sv);
        *out = Tarn_my_atof(SvPVX_const(sv));
        return true;
    }
    if (SvIOKp(sv)) {
        *out = SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
        return true;
    }
    if (SvROK(sv)) {
        *out = S_ref_2nv(sv);
        return true;
    }
    return false;
}

/* The float of a string, with the integer slot filled too where the string's digits say more than the
   float can. */
static NV S_pv_2nv(SV *sv)
{
    UV value = 0;
    const int numtype = Tarn_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
    if (!SvIOKp(sv) && !numtype && S_numeric_warn())
        S_not_a_number(sv);
    const NV nv = Tarn_my_atof(SvPVX_const(sv));
    SvNV_set(sv, nv);

    if (Tarn_cast_uv(nv < 0 ? -nv : nv) < UV_EXACT_LIMIT || !(numtype & NUMf_IN_UV)) {
        SvNOK_on(sv);
    } else if ((numtype & NUMf_NEG) && value > UV_2_63) {
        /* Too negative for the integer slot. */
        SvNOK_on(sv);
    } else {
        SvFLAGS(sv) |= SVp_NOK | SVp_IOK;
        if (numtype & NUMf_NEG) {
            SvIV_set(sv, S_negate_uv(value));
        } else if (value <= (UV)IV_MAX) {
            SvIV_set(sv, (IV)value);
        } else {
            SvUV_set(sv, value);
            SvIsUV_on(sv);
        }
        /* With a fraction or an exponent neither slot is canonical: both keep private flags only. */
        if (!(numtype & NUMf_NOT_INT)) {
            if (nv < NV_2_63) {
                if (Tarn_cast_iv(nv) == SvIVX(sv))
                    SvNOK_on(sv);
            } else if (Tarn_cast_uv(nv) == value && SvUVX(sv) != UV_MAX) {
                SvNOK_on(sv);
            }
            SvIOK_on(sv);
        }
    }
    if (!numtype)
        SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK);
    return nv;
}

NV Tarn_sv_2nv_flags(SV *sv, I32 flags)
{
    if (!sv)
        return 0.0;
    if (SvGMAGICAL(sv) || S_is_search_table(sv)) {
        if ((flags & SVarg_GET_MAGIC) && SvGMAGICAL(sv))
            Tarn_mg_get(sv);
        NV nv;
        if (S_magic_2nv(sv, &nv))
            return nv;
    } else if (SvROK(sv)) {
        return S_ref_2nv(sv);
    }
    if (SvIsCOW_shared_hash(sv))
        Tarn_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv) && !SvOK(sv)) {
        S_report_uninit_if(sv);
        return 0.0;
    }

    if (SvTYPE(sv) < SVt_NV)
        Tarn_sv_upgrade(sv, SVt_NV);
    else if (SvTYPE(sv) < SVt_PVNV)
        Tarn_sv_upgrade(sv, SVt_PVNV);

    if (SvNOKp(sv))
        return SvNVX(sv);

    if (SvIOKp(sv)) {
        const NV nv = SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
        SvNV_set(sv, nv);
        bool exact;
        if ((SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV)) == (SVf_IOK | SVf_IVisUV))
            exact = SvUVX(sv) != UV_MAX && Tarn_cast_uv(nv) == SvUVX(sv);
        else
            exact = Tarn_cast_iv(nv) == SvIVX(sv);
        if (exact)
            SvNOK_on(sv);
        else
            SvNOKp_on(sv);
        return nv;
    }

    if (SvPOKp(sv) && SvLEN(sv))
        return S_pv_2nv(sv);

    if (isGV_with_GP(sv)) {
        S_glob_2number(MUTABLE_GV(sv));
        return 0.0;
    }
    if (!TL_localizing && !SvPADTMP(sv))
        S_report_uninit_if(sv);
    return 0.0;
}

NV Tarn_sv_2nv(SV *sv)
{
    return Tarn_sv_2nv_flags(sv, SVarg_GET_MAGIC);
}

/* ---- Numbers for arithmetic, and truth. ---- */

/* A magical operand of an arithmetic operator, read once: its get runs, then `num` (a plain value of the
   caller's with an integer and a float slot) takes its number, so that the operator converts it without
   running the get again. A value that is a plain integer (an integer slot without a float beside it, or a
   string that is an integer that fits, grokked once as integers) gives that integer, as a copy of it would;
   anything else gives the float that reading the value as a number always gave, with that reading's
   warnings, which name the magical value. Such a float keeps its integer slot private, so that integer
   preference passes it by as it passes by every magical float; a negative zero string is such a float. */
SV *Tarn_sv_2num_once(SV *sv, SV *num)
{
    Tarn_mg_get(sv);
    return Tarn_sv_2num_fetched(sv, num);
}

/* The same for a magical operand whose get has run already (the operator's overloading test ran it). */
SV *Tarn_sv_2num_fetched(SV *sv, SV *num)
{
    const U32 f = SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK | SVf_ROK | SVf_IVisUV);
    U32 numflags = SVf_IOK | SVp_IOK;
    if ((f & ~(U32)SVf_IVisUV) == SVp_IOK) {
        SvUV_set(num, SvUVX(sv));
        numflags |= f & SVf_IVisUV;
    } else {
        UV value = 0;
        const int numtype = f == SVp_POK && SvLEN(sv) ? Tarn_grok_number(SvPVX_const(sv), SvCUR(sv), &value) : 0;
        if ((numtype & (NUMf_IN_UV | NUMf_NOT_INT | NUMf_NEG)) == NUMf_IN_UV) {
            SvUV_set(num, value);
            if (value > (UV)IV_MAX)
                numflags |= SVf_IVisUV;
        } else if ((numtype & (NUMf_IN_UV | NUMf_NOT_INT | NUMf_NEG)) == (NUMf_IN_UV | NUMf_NEG) && value
                   && value <= UV_2_63) {
            SvIV_set(num, S_negate_uv(value));
        } else {
            SvNV_set(num, Tarn_sv_2nv_flags(sv, 0));
            SvIV_set(num, 0);
            numflags = SVf_NOK | SVp_NOK | SVp_IOK;
        }
    }
    SvFLAGS(num) = (SvFLAGS(num) & ~(U32)(SVf_OK | SVf_IVisUV)) | numflags;
    return num;
}

SV *Tarn_sv_2num(SV *sv)
{
    while (SvROK(sv)) {
        SV *const tmpsv = S_amagic_unary(sv, AMG_numer);
        if (!tmpsv)
            break;
        if (!SvROK(tmpsv))
            return tmpsv;
        sv = tmpsv;
    }
    if (!SvROK(sv))
        return sv;
    return Tarn_sv_2mortal(Tarn_newSVuv((UV)(uintptr_t)SvRV(sv)));
}

bool Tarn_sv_2bool(SV *sv)
{
    return Tarn_sv_2bool_flags(sv, SVarg_GET_MAGIC);
}

bool Tarn_sv_2bool_flags(SV *sv, I32 flags)
{
    if ((flags & SVarg_GET_MAGIC) && SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (!SvOK(sv))
        return false;
    if (SvROK(sv)) {
        SV *const tmpsv = S_amagic_unary(sv, AMG_bool);
        /* The overload's answer is judged by the public flags first, as any value is. */
        if (tmpsv)
            return Tarn_sv_true(tmpsv);
        return true;
    }
    if (SvPOKp(sv))
        return S_pv_true(sv);
    if (SvIOKp(sv))
        return SvIVX(sv) != 0;
    if (SvNOKp(sv))
        return SvNVX(sv) != 0.0;
    return isGV_with_GP(sv);
}

bool Tarn_sv_true(SV *sv)
{
    if (!sv)
        return false;
    if (SvPOK(sv))
        return S_pv_true(sv);
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    return Tarn_sv_2bool(sv);
}

I32 Tarn_looks_like_number(SV *sv)
{
    const char *sbegin;
    STRLEN len;
    if (SvPOK(sv)) {
        sbegin = SvPVX_const(sv);
        len = SvCUR(sv);
    } else if (SvPOKp(sv)) {
        sbegin = Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC | SVarg_CONST_RESULT);
    } else {
        return (I32)(SvFLAGS(sv) & (SVf_NOK | SVp_NOK | SVf_IOK | SVp_IOK));
    }
    return Tarn_grok_number(sbegin, len, nullptr);
}

/* ---- Increment and decrement. ---- */

/* What both steps do first. Returns true when an overloaded "++" or "--" has done the work. */
static bool S_step_prepare(SV *sv, I32 slot)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (!SvTHINKFIRST(sv))
        return false;
    if (SvIsCOW_shared_hash(sv))
        Tarn_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv) && TL_curcop != &TL_compiling)
        Tarn_croak("%s", TL_no_modify);
    if (SvROK(sv)) {
        if (SvAMAGIC(sv) && Tarn_amagic_call(sv, &TL_sv_undef, slot, AMG_UNARY_CALL))
            return true;
        const IV addr = (IV)(uintptr_t)SvRV(sv);
        Tarn_sv_unref_flags(sv, 0);
        Tarn_sv_setiv(sv, addr);
    }
    return false;
}

/* The value is an integer for stepping: publicly, or privately without a float beside it. */
static inline bool S_steps_as_integer(U32 flags)
{
    return (flags & SVf_IOK) || (flags & (SVp_IOK | SVp_NOK)) == SVp_IOK;
}

/* A value without a string, or (for increment) with an empty one, becomes the integer i. */
static void S_step_from_nothing(SV *sv, IV i)
{
    const svtype t = SvTYPE(sv);
    if (t < SVt_PVIV)
        Tarn_sv_upgrade(sv, t > SVt_IV ? SVt_PVIV : SVt_IV);
    S_iok_only(sv);
    SvIV_set(sv, i);
}

/* A string that is a number but not an infinity is tried as an integer first, silently, so that
   "1e3" steps to the integer 1001. True when it became a public integer. */
static bool S_pv_steps_as_integer(SV *sv)
{
    const int numtype = Tarn_grok_number(SvPVX_const(sv), SvCUR(sv), nullptr);
    if (!numtype || (numtype & NUMf_INF))
        return false;
    (void)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
    return SvIOK(sv) != 0;
}

static void S_inc_integer(SV *sv)
{
    if (SvIsUV(sv)) {
        if (SvUVX(sv) == UV_MAX) {
            Tarn_sv_setnv(sv, NV_2_64);
        } else {
            S_iok_only_uv(sv);
            SvUV_set(sv, SvUVX(sv) + 1);
        }
    } else if (SvIVX(sv) == IV_MAX) {
        Tarn_sv_setuv(sv, (UV)IV_MAX + 1);
    } else {
        S_iok_only(sv);
        SvIV_set(sv, SvIVX(sv) + 1);
    }
}

/* Letters and digits count up in place: "az" to "ba", "a9" to "b0", "zz" to "aaa". */
static void S_magic_inc(SV *sv)
{
    char *const start = SvPVX(sv);
    char *d = SvEND(sv) - 1;
    while (d >= start) {
        if (isDIGIT(*d)) {
            if (++*d <= '9')
                return;
            *(d--) = '0';
        } else {
            ++*d;
            if (isALPHA(*d))
                return;
            *(d--) -= 'z' - 'a' + 1;
        }
    }
    /* The carry went past the first byte: the string grows by one at the front. */
    Tarn_sv_grow(sv, SvCUR(sv) + 2);
    SvCUR_set(sv, SvCUR(sv) + 1);
    char *const pv = SvPVX(sv);
    memmove(pv + 1, pv, SvCUR(sv));
    pv[0] = isDIGIT(pv[1]) ? '1' : pv[1];
}

void Tarn_sv_inc(SV *sv)
{
    if (!sv)
        return;
    if (S_step_prepare(sv, AMG_inc))
        return;

    U32 flags = SvFLAGS(sv);
    if ((flags & (SVp_NOK | SVp_IOK)) == SVp_NOK) {
        /* A float not yet tried as an integer: an exact integral float steps as an integer. */
        (void)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
        flags = SvFLAGS(sv);
    }
    if (S_steps_as_integer(flags)) {
        S_inc_integer(sv);
        return;
    }
    if (flags & SVp_NOK) {
        const NV was = SvNVX(sv);
        if (was >= NV_EXACT_LIMIT && Tarn_ckwarn(WARN_PRECISION))
            Tarn_warner(WARN_PRECISION, "Lost precision when incrementing %f by 1", was);
        S_nok_only(sv);
        SvNV_set(sv, was + 1.0);
        return;
    }
    if (!(flags & SVp_POK) || !*SvPVX_const(sv)) {
        S_step_from_nothing(sv, 1);
        return;
    }

    const char *d = SvPVX_const(sv);
    while (isALPHA(*d))
        d++;
    while (isDIGIT(*d))
        d++;
    if (d < SvEND(sv)) {
        if (S_pv_steps_as_integer(sv)) {
            S_inc_integer(sv);
            return;
        }
        Tarn_sv_setnv(sv, Tarn_my_atof(SvPVX_const(sv)) + 1.0);
        return;
    }
    S_magic_inc(sv);
}

static void S_dec_float(SV *sv)
{
    const NV was = SvNVX(sv);
    if (was <= -NV_EXACT_LIMIT && Tarn_ckwarn(WARN_PRECISION))
        Tarn_warner(WARN_PRECISION, "Lost precision when decrementing %f by 1", was);
    S_nok_only(sv);
    SvNV_set(sv, was - 1.0);
}

static void S_dec_integer(SV *sv)
{
    if (SvIsUV(sv)) {
        if (SvUVX(sv) == 0) {
            S_iok_only(sv);
            SvIV_set(sv, -1);
        } else {
            S_iok_only_uv(sv);
            SvUV_set(sv, SvUVX(sv) - 1);
        }
    } else if (SvIVX(sv) == IV_MIN) {
        Tarn_sv_setnv(sv, (NV)IV_MIN);
        S_dec_float(sv);
    } else {
        S_iok_only(sv);
        SvIV_set(sv, SvIVX(sv) - 1);
    }
}

void Tarn_sv_dec(SV *sv)
{
    if (!sv)
        return;
    if (S_step_prepare(sv, AMG_dec))
        return;

    const U32 flags = SvFLAGS(sv);
    if (S_steps_as_integer(flags)) {
        S_dec_integer(sv);
        return;
    }
    if (flags & SVp_NOK) {
        S_dec_float(sv);
        return;
    }
    if (!(flags & SVp_POK)) {
        S_step_from_nothing(sv, -1);
        return;
    }
    if (S_pv_steps_as_integer(sv)) {
        S_dec_integer(sv);
        return;
    }
    Tarn_sv_setnv(sv, Tarn_my_atof(SvPVX_const(sv)) - 1.0);
}
