// attributes.cpp: binds the built-in attributes of subs ("lvalue", "method") and variables ("shared"), the
// report of a sub's built-in attributes, the guess of the package a referent belongs to, and its type name.
#include "tarn/ext.h"
// Three of the four functions take a reference and read its referent; the fourth changes it.
// Modifying sets or clears flag bits on a sub, or passes any other referent to the core's share
// hook, and hands back the names it did not know. Fetching turns the same two flag bits back into
// names. The package guess and the type name are written to the op's target, which is then the
// return value.
#define TARN_XS_VERSION "0.12"

/* Applies each recognised attribute to the referent at once and writes the others, as given, to the result
   slots; returns how many were not recognised. */
static int modify_SV_attributes(SV *sv, SV **retlist, SV **attrlist, int numattrs)
{
    int nret = 0;
    for (; numattrs && *attrlist; attrlist++, numattrs--) {
        STRLEN len;
        const char *name = SvPV(*attrlist, len);
        // A leading minus asks for removal: "-lvalue" has length 7 and is compared as "lvalue"
        // with length 6. Only the local pointer moves, so an unknown name is handed back with its
        // minus.
        const bool negated = *name == '-';
        if (negated) {
            name++;
            len--;
        }
        if (SvTYPE(sv) == SVt_PVCV) {
            if (len == 6) {
                U32 flag = 0;
                // The fourth letter tells the two names apart before the full comparison.
                if (name[3] == 'l' && memEQ(name, "lvalue", 6))
                    flag = CVf_LVALUE;
                else if (name[3] == 'h' && memEQ(name, "method", 6))
                    flag = CVf_METHOD;
                if (flag) {
                    if (negated)
                        CvFLAGS((CV *)sv) &= ~flag;
                    else
                        CvFLAGS((CV *)sv) |= flag;
                    continue;
                }
            }
        } else if (len == 6 && memEQ(name, "shared", 6)) {
            if (negated)
                Tarn_croak("A variable may not be unshared");
            TL_sharehook(sv);
            continue;
        }
        *retlist++ = *attrlist;
        nret++;
    }
    return nret;
}

TARN_XS(XS_attributes__modify_attrs)
{
    if (items < 1 || !SvROK(ST(0)))
        Tarn_croak_xs_usage(cv, "@attributes");
    SV *const rv = ST(0);
    if (items == 1)
        XSRETURN(0);
    // Results are written from ST(0) while names are read from ST(1), so the write position stays
    // at least one slot behind and overwrites no unread attribute.
    XSRETURN(modify_SV_attributes(SvRV(rv), &ST(0), &ST(1), items - 1));
}

TARN_XS(XS_attributes__fetch_attrs)
{
    if (items != 1 || !SvROK(ST(0)))
        Tarn_croak_xs_usage(cv, "$reference");
    SV *const sv = SvRV(ST(0));
    // The arguments are dropped so that the names take their place; sv was read from ST(0) before
    // this.
    SP -= items;
    if (SvTYPE(sv) == SVt_PVCV) {
        const U32 flags = CvFLAGS((CV *)sv);
        if (flags & CVf_LVALUE)
            mXPUSHs(newSVpvs("lvalue"));
        if (flags & CVf_METHOD)
            mXPUSHs(newSVpvs("method"));
    }
    PUTBACK;
}

TARN_XS(XS_attributes__guess_stash)
{
    if (items != 1 || !SvROK(ST(0)))
        Tarn_croak_xs_usage(cv, "$reference");
    dXSTARG;
    SV *const sv = SvRV(ST(0));
    HV *stash = nullptr;
    // Blessing is tested first, so a blessed sub gives its class and not the package it was
    // defined in.
    if (SvOBJECT(sv)) {
        stash = SvSTASH(sv);
    } else if (SvTYPE(sv) == SVt_PVCV) {
        GV *const gv = CvGV((CV *)sv);
        // The package of the sub's glob is preferred; CvSTASH serves a sub with no usable glob.
        stash = gv && isGV_with_GP(gv) && GvSTASH(gv) ? GvSTASH(gv) : CvSTASH((CV *)sv);
    } else if (isGV_with_GP(sv)) {
        GV *const gv = GvEGV((GV *)sv) ? GvEGV((GV *)sv) : (GV *)sv;
        stash = GvSTASH(gv);
    }
    const char *const name = stash ? HvNAME_get(stash) : nullptr;
    if (name)
        Tarn_sv_setpvn(targ, name, HvNAMELEN_get(stash));
    else
        Tarn_sv_setsv(targ, &TL_sv_undef);
    if (SvSMAGICAL(targ))
        (void)Tarn_mg_set(targ);
    XSRETURN_SV(targ);
}

TARN_XS(XS_attributes_reftype)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "$reference");
    SV *const rv = ST(0);
    // Get magic must run before the SvROK test, because a tied scalar may hold its reference only
    // after the fetch.
    if (SvGMAGICAL(rv))
        (void)Tarn_mg_get(rv);
    if (!SvROK(rv))
        Tarn_croak_xs_usage(cv, "$reference");
    dXSTARG;
    Tarn_sv_setpv(targ, Tarn_sv_reftype(SvRV(rv), 0));
    if (SvSMAGICAL(targ))
        (void)Tarn_mg_set(targ);
    XSRETURN_SV(targ);
}

static const struct tarn_xs_entry S_subs[] = {
    {"attributes::_modify_attrs", XS_attributes__modify_attrs, nullptr, 0},
    {"attributes::_fetch_attrs", XS_attributes__fetch_attrs, "$", 0},
    {"attributes::_guess_stash", XS_attributes__guess_stash, "$", 0},
    {"attributes::reftype", XS_attributes_reftype, "$", 0},
};

TARN_BOOT(attributes)
{
    TARN_XS_REGISTER(S_subs, "attributes");
    TARN_BOOT_DONE;
}
