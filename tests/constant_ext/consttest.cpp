// consttest.cpp: the module of the constant machinery's script tests: installed constants of every kind of
// row from TarnConstTest.names, and a name switch from TarnConstSwitch.names whose values include one
// computed at each lookup from a variable that TarnConstTest::set_variable sets.
#include <errno.h>
#include <unistd.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "1.00"
#define TC_YES

static IV S_variable;

#include "TarnConstSwitch_switch.inc"
#include "TarnConstTest_tables.inc"

TARN_CONSTANT_PROXY_XS(XS_TarnConstTest_constant, "TarnConstTest")
TARN_CONSTANT_SWITCH_XS(XS_TarnConstTest__constant, S_tc_lookup, "TarnConstTest")

TARN_XS(XS_TarnConstTest_set_variable)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "value");
    S_variable = SvIV(ST(0));
    XSRETURN_EMPTY;
}

static const struct tarn_xs_entry S_subs[] = {
    {"TarnConstTest::constant", XS_TarnConstTest_constant, nullptr, 0},
    {"TarnConstTest::_constant", XS_TarnConstTest__constant, nullptr, 0},
    {"TarnConstTest::set_variable", XS_TarnConstTest_set_variable, nullptr, 0},
};

TARN_BOOT(TarnConstTest)
{
    TARN_XS_REGISTER(S_subs, "TarnConstTest");
    (void)Tarn_constant_install(&TarnConstTest_constant_tables);
    TARN_BOOT_DONE;
}
