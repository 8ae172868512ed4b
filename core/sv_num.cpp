// sv_num.cpp: numeric conversions of values, increment and decrement.
// minimal: the setters and plain conversions the foundation needs; the whole of it replaces this.
#include <math.h>

#include "tarn.h"

static void S_make_writable(SV *sv)
{
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, 0);
}

void Tarn_sv_setiv(SV *sv, IV num)
{
    S_make_writable(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        Tarn_sv_upgrade(sv, SVt_IV);
        break;
    case SVt_NV:
        Tarn_sv_upgrade(sv, SVt_PVNV);
        break;
    case SVt_PV:
        Tarn_sv_upgrade(sv, SVt_PVIV);
        break;
    default:
        break;
    }
    SvOK_off(sv);
    SvIV_set(sv, num);
    SvIOK_on(sv);
}

void Tarn_sv_setuv(SV *sv, UV num)
{
    Tarn_sv_setiv(sv, (IV)num);
    if (num > (UV)IV_MAX)
        SvIsUV_on(sv);
}

void Tarn_sv_setnv(SV *sv, NV num)
{
    S_make_writable(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        Tarn_sv_upgrade(sv, SVt_NV);
        break;
    case SVt_IV:
    case SVt_PV:
    case SVt_PVIV:
        Tarn_sv_upgrade(sv, SVt_PVNV);
        break;
    default:
        break;
    }
    SvOK_off(sv);
    SvNV_set(sv, num);
    SvNOK_on(sv);
}

static IV S_nv_to_iv(NV nv)
{
    if (nv != nv)
        return 0;
    if (nv >= 9223372036854775808.0)
        return IV_MAX;
    if (nv < -9223372036854775808.0)
        return IV_MIN;
    return (IV)nv;
}

IV Tarn_sv_2iv_flags(SV *sv, I32 flags)
{
    TARN_UNUSED(flags);
    if (SvIOKp(sv))
        return SvIVX(sv);
    if (SvNOKp(sv))
        return S_nv_to_iv(SvNVX(sv));
    if (SvPOKp(sv))
        return (IV)strtoll(SvPVX(sv), nullptr, 10);
    if (SvROK(sv))
        return (IV)(UV)SvRV(sv);
    return 0;
}

UV Tarn_sv_2uv_flags(SV *sv, I32 flags)
{
    if (SvIOKp(sv))
        return SvUVX(sv);
    if (SvNOKp(sv)) {
        NV nv = SvNVX(sv);
        if (nv != nv || nv <= 0)
            return nv < 0 ? (UV)S_nv_to_iv(nv) : 0;
        return nv >= 18446744073709551616.0 ? UV_MAX : (UV)nv;
    }
    if (SvPOKp(sv))
        return (UV)strtoull(SvPVX(sv), nullptr, 10);
    return (UV)Tarn_sv_2iv_flags(sv, flags);
}

NV Tarn_sv_2nv(SV *sv)
{
    if (SvNOKp(sv))
        return SvNVX(sv);
    if (SvIOKp(sv))
        return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
    if (SvPOKp(sv))
        return strtod(SvPVX(sv), nullptr);
    if (SvROK(sv))
        return (NV)(UV)SvRV(sv);
    return 0.0;
}
