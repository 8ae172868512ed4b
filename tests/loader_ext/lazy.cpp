// lazy.cpp: an extension module whose one sub calls a function that nothing defines, so that it opens
// only when functions are bound as they are first called.
#include "tarn/ext.h"

extern "C" void tarn_loadtest_nowhere(void);

static void XS_TarnLoadLazy_call(CV *cv)
{
    TARN_UNUSED(cv);
    tarn_loadtest_nowhere();
}

extern "C" void boot_TarnLoadLazy(CV *cv)
{
    TARN_UNUSED(cv);
    dXSARGS;
    TARN_UNUSED(items);
    Tarn_newXS("TarnLoadLazy::call", XS_TarnLoadLazy_call, __FILE__);
    XSRETURN_YES;
}
