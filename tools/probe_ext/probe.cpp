// probe.cpp: a probe extension module, built with include/tarn/ alone on its include path: its boot function
// follows the extension entry protocol and registers one native sub that builds a scalar, an array and a hash.
#include "tarn/ext.h"

/* TarnProbe::make(value): a reference to a hash { name => value, list => [value, value] }. */
TARN_XS(XS_TarnProbe_make)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "value");
    SV *const value = ST(0);
    AV *const list = (AV *)Tarn_newSV_type(SVt_PVAV);
    Tarn_av_push(list, Tarn_newSVsv(value));
    Tarn_av_push(list, Tarn_newSVsv(value));
    HV *const hash = (HV *)Tarn_newSV_type(SVt_PVHV);
    hv_store(hash, "name", 4, Tarn_newSVsv(value), 0);
    hv_store(hash, "list", 4, Tarn_newRV_noinc((SV *)list), 0);
    ST(0) = Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)hash));
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"TarnProbe::make", XS_TarnProbe_make, nullptr, 0},
};

/* The boot function: called with the package name, it registers the module's subs. */
#define TARN_XS_VERSION "0.01"
TARN_BOOT(TarnProbe)
{
    TARN_XS_REGISTER(S_subs, "TarnProbe");
    TARN_BOOT_DONE;
}
