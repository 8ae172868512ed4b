// Hostlookup.cpp: Hostlookup::ghname, the host name that the system's gethostname gives.
#include <unistd.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "1.11"

/* The bytes up to the first zero, at most the buffer's 256 even when the system leaves no zero. */
TARN_XS(XS_Hostlookup_ghname)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        XSRETURN_UNDEF;
    const char *const end = (const char *)memchr(name, '\0', sizeof name);
    const STRLEN len = end ? (STRLEN)(end - name) : sizeof name;
    EXTEND(sp, 1);
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn(name, len)));
}

static const struct tarn_xs_entry S_subs[] = {
    {"Hostlookup::ghname", XS_Hostlookup_ghname, nullptr, 0},
};

TARN_BOOT(Hostlookup)
{
    TARN_XS_REGISTER(S_subs, "Hostlookup");
    TARN_BOOT_DONE;
}
