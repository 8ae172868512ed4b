// sv_compat.cpp: the older value entry points: conversions, string access and editing with their old fixed
// flags, and the accessors that read a valid slot directly.
#include "tarn.h"

// Each function here forwards to a more general one with its flags fixed, so behaviour is decided
// in the callee. The plain entry points mostly ask for get-magic, and those ending in _mg add
// set-magic. The later accessors test whether the wanted slot is marked valid, return it directly
// if so, and convert otherwise. The byte and UTF-8 accessors change the value's encoding first and
// then read through those accessors.
IV Tarn_sv_2iv(SV *sv)
{
    return Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

UV Tarn_sv_2uv(SV *sv)
{
    return Tarn_sv_2uv_flags(sv, SVarg_GET_MAGIC);
}

char *Tarn_sv_2pv(SV *sv, STRLEN *lp)
{
    return Tarn_sv_2pv_flags(sv, lp, SVarg_GET_MAGIC);
}

char *Tarn_sv_2pv_nolen(SV *sv)
{
    return Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC);
}

char *Tarn_sv_2pvbyte_nolen(SV *sv)
{
    return Tarn_sv_2pvbyte(sv, nullptr);
}

char *Tarn_sv_2pvutf8_nolen(SV *sv)
{
    return Tarn_sv_2pvutf8(sv, nullptr);
}

char *Tarn_sv_pvn_force(SV *sv, STRLEN *lp)
{
    return Tarn_sv_pvn_force_flags(sv, lp, SVarg_GET_MAGIC);
}

STRLEN Tarn_sv_utf8_upgrade(SV *sv)
{
    return Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
}

// No flags are passed, so none of the optional behaviour of the flagged call is requested.
void Tarn_sv_force_normal(SV *sv)
{
    Tarn_sv_force_normal_flags(sv, 0);
}

void Tarn_sv_setsv(SV *dsv, SV *ssv)
{
    Tarn_sv_setsv_flags(dsv, ssv, SVarg_GET_MAGIC);
}

void Tarn_sv_catsv(SV *dsv, SV *ssv)
{
    Tarn_sv_catsv_flags(dsv, ssv, SVarg_GET_MAGIC);
}

// Both kinds of magic are requested in one call, so the caller has no separate step to make after
// the append.
void Tarn_sv_catpvn_mg(SV *dsv, const char *sstr, STRLEN len)
{
    Tarn_sv_catpvn_flags(dsv, sstr, len, SVarg_GET_MAGIC | SVarg_SET_MAGIC);
}

void Tarn_sv_catsv_mg(SV *dsv, SV *ssv)
{
    Tarn_sv_catsv_flags(dsv, ssv, SVarg_GET_MAGIC | SVarg_SET_MAGIC);
}

void Tarn_sv_insert(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen)
{
    Tarn_sv_insert_flags(bigstr, offset, len, little, littlelen, SVarg_GET_MAGIC);
}

void Tarn_sv_usepvn(SV *sv, char *ptr, STRLEN len)
{
    Tarn_sv_usepvn_flags(sv, ptr, len, 0);
}

void Tarn_sv_usepvn_mg(SV *sv, char *ptr, STRLEN len)
{
    Tarn_sv_usepvn_flags(sv, ptr, len, SVarg_SET_MAGIC);
}

void Tarn_sv_unref(SV *sv)
{
    Tarn_sv_unref_flags(sv, 0);
}

void Tarn_sv_taint(SV *sv)
{
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
}

// A set IOK flag means the slot is current and is returned without passing through the conversion,
// which is where get-magic is requested.
IV Tarn_sv_iv(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

UV Tarn_sv_uv(SV *sv)
{
    return SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, SVarg_GET_MAGIC);
}

NV Tarn_sv_nv(SV *sv)
{
    return SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv);
}

char *Tarn_sv_pv(SV *sv)
{
    return SvPOK(sv) ? SvPVX(sv) : Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC);
}

/* The string and its length: the buffer when the string is valid, else a conversion with these flags. */
static char *S_pvn(SV *sv, STRLEN *lp, I32 flags)
{
    // On this path the flags argument has no effect, and lp is written unconditionally, so it must
    // not be null.
    if (SvPOK(sv)) {
        *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Tarn_sv_2pv_flags(sv, lp, flags);
}

char *Tarn_sv_pvn(SV *sv, STRLEN *lp)
{
    return S_pvn(sv, lp, SVarg_GET_MAGIC);
}

// Differs from Tarn_sv_pvn only when a conversion is needed: that conversion is then not asked for
// get-magic.
char *Tarn_sv_pvn_nomg(SV *sv, STRLEN *lp)
{
    return S_pvn(sv, lp, 0);
}

char *Tarn_sv_pvbyte(SV *sv)
{
    // The downgrade must come first, because Tarn_sv_pv returns the buffer as it stands when the
    // string is valid.
    Tarn_sv_utf8_downgrade(sv, false);
    return Tarn_sv_pv(sv);
}

char *Tarn_sv_pvbyten(SV *sv, STRLEN *lp)
{
    Tarn_sv_utf8_downgrade(sv, false);
    return Tarn_sv_pvn(sv, lp);
}

char *Tarn_sv_pvutf8(SV *sv)
{
    // Get-magic is requested with the upgrade, before the read that may return the buffer
    // directly.
    Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
    return Tarn_sv_pv(sv);
}

char *Tarn_sv_pvutf8n(SV *sv, STRLEN *lp)
{
    Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
    return Tarn_sv_pvn(sv, lp);
}

/* Values are never shared between threads here: there is nothing to lock. */
void Tarn_sv_nolocking(SV *sv)
{
    TARN_UNUSED(sv);
}

void Tarn_sv_nounlocking(SV *sv)
{
    TARN_UNUSED(sv);
}
