// constant.cpp: the constant machinery of the extension modules: proxy constants put straight into a
// package's stash, the shared hash of the names a platform lacks, and the `constant` subs of both forms.
#include "tarn.h"

static const char S_missing_name[] = "ExtUtils::Constant::ProxySubs::Missing";

/* A stash slot is taken when it holds a glob or any defined value: the flags of a bound value count as its
   own. */
static bool S_slot_in_use(const SV *slot)
{
    if (SvTYPE(slot) == SVt_PVGV)
        return true;
    const SV *const test = (SvTYPE(slot) == SVt_BIND && SvRV(slot)) ? SvRV(slot) : slot;
    return (SvFLAGS(test) & (SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK)) != 0;
}

static SV *S_stash_slot(HV *stash, const char *package, const char *name, I32 len)
{
    SV **const slot = (SV **)Tarn_hv_common_key_len(stash, name, len, HVACT_LVALUE | HVACT_SLOT, nullptr, 0);
    if (!slot)
        Tarn_croak("Couldn't add key '%s' to %%%s::", name, package);
    return *slot;
}

void Tarn_constant_add_symbol(HV *stash, const char *package, const char *name, I32 len, SV *value)
{
    SV *const slot = S_stash_slot(stash, package, name, len);
    if (S_slot_in_use(slot)) {
        (void)Tarn_newCONSTSUB(stash, name, value);
        return;
    }
    S_sv_make_ref(slot, value);
    SvREADONLY_on(value);
}

HV *Tarn_constant_missing_hash(const char *package)
{
    HV *const all = Tarn_get_hv(S_missing_name, GVarg_ADDMULTI);
    SV **const slot = (SV **)Tarn_hv_common_key_len(all, package, (I32)strlen(package), HVACT_LVALUE | HVACT_SLOT,
                                                     nullptr, 0);
    if (!slot)
        return nullptr;
    SV *const sv = *slot;
    /* A script may have put anything there; only a hash is used as one. */
    if (SvROK(sv))
        return SvTYPE(SvRV(sv)) == SVt_PVHV ? (HV *)SvRV(sv) : nullptr;
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    S_sv_make_ref(sv, (SV *)hv);
    return hv;
}

/* A missing name becomes a declared sub without a body: an empty string in a free slot (empty prototype),
   and a stripped constant sub over whatever else is there. */
static void S_declare_missing(HV *stash, HV *missing, const char *package, const char *name, I32 len)
{
    SV *const slot = S_stash_slot(stash, package, name, len);
    if (!S_slot_in_use(slot)) {
        Tarn_sv_setpvn(slot, "", 0);
    } else if (!(SvTYPE(slot) != SVt_PVGV && SvPOK(slot) && SvCUR(slot) == 0)) {
        CV *const cv = Tarn_newCONSTSUB(stash, name, &TL_sv_yes);
        SvREFCNT_dec(CvXSUBANY(cv).xcv_const_sv);
        CvFLAGS(cv) &= ~(U16)CVf_CONST;
        CvXSUB(cv) = nullptr;
        CvXSUBANY(cv).xcv_xsubany = nullptr;
    }
    if (!Tarn_hv_common_key_len(missing, name, len, HVACT_STORE, &TL_sv_yes, 0))
        Tarn_croak("Couldn't add key '%s' to missing_hash", name);
}

HV *Tarn_constant_install(const struct tarn_constant_tables *tables)
{
    const char *const package = tables->package;
    HV *const stash = Tarn_gv_stashpv(package, GVarg_ADD);
    HV *const missing = Tarn_constant_missing_hash(package);

    if (tables->ivs)
        for (const struct tarn_constant_iv *row = tables->ivs; row->name; row++)
            Tarn_constant_add_symbol(stash, package, row->name, row->len, Tarn_newSViv(row->value));
    if (tables->nvs)
        for (const struct tarn_constant_nv *row = tables->nvs; row->name; row++)
            Tarn_constant_add_symbol(stash, package, row->name, row->len, Tarn_newSVnv(row->value));
    if (tables->uvs)
        for (const struct tarn_constant_uv *row = tables->uvs; row->name; row++)
            Tarn_constant_add_symbol(stash, package, row->name, row->len, Tarn_newSVuv(row->value));
    if (tables->pvs)
        for (const struct tarn_constant_pv *row = tables->pvs; row->name; row++)
            Tarn_constant_add_symbol(stash, package, row->name, row->len, Tarn_newSVpv(row->value, 0));
    if (tables->yes)
        for (const struct tarn_constant_name *row = tables->yes; row->name; row++)
            Tarn_constant_add_symbol(stash, package, row->name, row->len, &TL_sv_yes);
    if (tables->missing)
        for (const struct tarn_constant_name *row = tables->missing; row->name; row++)
            S_declare_missing(stash, missing, package, row->name, row->len);

    TL_sub_generation++;
    return stash;
}

void Tarn_constant_proxy_xs(CV *cv, I32 ax, I32 items, const char *package)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = ST(0);
    STRLEN len;
    const char *const s = SvPV(sv, len);
    HV *const missing = Tarn_constant_missing_hash(package);
    /* A name too long for a key is no key of the hash. */
    const bool is_missing =
        len <= (STRLEN)I32_MAX
        && Tarn_hv_common_key_len(missing, s, SvUTF8(sv) ? -(I32)len : (I32)len, HVACT_EXISTS, nullptr, 0);
    ST(0) = Tarn_sv_2mortal(is_missing ? Tarn_newSVpvf("Your vendor has not defined %s macro %-p, used", package, sv)
                                       : Tarn_newSVpvf("%-p is not a valid %s macro", sv, package));
    XSRETURN(1);
}

void Tarn_constant_switch_xs(CV *cv, I32 ax, I32 items, const char *package, tarn_constant_lookup lookup)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const targ = Tarn_xs_target();
    STRLEN len;
    const char *const s = SvPV(ST(0), len);
    IV iv = 0;
    const int type = lookup(s, len, &iv);
    switch (type) {
    case LOOKUP_NOT_FOUND:
        ST(0) = Tarn_sv_2mortal(Tarn_newSVpvf("%s is not a valid %s macro", s, package));
        break;
    case LOOKUP_NOT_DEFINED:
        ST(0) = Tarn_sv_2mortal(Tarn_newSVpvf("Your vendor has not defined %s macro %s, used", package, s));
        break;
    case LOOKUP_INTEGER: {
        SV **sp = TL_stack_sp;
        EXTEND(sp, 1);
        ST(0) = &TL_sv_undef;
        Tarn_sv_setiv_mg(targ, iv);
        ST(1) = targ;
        XSRETURN(2);
    }
    default:
        ST(0) = Tarn_sv_2mortal(
            Tarn_newSVpvf("Unexpected return type %d while processing %s macro %s, used", type, package, s));
        break;
    }
    XSRETURN(1);
}
