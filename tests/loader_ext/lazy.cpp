// lazy.cpp: an extension module whose one sub calls a function that nothing defines, so that it opens
// only when functions are bound as they are first called.
#include "tarn/ext.h"

extern "C" void tarn_loadtest_nowhere(void);

TARN_XS(XS_TarnLoadLazy_call)
{
    tarn_loadtest_nowhere();
}

static const struct tarn_xs_entry S_subs[] = {
    {"TarnLoadLazy::call", XS_TarnLoadLazy_call, nullptr, 0},
};

#define TARN_XS_VERSION "0.01"
TARN_BOOT(TarnLoadLazy)
{
    TARN_XS_REGISTER(S_subs, "TarnLoadLazy");
    TARN_BOOT_DONE;
}
