// badapi.cpp: an extension module built as if against headers of another interface: the interface version
// it compiles into its boot function is the one the build gives, so that the program refuses to run it.
#include "tarn/ext.h"

#undef TARN_API_VERSION
#define TARN_API_VERSION TARN_LOADTEST_API_VERSION
#define TARN_XS_VERSION "0.01"

/* Never reached: the boot refuses the module before it registers anything. */
TARN_XS(XS_TarnLoadBadApi_reached)
{
    XSRETURN_YES;
}

static const struct tarn_xs_entry S_subs[] = {
    {"TarnLoadBadApi::reached", XS_TarnLoadBadApi_reached, nullptr, 0},
};

TARN_BOOT(TarnLoadBadApi)
{
    TARN_XS_REGISTER(S_subs, "TarnLoadBadApi");
    TARN_BOOT_DONE;
}
