// loadtest.cpp: an extension module for the loader's tests: its boot function checks its version against
// the bootstrap parameter or the package's version variables, and registers one native sub.
#include "tarn/ext.h"

#define LOADTEST_VERSION "0.02"

/* TarnLoadTest::add(a, b): the sum of two integers. */
static void XS_TarnLoadTest_add(CV *cv)
{
    dXSARGS;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "a, b");
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(SvIV(ST(0)) + SvIV(ST(1))));
    XSRETURN(1);
}

extern "C" void boot_TarnLoadTest(CV *cv)
{
    dXSARGS;
    if (items < 1)
        Tarn_croak_xs_usage(cv, "package, ...");
    Tarn_xs_version_bootcheck((U32)items, (U32)ax, LOADTEST_VERSION);
    Tarn_newXS("TarnLoadTest::add", XS_TarnLoadTest_add, __FILE__);
    XSRETURN_YES;
}
