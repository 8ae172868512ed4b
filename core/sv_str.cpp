// sv_str.cpp: string conversions and forcing, assignment and string buffers, editing in place.
// minimal: the setters and plain conversions the foundation needs; the whole of it replaces this.
#include "tarn.h"

void Tarn_sv_force_normal_flags(SV *sv, U32 flags)
{
    TARN_UNUSED(flags);
    if (SvREADONLY(sv)) {
        if (SvIsCOW_shared_hash(sv)) {
            const char *pvx = SvPVX_const(sv);
            const STRLEN len = SvCUR(sv);
            HEK *hek = SvSHARED_HEK_FROM_PV(SvPVX(sv));
            SvFLAGS(sv) &= ~(U32)(SVf_FAKE | SVf_READONLY);
            SvPV_set(sv, nullptr);
            SvLEN_set(sv, 0);
            Tarn_sv_grow(sv, len + 1);
            memcpy(SvPVX(sv), pvx, len);
            SvPVX(sv)[len] = '\0';
            Tarn_unshare_hek(hek);
        } else if (TL_curcop != &TL_compiling) {
            Tarn_croak("%s", "Modification of a read-only value attempted");
        }
    }
    if (SvROK(sv))
        Tarn_sv_unref_flags(sv, flags);
}

void Tarn_sv_setpvn(SV *sv, const char *ptr, STRLEN len)
{
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, 0);
    if (!ptr) {
        SvOK_off(sv);
        return;
    }
    if (SvTYPE(sv) < SVt_PV)
        Tarn_sv_upgrade(sv, SVt_PV);
    char *dptr = SvGROW(sv, len + 1);
    memmove(dptr, ptr, len);
    dptr[len] = '\0';
    SvCUR_set(sv, len);
    SvOK_off(sv);
    SvPOK_on(sv);
}

void Tarn_sv_setpv(SV *sv, const char *ptr)
{
    Tarn_sv_setpvn(sv, ptr, ptr ? strlen(ptr) : 0);
}

void Tarn_sv_catpvn_flags(SV *dsv, const char *sstr, STRLEN len, I32 flags)
{
    TARN_UNUSED(flags);
    STRLEN dlen;
    if (!SvPOK(dsv)) {
        if (SvOK(dsv))
            (void)Tarn_sv_2pv_flags(dsv, &dlen, 0);
        else
            Tarn_sv_setpvn(dsv, "", 0);
    }
    if (SvTHINKFIRST(dsv))
        Tarn_sv_force_normal_flags(dsv, 0);
    dlen = SvCUR(dsv);
    const char *const base = SvPVX(dsv);
    char *dptr = SvGROW(dsv, dlen + len + 1);
    if (sstr >= base && sstr < base + dlen)
        sstr = dptr + (sstr - base);
    memmove(dptr + dlen, sstr, len);
    SvCUR_set(dsv, dlen + len);
    dptr[dlen + len] = '\0';
    SvFLAGS(dsv) &= ~(U32)(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
    SvPOK_on(dsv);
}

void Tarn_sv_catpvn(SV *dsv, const char *sstr, STRLEN len)
{
    Tarn_sv_catpvn_flags(dsv, sstr, len, SVarg_GET_MAGIC);
}

void Tarn_sv_catpv(SV *dsv, const char *sstr)
{
    if (sstr)
        Tarn_sv_catpvn(dsv, sstr, strlen(sstr));
}

void Tarn_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags)
{
    TARN_UNUSED(flags);
    if (dsv == ssv)
        return;
    if (!ssv)
        ssv = &TL_sv_undef;
    const U32 sflags = SvFLAGS(ssv);
    if (SvTYPE(ssv) >= SVt_PVAV || isGV_with_GP(ssv))
        Tarn_not_yet("assignment of containers and globs");
    if (sflags & SVf_ROK) {
        if (SvTHINKFIRST(dsv))
            Tarn_sv_force_normal_flags(dsv, 0);
        SV *target = SvREFCNT_inc(SvRV(ssv));
        if (SvTYPE(dsv) < SVt_IV)
            Tarn_sv_upgrade(dsv, SVt_IV);
        SvOK_off(dsv);
        SvRV_set(dsv, target);
        SvROK_on(dsv);
        return;
    }
    if (sflags & SVp_POK) {
        Tarn_sv_setpvn(dsv, SvPVX_const(ssv), SvCUR(ssv));
        if (sflags & SVf_UTF8)
            SvUTF8_on(dsv);
    } else if (!(sflags & (SVp_IOK | SVp_NOK))) {
        if (SvTHINKFIRST(dsv))
            Tarn_sv_force_normal_flags(dsv, 0);
        if (SvTYPE(dsv) >= SVt_PV && SvPVX(dsv))
            SvOK_off(dsv);
        else
            SvOK_off(dsv);
        return;
    }
    if (sflags & SVp_IOK) {
        if (!(sflags & SVp_POK))
            Tarn_sv_setiv(dsv, SvIVX(ssv));
        else {
            SvUPGRADE(dsv, SVt_PVIV);
            SvIV_set(dsv, SvIVX(ssv));
        }
        SvFLAGS(dsv) |= sflags & (SVf_IOK | SVp_IOK | SVf_IVisUV);
    }
    if (sflags & SVp_NOK) {
        if (!(sflags & (SVp_POK | SVp_IOK)))
            Tarn_sv_setnv(dsv, SvNVX(ssv));
        else {
            SvUPGRADE(dsv, SVt_PVNV);
            SvNV_set(dsv, SvNVX(ssv));
        }
        SvFLAGS(dsv) |= sflags & (SVf_NOK | SVp_NOK);
    }
}

char *Tarn_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags)
{
    TARN_UNUSED(flags);
    char buf[64];
    STRLEN len;
    if (SvPOKp(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    if (SvROK(sv)) {
        SV *tmp = Tarn_sv_newmortal();
        Tarn_sv_setpvf(tmp, "%s(0x%lx)", Tarn_sv_reftype(SvRV(sv), 0), (unsigned long)(UV)SvRV(sv));
        if (lp)
            *lp = SvCUR(tmp);
        return SvPVX(tmp);
    }
    if (SvIOKp(sv)) {
        len = (STRLEN)(SvIsUV(sv) ? snprintf(buf, sizeof buf, "%llu", (unsigned long long)SvUVX(sv))
                                  : snprintf(buf, sizeof buf, "%lld", (long long)SvIVX(sv)));
        SvUPGRADE(sv, SVt_PVIV);
    } else if (SvNOKp(sv)) {
        len = (STRLEN)snprintf(buf, sizeof buf, "%.15g", SvNVX(sv));
        SvUPGRADE(sv, SVt_PVNV);
    } else {
        if (lp)
            *lp = 0;
        return (char *)"";
    }
    char *s = SvGROW(sv, len + 1);
    memcpy(s, buf, len + 1);
    SvCUR_set(sv, len);
    SvPOK_on(sv);
    if (lp)
        *lp = len;
    return s;
}
