// Greet.cpp: the compiled half of a module built outside the interpreter's tree, against its installed
// headers: a greeting made of its argument, and the sum of its arguments.
#include "tarn/ext.h"

/* Greet::hello(name): "hello, NAME". */
static void XS_Greet_hello(CV *cv)
{
    dXSARGS;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "name");
    ST(0) = Tarn_sv_2mortal(Tarn_newSVpvf("hello, %s", SvPV_nolen(ST(0))));
    XSRETURN(1);
}

/* Greet::sum(numbers...): their sum as an integer. */
static void XS_Greet_sum(CV *cv)
{
    dXSARGS;
    (void)cv;
    IV total = 0;
    for (I32 i = 0; i < items; i++)
        total += SvIV(ST(i));
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(total));
    XSRETURN(1);
}

extern "C" void boot_Greet(CV *cv)
{
    dXSARGS;
    if (items < 1)
        Tarn_croak_xs_usage(cv, "package, ...");
    Tarn_xs_version_bootcheck((U32)items, (U32)ax, "1.00");
    Tarn_newXS("Greet::hello", XS_Greet_hello, __FILE__);
    Tarn_newXS("Greet::sum", XS_Greet_sum, __FILE__);
    XSRETURN_YES;
}
