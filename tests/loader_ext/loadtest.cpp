// loadtest.cpp: an extension module for the loader's tests: its boot function checks its version against
// the bootstrap parameter or the package's version variables, and registers one native sub.
#include "tarn/ext.h"

#define TARN_XS_VERSION "0.02"

/* TarnLoadTest::add(a, b): the sum of two integers. */
TARN_XS(XS_TarnLoadTest_add)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "a, b");
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(SvIV(ST(0)) + SvIV(ST(1))));
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"TarnLoadTest::add", XS_TarnLoadTest_add, nullptr, 0},
};

TARN_BOOT(TarnLoadTest)
{
    TARN_XS_REGISTER(S_subs, "TarnLoadTest");
    TARN_BOOT_DONE;
}
