// Greet.cpp: the compiled half of a module built outside the interpreter's tree, against its installed
// headers: a greeting made of its argument, and the sum of its arguments.
#include "tarn/ext.h"

#define TARN_XS_VERSION "1.00"

/* Greet::hello(name): "hello, NAME". */
TARN_XS(XS_Greet_hello)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "name");
    ST(0) = Tarn_sv_2mortal(Tarn_newSVpvf("hello, %s", SvPV_nolen(ST(0))));
    XSRETURN(1);
}

/* Greet::sum(numbers...): their sum as an integer, in the calling op's target. */
TARN_XS(XS_Greet_sum)
{
    IV total = 0;
    for (I32 i = 0; i < items; i++)
        total += SvIV(ST(i));
    XSRETURN_IV(total);
}

static const struct tarn_xs_entry S_greet_subs[] = {
    {"Greet::hello", XS_Greet_hello, NULL, 0},
    {"Greet::sum", XS_Greet_sum, NULL, 0},
};

TARN_BOOT(Greet)
{
    TARN_XS_REGISTER(S_greet_subs, "Greet");
    TARN_BOOT_DONE;
}
