// Localeinfo.cpp: questions about the current locale (names of days and months, separators, date and time
// formats, answer patterns, the character set) through the system's locale-information query.
#include <langinfo.h>
#include <string.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "0.03"

/* The item names are enumerators of the header, each also defined as a macro of its own name. */
#include "Localeinfo_switch.inc"

TARN_CONSTANT_SWITCH_XS(XS_Localeinfo_constant, S_constant, "Localeinfo")

TARN_XS(XS_Localeinfo_langinfo)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "code");
    const char *const text = nl_langinfo((nl_item)(I32)SvIV(ST(0)));
    XSRETURN_SV(text ? Tarn_sv_2mortal(Tarn_newSVpvn(text, strlen(text))) : &TL_sv_undef);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Localeinfo::constant", XS_Localeinfo_constant, "$", 0},
    {"Localeinfo::langinfo", XS_Localeinfo_langinfo, "$", 0},
};

TARN_BOOT(Localeinfo)
{
    TARN_XS_REGISTER(S_subs, "Localeinfo");
    TARN_BOOT_DONE;
}
