// ZuveDuzeva.cpp: the dynamic loader's primitives over the system's dynamic linker, carried in the program
// and registered by main's xs_init; the script half of the loader in the library drives them.
#include <dlfcn.h>

#include "tarn.h"
#include "startup.h"

#define TARN_XS_VERSION "1.10"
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

TARN_XS(XS_ZuveDuzeva_dl_load_file)
{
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

TARN_XS(XS_ZuveDuzeva_dl_unload_file)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "libref");
    void *const handle = (void *)(intptr_t)SvIV(ST(0));
    IV ok = 1;
    if (dlclose(handle)) {
        SaveError("%s", dlerror());
        ok = 0;
    }
    XSRETURN_IV(ok);
}

TARN_XS(XS_ZuveDuzeva_dl_find_symbol)
{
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
TARN_XS(XS_ZuveDuzeva_dl_undef_symbols)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    XSRETURN_EMPTY;
}

TARN_XS(XS_ZuveDuzeva_dl_install_xsub)
{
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

TARN_XS(XS_ZuveDuzeva_dl_error)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    EXTEND(sp, 1);
    XSRETURN_PV(SvPVX(my_cxt.last_error));
}

static const struct tarn_xs_entry S_loader_subs[] = {
    {"ZuveDuzeva::dl_load_file", XS_ZuveDuzeva_dl_load_file, nullptr, 0},
    {"ZuveDuzeva::dl_unload_file", XS_ZuveDuzeva_dl_unload_file, nullptr, 0},
    {"ZuveDuzeva::dl_find_symbol", XS_ZuveDuzeva_dl_find_symbol, nullptr, 0},
    {"ZuveDuzeva::dl_undef_symbols", XS_ZuveDuzeva_dl_undef_symbols, nullptr, 0},
    {"ZuveDuzeva::dl_install_xsub", XS_ZuveDuzeva_dl_install_xsub, nullptr, 0},
    {"ZuveDuzeva::dl_error", XS_ZuveDuzeva_dl_error, nullptr, 0},
};

TARN_BOOT(ZuveDuzeva)
{
    TARN_XS_REGISTER(S_loader_subs, ZUVEDUZEVA_FILE);
    dl_private_init();
    TARN_BOOT_DONE;
}
