// universal.cpp: the core packages: UNIVERSAL's methods and the class tests behind them, the version class,
// and the native subs of utf8, Internals, TarnIO, matchkit and the named-capture tie class.
#include "tarn.h"

/* ======== Class tests. ======== */

/* A class's isa cache: every name of its linearised ancestry, its own name and UNIVERSAL. The depth-first
   linearisation leaves it behind; another algorithm may not, and then it is made here. */
static HV *S_isa_cache(HV *stash)
{
    struct linorder_meta *const meta = HvLINORDERMETA(stash);
    if (meta->isa)
        return meta->isa;
    AV *const linear = Tarn_linorder_get_linear_isa(stash);
    if (meta->isa)
        return meta->isa;
    HV *const isa = (HV *)Tarn_newSV_type(SVt_PVHV);
    for (SSize_t i = 0; i <= AvFILLp(linear); i++)
        (void)Tarn_hv_common(isa, AvARRAY(linear)[i], nullptr, 0, 0, HVACT_STORE, &TL_sv_undef, 0);
    (void)Tarn_hv_common_key_len(isa, HvNAME_get(stash), HvNAMELEN_get(stash), HVACT_STORE, &TL_sv_undef, 0);
    (void)Tarn_hv_common_key_len(isa, "UNIVERSAL", 9, HVACT_STORE, &TL_sv_undef, 0);
    SvREADONLY_on(isa);
    meta->isa = isa;
    return isa;
}

/* Whether the class has the name among its ancestors, itself or UNIVERSAL; a name spelled differently
   (main::Foo for Foo) counts through the canonical name of the stash it denotes. */
static bool S_isa_lookup(HV *stash, const char *name)
{
    HV *const isa = S_isa_cache(stash);
    const I32 len = (I32)strlen(name);
    if (Tarn_hv_common_key_len(isa, name, len, HVACT_EXISTS, nullptr, 0))
        return true;
    HV *const named = Tarn_gv_stashpvn(name, (U32)len, 0);
    if (!named || !HvNAME_get(named))
        return false;
    return Tarn_hv_common_key_len(isa, HvNAME_get(named), HvNAMELEN_get(named), HVACT_EXISTS, nullptr, 0) != nullptr;
}

bool Tarn_sv_derived_from(SV *sv, const char *name)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    HV *stash = nullptr;
    if (SvROK(sv)) {
        SV *const referent = SvRV(sv);
        const char *const type = Tarn_sv_reftype(referent, 0);
        if (type && strEQ(name, type))
            return true;
        if (SvOBJECT(referent))
            stash = SvSTASH(referent);
    } else {
        stash = Tarn_gv_stashsv(sv, 0);
    }
    return stash && S_isa_lookup(stash, name);
}

/* A reference or a non-empty string: the invocants that name a class. A magical value's private string
   counts, since its get-magic has just run. */
static bool S_names_class(SV *sv)
{
    return SvOK(sv) && (SvROK(sv) || (SvPOK(sv) && SvCUR(sv)) || (SvGMAGICAL(sv) && SvPOKp(sv) && SvCUR(sv)));
}

bool Tarn_sv_does(SV *sv, const char *name)
{
    bool does = false;
    ENTER;
    SAVETMPS;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (S_names_class(sv)) {
        const char *const classname =
            (SvROK(sv) && SvOBJECT(SvRV(sv))) ? HvNAME_get(SvSTASH(SvRV(sv))) : SvPV_nolen(sv);
        if (classname && strEQ(name, classname)) {
            does = true;
        } else {
            dSP;
            PUSHMARK(sp);
            XPUSHs(sv);
            XPUSHs(Tarn_sv_2mortal(Tarn_newSVpv(name, 0)));
            PUTBACK;
            /* The method-call code names the method DOES in its messages. */
            SV *const methodname = Tarn_sv_2mortal(Tarn_newSVpvn("isa", 3));
            SvFLAGS(methodname) |= SVp_SCREAM;
            (void)Tarn_call_sv(methodname, G_SCALAR | G_METHOD);
            SPAGAIN;
            does = SvTRUE(TOPs);
            (void)POPs;
            PUTBACK;
        }
    }
    FREETMPS;
    LEAVE;
    return does;
}

/* ======== UNIVERSAL. ======== */

TARN_XS(XS_UNIVERSAL_isa)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "reference, kind");
    SV *const sv = ST(0);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (!S_names_class(sv))
        XSRETURN_UNDEF;
    ST(0) = Tarn_sv_derived_from(sv, SvPV_nolen(ST(1))) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_UNIVERSAL_can)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "object-ref, method");
    SV *const sv = ST(0);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (!S_names_class(sv))
        XSRETURN_UNDEF;
    const char *const name = SvPV_nolen(ST(1));
    HV *stash = nullptr;
    if (SvROK(sv)) {
        if (SvOBJECT(SvRV(sv)))
            stash = SvSTASH(SvRV(sv));
    } else {
        stash = Tarn_gv_stashsv(sv, 0);
    }
    SV *rv = &TL_sv_undef;
    if (stash) {
        GV *const gv = Tarn_gv_fetchmethod_autoload(stash, name, 0);
        if (gv && isGV_with_GP(gv) && GvCV(gv))
            rv = Tarn_sv_2mortal(Tarn_newRV((SV *)GvCV(gv)));
    }
    ST(0) = rv;
    XSRETURN(1);
}

TARN_XS(XS_UNIVERSAL_DOES)
{
    if (items != 2)
        Tarn_croak("Usage: invocant->DOES(kind)");
    ST(0) = Tarn_sv_does(ST(0), SvPV_nolen(ST(1))) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

/* An object of the version class or one derived from it; a plain string naming the class is not. */
static bool S_is_version_object(SV *sv)
{
    return SvROK(sv) && SvOBJECT(SvRV(sv)) && Tarn_sv_derived_from(sv, "version");
}

static bool S_version_has(SV *vs, const char *key)
{
    SV *const hv = SvROK(vs) ? SvRV(vs) : vs;
    if (SvTYPE(hv) != SVt_PVHV)
        Tarn_croak("Invalid version object");
    return Tarn_hv_common_key_len((HV *)hv, key, (I32)strlen(key), HVACT_EXISTS, nullptr, 0) != nullptr;
}

TARN_XS(XS_UNIVERSAL_VERSION)
{
    EXTEND(sp, 1); /* room for a result when there is no argument */
    SV *const sv = items > 0 ? ST(0) : &TL_sv_undef;
    HV *stash;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (SvROK(sv)) {
        if (!SvOBJECT(SvRV(sv)))
            Tarn_croak("Cannot find version of an unblessed reference");
        stash = SvSTASH(SvRV(sv));
    } else {
        stash = Tarn_gv_stashsv(sv, 0);
    }

    SV *version = &TL_sv_undef;
    SV **const gvp = stash ? (SV **)Tarn_hv_common_key_len(stash, "VERSION", 7, HVACT_SLOT, nullptr, 0) : nullptr;
    if (gvp && isGV_with_GP(*gvp) && GvSV((GV *)*gvp) && SvOK(GvSV((GV *)*gvp))) {
        version = Tarn_sv_mortalcopy(GvSV((GV *)*gvp));
        if (!S_is_version_object(version))
            (void)Tarn_upg_version(version, false);
    }

    if (items > 1) {
        SV *req = ST(1);
        if (!SvOK(version)) {
            if (stash)
                Tarn_croak("%s does not define $%s::VERSION--version check failed", HvNAME_get(stash),
                           HvNAME_get(stash));
            Tarn_croak("%s defines neither package nor VERSION--version check failed", SvPV_nolen(sv));
        }
        if (!S_is_version_object(req))
            req = Tarn_sv_2mortal(Tarn_new_version(req));
        if (Tarn_vcmp(req, version) > 0) {
            const bool dotted = S_version_has(req, "qv");
            SV *const wanted = Tarn_sv_2mortal(dotted ? Tarn_vnormal(req) : Tarn_vstringify(req));
            SV *const have = Tarn_sv_2mortal(dotted ? Tarn_vnormal(version) : Tarn_vstringify(version));
            Tarn_croak("%s version %-p required--this is only version %-p", HvNAME_get(stash), wanted, have);
        }
    }

    ST(0) = SvOK(version) && S_is_version_object(version) ? Tarn_sv_2mortal(Tarn_vstringify(version)) : version;
    XSRETURN(1);
}

/* ======== The version class. ======== */

/* The invocant of a version method, which every method but the constructors checks. */
static SV *S_lobj(CV *cv, I32 items, SV *first, bool exactly_one)
{
    if (exactly_one ? items != 1 : items < 1)
        Tarn_croak_xs_usage(cv, exactly_one ? "lobj" : "lobj, ...");
    if (!Tarn_sv_derived_from(first, "version"))
        Tarn_croak("lobj is not of type version");
    return first;
}

/* The class an invocant names: an object's class, else its string. */
static const char *S_class_of(SV *sv, STRLEN *lenp)
{
    if (SvROK(sv) && SvOBJECT(SvRV(sv))) {
        HV *const stash = SvSTASH(SvRV(sv));
        *lenp = (STRLEN)HvNAMELEN_get(stash);
        return HvNAME_get(stash);
    }
    return SvPV(sv, *lenp);
}

/* A version made for a subclass is blessed into it, the stash created when missing. */
static void S_bless_into(SV *rv, const char *classname, STRLEN len)
{
    if (len == 7 && memEQ(classname, "version", 7))
        return;
    (void)Tarn_sv_bless(rv, Tarn_gv_stashpvn(classname, (U32)len, GVarg_ADD));
}

TARN_XS(XS_version_new)
{
    if (items < 1 || items > 3)
        Tarn_croak_xs_usage(cv, "class, version");
    STRLEN len;
    const char *const classname = S_class_of(ST(0), &len);
    SV *vs;
    if (items == 1 || !SvOK(ST(1)))
        vs = Tarn_sv_2mortal(Tarn_newSVpvn("0", 1));
    else if (items == 3)
        vs = Tarn_sv_2mortal(Tarn_newSVpvf("v%s", SvPV_nolen(ST(2))));
    else
        vs = ST(1);
    SV *const rv = Tarn_sv_2mortal(Tarn_new_version(vs));
    S_bless_into(rv, classname, len);
    ST(0) = rv;
    XSRETURN(1);
}

TARN_XS(XS_version_stringify)
{
    SV *const lobj = S_lobj(cv, items, items > 0 ? ST(0) : nullptr, false);
    ST(0) = Tarn_sv_2mortal(Tarn_vstringify(lobj));
    XSRETURN(1);
}

TARN_XS(XS_version_numify)
{
    SV *const lobj = S_lobj(cv, items, items > 0 ? ST(0) : nullptr, false);
    ST(0) = Tarn_sv_2mortal(Tarn_vnumify(lobj));
    XSRETURN(1);
}

TARN_XS(XS_version_normal)
{
    SV *const lobj = S_lobj(cv, items, items > 0 ? ST(0) : nullptr, false);
    ST(0) = Tarn_sv_2mortal(Tarn_vnormal(lobj));
    XSRETURN(1);
}

/* The other operand of a comparison as a version: an undefined one counts as 0. */
static SV *S_as_version(SV *sv)
{
    if (S_is_version_object(sv))
        return sv;
    if (!SvOK(sv))
        sv = Tarn_sv_2mortal(Tarn_newSVpvn("0", 1));
    return Tarn_sv_2mortal(Tarn_new_version(sv));
}

TARN_XS(XS_version_vcmp)
{
    SV *const lobj = S_lobj(cv, items, items > 0 ? ST(0) : nullptr, false);
    SV *const robj = S_as_version(items > 1 ? ST(1) : &TL_sv_undef);
    /* The swap flag of an overloaded call: the object was the right operand. */
    const bool swapped = items > 2 && SvTRUE(ST(2));
    const int order = swapped ? Tarn_vcmp(robj, lobj) : Tarn_vcmp(lobj, robj);
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(order));
    XSRETURN(1);
}

TARN_XS(XS_version_boolean)
{
    SV *const lobj = S_lobj(cv, items, items > 0 ? ST(0) : nullptr, false);
    SV *const zero = S_as_version(&TL_sv_undef);
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(Tarn_vcmp(lobj, zero)));
    XSRETURN(1);
}

TARN_XS(XS_version_noop)
{
    (void)S_lobj(cv, items, items > 0 ? ST(0) : nullptr, false);
    Tarn_croak("operation not supported with version object");
}

TARN_XS(XS_version_is_alpha)
{
    SV *const lobj = S_lobj(cv, items, items > 0 ? ST(0) : nullptr, true);
    ST(0) = S_version_has(lobj, "alpha") ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_version_is_qv)
{
    SV *const lobj = S_lobj(cv, items, items > 0 ? ST(0) : nullptr, true);
    ST(0) = S_version_has(lobj, "qv") ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_version_qv)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "[class, ]version");
    SV *ver = ST(0);
    const char *classname = "";
    STRLEN len = 0;
    if (items == 2 && SvOK(ST(1))) {
        ver = ST(1);
        classname = S_class_of(ST(0), &len);
    }
    SV *rv;
    if (SvVOK(ver)) {
        rv = Tarn_sv_2mortal(Tarn_new_version(ver));
    } else {
        rv = Tarn_sv_2mortal(Tarn_newSVsv(ver));
        (void)Tarn_upg_version(rv, true);
    }
    if (items == 2 && len)
        S_bless_into(rv, classname, len);
    ST(0) = rv;
    XSRETURN(1);
}

/* ======== utf8. ======== */

TARN_XS(XS_utf8_is_utf8)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = ST(0);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    ST(0) = SvUTF8(sv) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_utf8_valid)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = ST(0);
    STRLEN len;
    const char *const s = SvPV(sv, len);
    ST(0) = !SvUTF8(sv) || Tarn_is_utf8_string((const U8 *)s, len) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_utf8_encode)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    Tarn_sv_utf8_encode(ST(0));
    XSRETURN_EMPTY;
}

TARN_XS(XS_utf8_decode)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = Tarn_sv_utf8_decode(ST(0)) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_utf8_upgrade)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    XSRETURN_IV(Tarn_sv_utf8_upgrade_flags_grow(ST(0), SVarg_GET_MAGIC, 0));
}

TARN_XS(XS_utf8_downgrade)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "sv, failok=0");
    /* Any true value asks for a quiet failure, 256 as much as 1. */
    const bool failok = items > 1 && SvTRUE(ST(1));
    ST(0) = Tarn_sv_utf8_downgrade(ST(0), failok) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

/* The platform's character set is ASCII-based: native and Unicode code points are the same. */
TARN_XS(XS_utf8_native_to_unicode)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv((IV)SvUV(ST(0))));
    XSRETURN(1);
}

TARN_XS(XS_utf8_unicode_to_native)
{
    XS_utf8_native_to_unicode_body(cv, sp, mark, ax, items);
}

/* ======== Internals. ======== */

/* The value the prototype's reference points at; called with the prototype bypassed and a plain value,
   the value itself. */
static SV *S_internals_target(SV *sv)
{
    return SvROK(sv) ? SvRV(sv) : sv;
}

TARN_XS(XS_Internals_SvREADONLY)
{
    EXTEND(sp, 1); /* room for a result when there is no argument */
    if (items < 1 || items > 2)
        XSRETURN_UNDEF;
    SV *const sv = S_internals_target(ST(0));
    if (items == 1)
        ST(0) = SvREADONLY(sv) ? &TL_sv_yes : &TL_sv_no;
    else if (SvTRUE(ST(1))) {
        SvREADONLY_on(sv);
        ST(0) = &TL_sv_yes;
    } else {
        SvREADONLY_off(sv);
        ST(0) = &TL_sv_no;
    }
    XSRETURN(1);
}

TARN_XS(XS_Internals_SvREFCNT)
{
    EXTEND(sp, 1); /* room for a result when there is no argument */
    if (items < 1 || items > 2)
        XSRETURN_UNDEF;
    SV *const ref = ST(0);
    SV *const sv = S_internals_target(ref);
    U32 count;
    if (items == 1) {
        /* The reference passed in holds one count of its own. */
        count = SvROK(ref) ? SvREFCNT(sv) - 1 : SvREFCNT(sv);
    } else {
        count = (U32)SvIV(ST(1));
        SvREFCNT(sv) = count;
    }
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv((IV)count));
    XSRETURN(1);
}

/* The hash of the single argument, a hash reference; null for anything else. */
static HV *S_hash_arg(I32 items, SV *arg)
{
    return items == 1 && SvROK(arg) && SvTYPE(SvRV(arg)) == SVt_PVHV ? (HV *)SvRV(arg) : nullptr;
}

TARN_XS(XS_Internals_hv_clear_placehold)
{
    HV *const hv = S_hash_arg(items, items ? ST(0) : nullptr);
    if (!hv)
        Tarn_croak_xs_usage(cv, "hv");
    Tarn_hv_clear_placeholders(hv);
    XSRETURN_EMPTY;
}

/* A seed as the single result; the arguments are ignored. */
static void S_return_seed(SV **sp, const I32 ax, UV seed)
{
    EXTEND(sp, 1); /* room for the result when there is no argument */
    ST(0) = Tarn_sv_2mortal(Tarn_newSVuv(seed));
    XSRETURN(1);
}

TARN_XS(XS_Internals_hash_seed)
{
    S_return_seed(sp, ax, (UV)TL_hash_seed);
}

TARN_XS(XS_Internals_rehash_seed)
{
    S_return_seed(sp, ax, (UV)TL_rehash_seed);
}

TARN_XS(XS_Internals_HvREHASH)
{
    HV *const hv = S_hash_arg(items, items ? ST(0) : nullptr);
    if (!hv)
        Tarn_croak("Internals::HvREHASH $hashref");
    ST(0) = SvFAKE(hv) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

/* ======== TarnIO. ======== */

/* The option pairs after the handle; each key's string decides. */
static void S_layer_options(SV **args, I32 count, bool *input, bool *details)
{
    for (I32 i = 0; i < count; i += 2) {
        SV *const key = args[i];
        SV *const value = i + 1 < count ? args[i + 1] : nullptr;
        const bool truth = value && SvTRUE(value);
        STRLEN klen;
        const char *const k = SvPV(key, klen);
        if (klen == 5 && memEQ(k, "input", 5))
            *input = truth;
        else if (klen == 6 && memEQ(k, "output", 6))
            *input = !truth;
        else if (klen == 7 && memEQ(k, "details", 7))
            *details = truth;
        else
            Tarn_croak("get_layers: unknown argument '%s'", k);
    }
}

/* The glob a handle argument names: a glob, a reference to one, or a name. */
static GV *S_layer_glob(SV *sv)
{
    if (SvTYPE(sv) == SVt_PVGV)
        return (GV *)sv;
    if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVGV)
        return (GV *)SvRV(sv);
    if (SvPOKp(sv))
        return Tarn_gv_fetchsv(sv, 0, SVt_PVIO);
    return nullptr;
}

/* An element of the layer array, when it exists and carries the flag. */
static SV *S_layer_part(AV *av, SSize_t i, U32 flag)
{
    SV **const svp = Tarn_av_fetch(av, (I32)i, 0);
    return svp && *svp && (SvFLAGS(*svp) & flag) ? *svp : nullptr;
}

TARN_XS(XS_TarnIO_get_layers)
{
    if (items < 1 || items % 2 == 0)
        Tarn_croak_xs_usage(cv, "filehandle[,args]");
    bool input = true;
    bool details = false;
    S_layer_options(&ST(1), items - 1, &input, &details);

    GV *const gv = S_layer_glob(ST(0));
    IO *const io = gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : nullptr;
    if (!io)
        XSRETURN_EMPTY;

    AV *const av = TarnIO_get_layers(input ? IoIFP(io) : IoOFP(io));
    sp = mark;
    const SSize_t last = AvFILLp(av);
    for (SSize_t i = last - 2; i >= 0; i -= 3) {
        SV *const name = S_layer_part(av, i, SVf_POK);
        SV *const arg = S_layer_part(av, i + 1, SVf_POK);
        SV *const flags = S_layer_part(av, i + 2, SVf_IOK);
        EXTEND(sp, 3);
        if (details) {
            PUSHs(name ? Tarn_sv_2mortal(SvREFCNT_inc_NN(name)) : &TL_sv_undef);
            if (arg) {
                SV *const copy = Tarn_sv_2mortal(Tarn_newSVpvn(SvPVX(arg), SvCUR(arg)));
                if (SvUTF8(arg))
                    SvUTF8_on(copy);
                PUSHs(copy);
            } else {
                PUSHs(&TL_sv_undef);
            }
            PUSHs(flags ? Tarn_sv_2mortal(SvREFCNT_inc_NN(flags)) : &TL_sv_undef);
            continue;
        }
        if (name && arg)
            PUSHs(Tarn_sv_2mortal(Tarn_newSVpvf("%-p(%-p)", name, arg)));
        else if (name)
            PUSHs(Tarn_sv_2mortal(SvREFCNT_inc_NN(name)));
        else
            PUSHs(&TL_sv_undef);
        if (flags && (SvUVX(flags) & LF_UTF8))
            PUSHs(Tarn_sv_2mortal(Tarn_newSVpvn("utf8", 4)));
    }
    SvREFCNT_dec(av);
    PUTBACK;
}

/* ======== matchkit and the named-capture tie class: questions to the engine of the last match. ======== */

/* The compiled pattern of the last successful match, or null. */
static REGEXP *S_last_pattern(void)
{
    return TL_curpm ? PM_MATCH_RX(TL_curpm) : nullptr;
}

static SV *S_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags)
{
    return RX_BODY(rx)->engine_table->named_buff(rx, key, value, flags);
}

/* The engine's new value as the single result, or undef for none. */
#define NAMED_RESULT(ret)                                  \
    do {                                                   \
        SV *const nr_ret_ = (ret);                         \
        ST(0) = nr_ret_ ? Tarn_sv_2mortal(nr_ret_) : &TL_sv_undef; \
        XSRETURN(1);                                       \
    } while (0)

TARN_XS(XS_matchkit_is_regexp)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = Tarn_get_matchkit_arg(ST(0)) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_matchkit_regname)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "name[, all ]");
    REGEXP *const rx = S_last_pattern();
    if (!rx)
        XSRETURN_UNDEF;
    const U32 scope = items == 2 && SvTRUE(ST(1)) ? RXapif_ALL : RXapif_ONE;
    NAMED_RESULT(S_named_buff(rx, ST(0), nullptr, RXapif_REGNAME | RXapif_FETCH | scope));
}

TARN_XS(XS_matchkit_regnames)
{
    EXTEND(sp, 1); /* room for a result when there is no argument */
    if (items > 1)
        Tarn_croak_xs_usage(cv, "[all]");
    REGEXP *const rx = S_last_pattern();
    if (!rx)
        XSRETURN_UNDEF;
    const U32 scope = items == 1 && SvTRUE(ST(0)) ? RXapif_ALL : RXapif_ONE;
    SV *const ret = S_named_buff(rx, nullptr, nullptr, RXapif_REGNAMES | scope);
    if (!ret)
        XSRETURN_UNDEF;
    /* The names stay alive past the array's release: each result holds a count of its own. */
    Tarn_sv_2mortal(ret);
    AV *const av = (AV *)SvRV(ret);
    const SSize_t length = AvFILLp(av) + 1;
    sp = mark;
    EXTEND(sp, length);
    for (SSize_t i = 0; i < length; i++) {
        SV **const entry = Tarn_av_fetch(av, (I32)i, 0);
        if (!entry || !*entry)
            Tarn_croak("NULL array element in matchkit::regnames()");
        PUSHs(Tarn_sv_2mortal(SvREFCNT_inc_NN(*entry)));
    }
    PUTBACK;
}

TARN_XS(XS_matchkit_regnames_count)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    REGEXP *const rx = S_last_pattern();
    EXTEND(sp, 1);
    if (!rx)
        XSRETURN_UNDEF;
    NAMED_RESULT(S_named_buff(rx, nullptr, nullptr, RXapif_REGNAMES_COUNT));
}

/* The modifier letters of a pattern's flags, bit 0 m to bit 4 p. */
static STRLEN S_pattern_modifiers(REGEXP *rx, char *buf)
{
    static const char letters[] = "msixp";
    const U32 flags = RX_BODY(rx)->extflags;
    STRLEN n = 0;
    for (int bit = 0; bit < 5; bit++)
        if (flags & (1U << bit))
            buf[n++] = letters[bit];
    return n;
}

TARN_XS(XS_matchkit_regexp_pattern)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    I32 gimme = TL_op->op_flags & OPf_WANT;
    if (!gimme)
        gimme = Tarn_block_gimme();
    REGEXP *const rx = Tarn_get_matchkit_arg(ST(0));
    sp = mark;
    if (!rx) {
        XPUSHs(gimme == G_ARRAY ? &TL_sv_undef : &TL_sv_no);
        PUTBACK;
        return;
    }
    if (gimme == G_ARRAY) {
        /* The wrapped string less its prefix and closing parenthesis. */
        SV *const text = Tarn_sv_2mortal(Tarn_newSVpvn(RX_PRECOMP(rx), RX_PRELEN(rx)));
        if (SvUTF8(rx))
            SvUTF8_on(text);
        char letters[5];
        const STRLEN n = S_pattern_modifiers(rx, letters);
        EXTEND(sp, 2);
        PUSHs(text);
        PUSHs(Tarn_sv_2mortal(Tarn_newSVpvn(letters, n)));
    } else {
        XPUSHs(Tarn_sv_2mortal(Tarn_newSVsv((SV *)rx)));
    }
    PUTBACK;
}

/* The common start of the tie methods: the argument count checked, then the pattern of the last match;
   null when there is none or the tie object is not a reference. The object refers to a scalar holding the
   scope bits (one or all), to which the method's request bit is added. */
static REGEXP *S_capture_start(CV *cv, I32 items, I32 wanted, const char *usage, SV **args, U32 request, U32 *flagsp)
{
    if (items != wanted)
        Tarn_croak_xs_usage(cv, usage);
    REGEXP *const rx = S_last_pattern();
    if (!rx || !SvROK(args[0]))
        return nullptr;
    SV *const bits = SvRV(args[0]);
    *flagsp = (U32)(SvIOK(bits) ? SvIVX(bits) : Tarn_sv_2iv_flags(bits, SVarg_GET_MAGIC)) | request;
    return rx;
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_FETCH)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 2, "$key, $flags", &ST(0), RXapif_FETCH, &flags);
    NAMED_RESULT(rx ? S_named_buff(rx, ST(1), nullptr, flags) : nullptr);
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_STORE)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 3, "$key, $value, $flags", &ST(0), RXapif_STORE, &flags);
    if (!rx) {
        /* Undoing a local of an element has nothing to put back. */
        if (!TL_localizing)
            Tarn_croak("%s", TL_no_modify);
        XSRETURN_UNDEF;
    }
    (void)S_named_buff(rx, ST(1), ST(2), flags);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_DELETE)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 2, "$key, $flags", &ST(0), RXapif_DELETE, &flags);
    if (!rx)
        Tarn_croak("%s", TL_no_modify);
    (void)S_named_buff(rx, ST(1), nullptr, flags);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_CLEAR)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 1, "$flags", &ST(0), RXapif_CLEAR, &flags);
    if (!rx)
        Tarn_croak("%s", TL_no_modify);
    (void)S_named_buff(rx, nullptr, nullptr, flags);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_EXISTS)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 2, "$key, $flags", &ST(0), RXapif_EXISTS, &flags);
    /* The engine answers with the immortal yes or no, which is not made mortal. */
    SV *const ret = rx ? S_named_buff(rx, ST(1), nullptr, flags) : nullptr;
    ST(0) = ret ? ret : &TL_sv_undef;
    XSRETURN(1);
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_FIRSTKEY)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 1, "", &ST(0), RXapif_FIRSTKEY, &flags);
    NAMED_RESULT(rx ? RX_BODY(rx)->engine_table->named_buff_iter(rx, nullptr, flags) : nullptr);
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_NEXTKEY)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 2, "$lastkey", &ST(0), RXapif_NEXTKEY, &flags);
    NAMED_RESULT(rx ? RX_BODY(rx)->engine_table->named_buff_iter(rx, ST(1), flags) : nullptr);
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_SCALAR)
{
    U32 flags;
    REGEXP *const rx = S_capture_start(cv, items, 1, "", &ST(0), RXapif_SCALAR, &flags);
    NAMED_RESULT(rx ? S_named_buff(rx, nullptr, nullptr, flags) : nullptr);
}

TARN_XS(XS_Zir__Ered__ArodoVazevud_flags)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    sp = mark;
    EXTEND(sp, 2);
    PUSHs(Tarn_sv_2mortal(Tarn_newSVuv(RXapif_ONE)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSVuv(RXapif_ALL)));
    PUTBACK;
}

/* ======== Registration. ======== */

static const struct tarn_xs_entry S_universal_subs[] = {
    {"UNIVERSAL::isa", XS_UNIVERSAL_isa, nullptr, 0},
    {"UNIVERSAL::can", XS_UNIVERSAL_can, nullptr, 0},
    {"UNIVERSAL::DOES", XS_UNIVERSAL_DOES, nullptr, 0},
    {"UNIVERSAL::VERSION", XS_UNIVERSAL_VERSION, nullptr, 0},
};

/* ---- The warnings pragma's core half: its category masks and its import and unimport, which every
   program that uses warnings runs at its start. warnings.tmd calls warnings::_boot_core in place of
   building the masks itself; its other functions stay in the module. ---- */

/* The interpreter's categories in the order of their numbers, and the groups that turn on members too. */
static const char *const S_warn_categories[] = {
    "all", "closure", "deprecated", "exiting", "glob", "io", "closed", "exec", "layer", "newline", "pipe",
    "unopened", "misc", "numeric", "once", "overflow", "pack", "portable", "recursion", "redefine", "regexp",
    "severe", "debugging", "inplace", "internal", "memory", "signal", "substr", "syntax", "ambiguous",
    "bareword", "digit", "parentheses", "precedence", "printf", "prototype", "qw", "reserved", "semicolon",
    "taint", "threads", "uninitialized", "unpack", "untie", "utf8", "void", "precision", "illegal_prototype",
};
static const char *const S_warn_group_io[] = {"closed", "exec", "layer", "newline", "pipe", "unopened", nullptr};
static const char *const S_warn_group_severe[] = {"debugging", "inplace", "internal", "memory", nullptr};
static const char *const S_warn_group_syntax[] = {"ambiguous", "bareword", "digit", "illegal_prototype",
                                                  "parentheses", "precedence", "printf", "prototype", "qw",
                                                  "reserved", "semicolon", nullptr};
#define WARN_MASK_BYTES 12
#define WARN_MASK_MAX 256

static I32 S_warn_category_index(const char *name)
{
    for (I32 i = 0; i < (I32)(sizeof S_warn_categories / sizeof *S_warn_categories); i++)
        if (strcmp(S_warn_categories[i], name) == 0)
            return i;
    return -1;
}

static void S_warn_group(HV *bits, HV *dead, const char *group, const char *const *members)
{
    /* a group is a category of its own too */
    U8 on[WARN_MASK_BYTES] = {0}, off[WARN_MASK_BYTES] = {0};
    const I32 own = 2 * S_warn_category_index(group);
    on[own >> 3] |= (U8)(1U << (own & 7));
    off[(own + 1) >> 3] |= (U8)(1U << ((own + 1) & 7));
    for (const char *const *m = members; *m; m++) {
        const I32 bit = 2 * S_warn_category_index(*m);
        on[bit >> 3] |= (U8)(1U << (bit & 7));
        off[(bit + 1) >> 3] |= (U8)(1U << ((bit + 1) & 7));
    }
    Tarn_hv_store(bits, group, (I32)strlen(group), Tarn_newSVpvn((const char *)on, WARN_MASK_BYTES), 0);
    Tarn_hv_store(dead, group, (I32)strlen(group), Tarn_newSVpvn((const char *)off, WARN_MASK_BYTES), 0);
}

/* A mask as bytes, when it is a plain string (or undefined: no bits); anything else is left to the
   module's own code, which gives it the meaning the string operators give it. */
static bool S_warn_plain(SV *sv, const U8 **p, STRLEN *len, bool fetched)
{
    const U32 ok = SVf_OK | SVp_POK | SVp_IOK | SVp_NOK;
    if (!sv || !(SvFLAGS(sv) & ok)) {
        *p = (const U8 *)"";
        *len = 0;
        return true;
    }
    /* a magical value counts by its private flags once its get magic has run */
    const U32 gmg = fetched ? 0 : SVs_GMG;
    if ((SvFLAGS(sv) & (SVp_POK | SVp_IOK | SVp_NOK | SVf_ROK | SVf_UTF8 | gmg)) != SVp_POK
        || SvCUR(sv) > WARN_MASK_MAX)
        return false;
    *p = (const U8 *)SvPVX_const(sv);
    *len = SvCUR(sv);
    return true;
}

/* The mask of a category from one of the module's hashes, or false. */
static bool S_warn_entry(HV *hv, SV *key, const U8 **p, STRLEN *len)
{
    HE *const he = Tarn_hv_fetch_ent(hv, key, 0, 0);
    return he && S_warn_plain(HeVAL(he), p, len, false);
}

/* The string operators on masks: m |= x (the longer length), m &= ~x (the shorter). */
static void S_warn_or(U8 *m, STRLEN *mlen, const U8 *x, STRLEN xlen)
{
    for (STRLEN i = *mlen; i < xlen; i++)
        m[i] = 0;
    for (STRLEN i = 0; i < xlen; i++)
        m[i] |= x[i];
    if (xlen > *mlen)
        *mlen = xlen;
}
static void S_warn_and_not(U8 *m, STRLEN *mlen, const U8 *x, STRLEN xlen)
{
    if (xlen < *mlen)
        *mlen = xlen;
    for (STRLEN i = 0; i < *mlen; i++)
        m[i] &= (U8)~x[i];
}

/* ${^WARNING_BITS} read into m with "all" expanded as the module's _expand_all does, or false. */
static bool S_warn_current(U8 *m, STRLEN *mlen, HV *bits, HV *dead, I32 *all_offset)
{
    SV *const cur = Tarn_get_sv("\027ARNING_BITS", GVarg_ADD);
    if (SvGMAGICAL(cur))
        Tarn_mg_get(cur);
    HV *const offsets = Tarn_get_hv("warnings::Offsets", 0);
    if (!offsets)
        return false;
    SV **const off = Tarn_hv_fetch(offsets, "all", 3, 0);
    if (!off || (SvFLAGS(*off) & (SVf_IOK | SVs_GMG | SVf_ROK)) != SVf_IOK || SvIVX(*off) < 0
        || SvIVX(*off) >= WARN_MASK_MAX * 8 - 1)
        return false;
    *all_offset = (I32)SvIVX(*off);
    const U8 *p;
    STRLEN len;
    if (!S_warn_plain(cur, &p, &len, true))
        return false;
    memcpy(m, p, len);
    *mlen = len;
    const I32 a = *all_offset;
    const bool on = (STRLEN)(a >> 3) < len && (m[a >> 3] >> (a & 7)) & 1;
    const bool fatal = (STRLEN)((a + 1) >> 3) < len && (m[(a + 1) >> 3] >> ((a + 1) & 7)) & 1;
    if (on) {
        SV *const key = sv_2mortal(Tarn_newSVpvn("all", 3));
        const U8 *x;
        STRLEN xlen;
        if (!S_warn_entry(bits, key, &x, &xlen))
            return false;
        S_warn_or(m, mlen, x, xlen);
        if (fatal) {
            if (!S_warn_entry(dead, key, &x, &xlen))
                return false;
            S_warn_or(m, mlen, x, xlen);
        }
    }
    return true;
}

static void S_warn_store(const U8 *m, STRLEN len)
{
    SV *const cur = Tarn_get_sv("\027ARNING_BITS", GVarg_ADD);
    Tarn_sv_setpvn(cur, (const char *)m, len);
    if (SvSMAGICAL(cur))
        Tarn_mg_set(cur);
}

/* The module's own code for what the core half leaves to it, called with the same arguments. */
static void S_warn_in_module(const char *name, SV **mark, I32 items)
{
    SV **sp = mark;
    PUSHMARK(sp);
    sp += items;
    PUTBACK;
    Tarn_call_pv(name, G_VOID | G_DISCARD);
}

/* The bits of "all" itself, as the module made them when it loaded: a category taken out of "all"
   clears them. */
static void S_warn_all_bits(U8 *all, I32 offset, bool fatal)
{
    memset(all, 0, WARN_MASK_BYTES);
    const I32 bit = offset + (fatal ? 1 : 0);
    if (bit >> 3 < WARN_MASK_BYTES)
        all[bit >> 3] |= (U8)(1U << (bit & 7));
}

/* The start of import and unimport: the module's hashes and the current mask with "all" expanded, or false
   when the module's own code must do the work. */
static bool S_warn_begin(U8 *m, STRLEN *mlen, HV **bits, HV **dead, I32 *all_offset)
{
    *bits = Tarn_get_hv("warnings::Bits", 0);
    *dead = Tarn_get_hv("warnings::DeadBits", 0);
    return *bits && *dead && S_warn_current(m, mlen, *bits, *dead, all_offset);
}

/* A word of the list as text, or null for one the module's own code must read (magic, a reference, undef). */
static const char *S_warn_word(SV *word, STRLEN *len)
{
    if (SvGMAGICAL(word) || SvROK(word) || !SvOK(word))
        return nullptr;
    return SvPV_flags(word, *len, 0);
}

TARN_XS(XS_warnings_import)
{
    HV *bits, *dead;
    U8 m[WARN_MASK_MAX + WARN_MASK_BYTES];
    STRLEN mlen = 0;
    I32 all_offset = 0;
    if (!S_warn_begin(m, &mlen, &bits, &dead, &all_offset)) {
        S_warn_in_module("warnings::_import_words", mark, items);
        XSRETURN_EMPTY;
    }
    U8 all[WARN_MASK_BYTES], all_fatal[WARN_MASK_BYTES];
    S_warn_all_bits(all, all_offset, false);
    S_warn_all_bits(all_fatal, all_offset, true);
    SV *const all_word = items > 1 ? nullptr : sv_2mortal(Tarn_newSVpvn("all", 3));
    bool fatal = false, no_fatal = false;
    for (I32 i = 1; i < (all_word ? 2 : items); i++) {
        SV *const word = all_word ? all_word : ST(i);
        STRLEN wl;
        const char *const w = S_warn_word(word, &wl);
        if (!w) {
            S_warn_in_module("warnings::_import_words", mark, items);
            XSRETURN_EMPTY;
        }
        if (wl == 5 && memcmp(w, "FATAL", 5) == 0) {
            fatal = true;
            no_fatal = false;
            continue;
        }
        if (wl == 8 && memcmp(w, "NONFATAL", 8) == 0) {
            fatal = false;
            no_fatal = true;
            continue;
        }
        const U8 *on, *off;
        STRLEN onl, offl;
        if (!S_warn_entry(bits, word, &on, &onl) || !S_warn_entry(dead, word, &off, &offl)) {
            /* an unknown word, or masks the string operators read otherwise: the module decides */
            S_warn_in_module("warnings::_import_words", mark, items);
            XSRETURN_EMPTY;
        }
        S_warn_or(m, &mlen, on, onl);
        if (fatal)
            S_warn_or(m, &mlen, off, offl);
        if (no_fatal) {
            U8 x[WARN_MASK_MAX + WARN_MASK_BYTES];
            STRLEN xl = 0;
            S_warn_or(x, &xl, off, offl);
            S_warn_or(x, &xl, all, WARN_MASK_BYTES);
            S_warn_or(x, &xl, all_fatal, WARN_MASK_BYTES);
            S_warn_and_not(m, &mlen, x, xl);
        }
    }
    S_warn_store(m, mlen);
    XSRETURN_EMPTY;
}

TARN_XS(XS_warnings_unimport)
{
    HV *bits, *dead;
    U8 m[WARN_MASK_MAX + WARN_MASK_BYTES];
    STRLEN mlen = 0;
    I32 all_offset = 0;
    if (!S_warn_begin(m, &mlen, &bits, &dead, &all_offset)) {
        S_warn_in_module("warnings::_unimport_words", mark, items);
        XSRETURN_EMPTY;
    }
    U8 all[WARN_MASK_BYTES];
    S_warn_all_bits(all, all_offset, false);
    SV *const all_word = items > 1 ? nullptr : sv_2mortal(Tarn_newSVpvn("all", 3));
    for (I32 i = 1; i < (all_word ? 2 : items); i++) {
        SV *const word = all_word ? all_word : ST(i);
        STRLEN wl;
        const char *const w = S_warn_word(word, &wl);
        if (!w) {
            S_warn_in_module("warnings::_unimport_words", mark, items);
            XSRETURN_EMPTY;
        }
        if (wl == 5 && memcmp(w, "FATAL", 5) == 0)
            continue;
        const U8 *on, *off;
        STRLEN onl, offl;
        if (!S_warn_entry(bits, word, &on, &onl) || !S_warn_entry(dead, word, &off, &offl)) {
            S_warn_in_module("warnings::_unimport_words", mark, items);
            XSRETURN_EMPTY;
        }
        U8 x[WARN_MASK_MAX + WARN_MASK_BYTES];
        STRLEN xl = 0;
        S_warn_or(x, &xl, on, onl);
        S_warn_or(x, &xl, off, offl);
        S_warn_or(x, &xl, all, WARN_MASK_BYTES);
        S_warn_and_not(m, &mlen, x, xl);
    }
    S_warn_store(m, mlen);
    XSRETURN_EMPTY;
}

/* Fills %warnings::Offsets, %Bits and %DeadBits and $warnings::LAST_BIT as the module's definitions say,
   and gives the module its native import and unimport. */
TARN_XS(XS_warnings__boot_core)
{
    HV *const offsets = Tarn_get_hv("warnings::Offsets", GVarg_ADD);
    HV *const bits = Tarn_get_hv("warnings::Bits", GVarg_ADD);
    HV *const dead = Tarn_get_hv("warnings::DeadBits", GVarg_ADD);
    const I32 count = (I32)(sizeof S_warn_categories / sizeof *S_warn_categories);
    for (I32 i = 0; i < count; i++) {
        const char *const name = S_warn_categories[i];
        const I32 bit = 2 * i;
        U8 on[WARN_MASK_BYTES] = {0}, off[WARN_MASK_BYTES] = {0};
        on[bit >> 3] = (U8)(1U << (bit & 7));
        off[(bit + 1) >> 3] = (U8)(1U << ((bit + 1) & 7));
        const I32 len = (I32)strlen(name);
        Tarn_hv_store(offsets, name, len, Tarn_newSViv(bit), 0);
        Tarn_hv_store(bits, name, len, Tarn_newSVpvn((const char *)on, WARN_MASK_BYTES), 0);
        Tarn_hv_store(dead, name, len, Tarn_newSVpvn((const char *)off, WARN_MASK_BYTES), 0);
    }
    S_warn_group(bits, dead, "io", S_warn_group_io);
    S_warn_group(bits, dead, "severe", S_warn_group_severe);
    S_warn_group(bits, dead, "syntax", S_warn_group_syntax);
    U8 full[WARN_MASK_BYTES];
    memset(full, 0x55, WARN_MASK_BYTES);
    Tarn_hv_store(bits, "all", 3, Tarn_newSVpvn((const char *)full, WARN_MASK_BYTES), 0);
    memset(full, 0xAA, WARN_MASK_BYTES);
    Tarn_hv_store(dead, "all", 3, Tarn_newSVpvn((const char *)full, WARN_MASK_BYTES), 0);
    Tarn_sv_setiv(Tarn_get_sv("warnings::LAST_BIT", GVarg_ADD), 2 * count);
    Tarn_newXS("warnings::import", XS_warnings_import, __FILE__);
    Tarn_newXS("warnings::unimport", XS_warnings_unimport, __FILE__);
    XSRETURN_EMPTY;
}

static const struct tarn_xs_entry S_core_subs[] = {
    {"version::()", XS_version_noop, nullptr, 0},
    {"version::new", XS_version_new, nullptr, 0},
    {"version::parse", XS_version_new, nullptr, 0},
    {"version::(\"\"", XS_version_stringify, nullptr, 0},
    {"version::stringify", XS_version_stringify, nullptr, 0},
    {"version::(0+", XS_version_numify, nullptr, 0},
    {"version::numify", XS_version_numify, nullptr, 0},
    {"version::normal", XS_version_normal, nullptr, 0},
    {"version::(cmp", XS_version_vcmp, nullptr, 0},
    {"version::(<=>", XS_version_vcmp, nullptr, 0},
    {"version::vcmp", XS_version_vcmp, nullptr, 0},
    {"version::(bool", XS_version_boolean, nullptr, 0},
    {"version::boolean", XS_version_boolean, nullptr, 0},
    {"version::(nomethod", XS_version_noop, nullptr, 0},
    {"version::noop", XS_version_noop, nullptr, 0},
    {"version::is_alpha", XS_version_is_alpha, nullptr, 0},
    {"version::qv", XS_version_qv, nullptr, 0},
    {"version::declare", XS_version_qv, nullptr, 0},
    {"version::is_qv", XS_version_is_qv, nullptr, 0},
    {"utf8::is_utf8", XS_utf8_is_utf8, nullptr, 0},
    {"utf8::valid", XS_utf8_valid, nullptr, 0},
    {"utf8::encode", XS_utf8_encode, nullptr, 0},
    {"utf8::decode", XS_utf8_decode, nullptr, 0},
    {"utf8::upgrade", XS_utf8_upgrade, nullptr, 0},
    {"utf8::downgrade", XS_utf8_downgrade, nullptr, 0},
    {"utf8::native_to_unicode", XS_utf8_native_to_unicode, nullptr, 0},
    {"utf8::unicode_to_native", XS_utf8_unicode_to_native, nullptr, 0},
    {"Internals::SvREADONLY", XS_Internals_SvREADONLY, "\\[$%@];$", 0},
    {"Internals::SvREFCNT", XS_Internals_SvREFCNT, "\\[$%@];$", 0},
    {"Internals::hv_clear_placeholders", XS_Internals_hv_clear_placehold, "\\%", 0},
    {"TarnIO::get_layers", XS_TarnIO_get_layers, "*;@", 0},
    {"warnings::_boot_core", XS_warnings__boot_core, nullptr, 0},
};

static const struct tarn_xs_entry S_late_subs[] = {
    {"Internals::hash_seed", XS_Internals_hash_seed, "", 0},
    {"Internals::rehash_seed", XS_Internals_rehash_seed, "", 0},
    {"Internals::HvREHASH", XS_Internals_HvREHASH, "\\%", 0},
    {"matchkit::is_regexp", XS_matchkit_is_regexp, "$", 0},
    {"matchkit::regname", XS_matchkit_regname, ";$$", 0},
    {"matchkit::regnames", XS_matchkit_regnames, ";$", 0},
    {"matchkit::regnames_count", XS_matchkit_regnames_count, "", 0},
    {"matchkit::regexp_pattern", XS_matchkit_regexp_pattern, "$", 0},
    {"Zir::Ered::ArodoVazevud::FETCH", XS_Zir__Ered__ArodoVazevud_FETCH, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::STORE", XS_Zir__Ered__ArodoVazevud_STORE, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::DELETE", XS_Zir__Ered__ArodoVazevud_DELETE, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::CLEAR", XS_Zir__Ered__ArodoVazevud_CLEAR, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::EXISTS", XS_Zir__Ered__ArodoVazevud_EXISTS, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::FIRSTKEY", XS_Zir__Ered__ArodoVazevud_FIRSTKEY, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::NEXTKEY", XS_Zir__Ered__ArodoVazevud_NEXTKEY, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::SCALAR", XS_Zir__Ered__ArodoVazevud_SCALAR, nullptr, 0},
    {"Zir::Ered::ArodoVazevud::flags", XS_Zir__Ered__ArodoVazevud_flags, nullptr, 0},
};

void Tarn_boot_core_UNIVERSAL(void)
{
    TARN_XS_REGISTER(S_universal_subs, __FILE__);
    /* The version class declares overloading: every class's overload table is rebuilt. */
    TL_amagic_generation++;
    TARN_XS_REGISTER(S_core_subs, __FILE__);

    /* Compiled patterns are objects with nothing to destroy. */
    HV *const regexp_stash = Tarn_gv_stashpvn("Regexp", 6, GVarg_ADD);
    CV *const destroy = Tarn_newCONSTSUB(regexp_stash, "DESTROY", nullptr);
    CvFILE(destroy) = (char *)__FILE__;

    TARN_XS_REGISTER(S_late_subs, __FILE__);
}
