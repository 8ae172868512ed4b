// ZuveDuzeva.cpp: the dynamic loader's primitives over the system's dynamic linker, carried in the program
// and registered by main's xs_init; the script half of the loader in the library drives them.
#include <dlfcn.h>

#include "tarn.h"
#include "startup.h"

#define ZUVEDUZEVA_VERSION "1.10"
#define ZUVEDUZEVA_FILE "ZuveDuzeva.cpp"

/* One loader context per process: the last error's text, and whether objects are bound at once. */
static struct {
    SV *last_error;
    I32 nonlazy;
} my_cxt;

/* The text is formatted as every message is, so it carries the place of the failing call. The NUL that
   ends it is counted in the stored length; the text read back stops there. */
static void SaveError(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *const msv = Tarn_vmess(pat, &args);
    va_end(args);
    STRLEN len;
    const char *const message = SvPV(msv, len);
    Tarn_sv_setpvn(my_cxt.last_error, message, len + 1);
}

static void dl_generic_private_init(void)
{
    SvREFCNT_dec(my_cxt.last_error);
    my_cxt.last_error = Tarn_newSVpvn("", 0);
    const char *const nonlazy = getenv("TARN_DL_NONLAZY");
    my_cxt.nonlazy = nonlazy ? (I32)atoi(nonlazy) : 0;
}

static void dl_private_init(void)
{
    dl_generic_private_init();
}

/* The calling op's target when it has one, else a new mortal. */
static SV *S_xs_target(void)
{
    if (TL_op && (TL_op->op_private & OPpENTERSUB_HASTARG))
        return PAD_SVl(TL_op->op_targ);
    return Tarn_sv_newmortal();
}

static void XS_ZuveDuzeva_dl_load_file(CV *cv)
{
    dXSARGS;
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "filename, flags=0");
    const char *const filename = SvPV_nolen(ST(0));
    const IV flags = items > 1 ? SvIV(ST(1)) : 0;
    int mode = my_cxt.nonlazy ? RTLD_NOW : RTLD_LAZY;
    mode |= (flags & 1) ? RTLD_GLOBAL : RTLD_LOCAL;
    void *const handle = dlopen(filename, mode);
    SV *const result = Tarn_sv_newmortal();
    if (handle)
        Tarn_sv_setiv(result, (IV)(intptr_t)(handle));
    else
        SaveError("%s", dlerror());
    ST(0) = result;
    XSRETURN(1);
}

static void XS_ZuveDuzeva_dl_unload_file(CV *cv)
{
    dXSARGS;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "libref");
    void *const handle = (void *)(intptr_t)SvIV(ST(0));
    IV ok = 1;
    if (dlclose(handle)) {
        SaveError("%s", dlerror());
        ok = 0;
    }
    SV *const targ = S_xs_target();
    Tarn_sv_setiv_mg(targ, ok);
    ST(0) = targ;
    XSRETURN(1);
}

static void XS_ZuveDuzeva_dl_find_symbol(CV *cv)
{
    dXSARGS;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "libhandle, symbolname");
    void *const handle = (void *)(intptr_t)SvIV(ST(0));
    const char *const name = SvPV_nolen(ST(1));
    (void)dlerror();
    void *const sym = dlsym(handle, name);
    const char *const error = sym ? nullptr : dlerror();
    SV *const result = Tarn_sv_newmortal();
    if (sym)
        Tarn_sv_setiv(result, (IV)(intptr_t)(sym));
    else
        SaveError("%s", error ? error : "symbol not found");
    ST(0) = result;
    XSRETURN(1);
}

/* This platform does not report undefined symbols. */
static void XS_ZuveDuzeva_dl_undef_symbols(CV *cv)
{
    dXSARGS;
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    XSRETURN_EMPTY;
}

static void XS_ZuveDuzeva_dl_install_xsub(CV *cv)
{
    dXSARGS;
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "tarn_name, symref, filename=\"$Package\"");
    const char *const name = SvPV_nolen(ST(0));
    XSUBADDR_t const addr = (XSUBADDR_t)(intptr_t)SvIV(ST(1));
    const char *const filename = items > 2 ? SvPV_nolen(ST(2)) : "ZuveDuzeva";
    /* The file name is copied: the caller's string may not outlive the call. */
    CV *const xsub = Tarn_newXS_flags(name, addr, filename, nullptr, XSREG_OWN_FILENAME);
    ST(0) = Tarn_sv_2mortal(Tarn_newRV((SV *)xsub));
    XSRETURN(1);
}

static void XS_ZuveDuzeva_dl_error(CV *cv)
{
    dXSARGS;
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    SV *const targ = S_xs_target();
    Tarn_sv_setpv_mg(targ, SvPVX(my_cxt.last_error));
    EXTEND(sp, 1);
    ST(0) = targ;
    XSRETURN(1);
}

/* A version object's text, as a mortal. */
static SV *S_version_text(SV *version)
{
    SV *const text = Tarn_vstringify(version);
    return text == &TL_sv_undef ? text : Tarn_sv_2mortal(text);
}

/* The boot protocol's version check: the module's compiled-in version against the bootstrap parameter, or
   else the package's $XS_VERSION or $VERSION, when one of them is defined. */
void Tarn_xs_version_bootcheck(U32 items, U32 ax, const char *xs_version)
{
    SV *const module = ST(0);
    const char *const package = SvPV_nolen(module);
    SV *found = nullptr;
    const char *vn = nullptr;
    if (items >= 2) {
        found = ST(1);
    } else {
        found = Tarn_get_sv(Tarn_form("%s::%s", package, vn = "XS_VERSION"), 0);
        if (!found || !SvOK(found))
            found = Tarn_get_sv(Tarn_form("%s::%s", package, vn = "VERSION"), 0);
    }
    if (!found || !SvOK(found))
        return;
    SV *const xssv = Tarn_upg_version(Tarn_sv_2mortal(Tarn_newSVpv(xs_version, 0)), false);
    SV *pmsv = found;
    if (!(SvROK(found) && SvOBJECT(SvRV(found)) && Tarn_sv_derived_from(found, "version")))
        pmsv = Tarn_sv_2mortal(Tarn_new_version(found));
    if (Tarn_vcmp(pmsv, xssv)) {
        SV *const msg = Tarn_sv_2mortal(Tarn_newSVpvf(
            "%s object version %-p does not match %s%s%s%s %-p", package, S_version_text(xssv), vn ? "$" : "",
            vn ? package : "", vn ? "::" : "", vn ? vn : "bootstrap parameter", S_version_text(pmsv)));
        Tarn_croak("%s", SvPVX(msg));
    }
}

extern "C" void boot_ZuveDuzeva(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    Tarn_xs_version_bootcheck((U32)items, (U32)ax, ZUVEDUZEVA_VERSION);
    (void)Tarn_newXS("ZuveDuzeva::dl_load_file", XS_ZuveDuzeva_dl_load_file, ZUVEDUZEVA_FILE);
    (void)Tarn_newXS("ZuveDuzeva::dl_unload_file", XS_ZuveDuzeva_dl_unload_file, ZUVEDUZEVA_FILE);
    (void)Tarn_newXS("ZuveDuzeva::dl_find_symbol", XS_ZuveDuzeva_dl_find_symbol, ZUVEDUZEVA_FILE);
    (void)Tarn_newXS("ZuveDuzeva::dl_undef_symbols", XS_ZuveDuzeva_dl_undef_symbols, ZUVEDUZEVA_FILE);
    (void)Tarn_newXS("ZuveDuzeva::dl_install_xsub", XS_ZuveDuzeva_dl_install_xsub, ZUVEDUZEVA_FILE);
    (void)Tarn_newXS("ZuveDuzeva::dl_error", XS_ZuveDuzeva_dl_error, ZUVEDUZEVA_FILE);
    dl_private_init();
    if (TL_unitcheckav)
        Tarn_call_list(TL_scopestack_ix, TL_unitcheckav);
    XSRETURN_YES;
}
