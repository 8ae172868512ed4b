// Logclient.cpp: the system log through the system's openlog, syslog, setlogmask and closelog, the mask of
// one priority and of those up to one, and the log's constants. The one piece of state is the copy of the
// identification that the system keeps pointing at while the log is open.
#include <syslog.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "0.27"

#include "Logclient_tables.inc"

TARN_CONSTANT_PROXY_XS(XS_Logclient_constant, "Logclient")

/* The module's copy of the ident given to openlog; null while none is in use. */
static SV *S_ident_svptr = nullptr;

static void S_release_ident(void)
{
    SV *const old = S_ident_svptr;
    S_ident_svptr = nullptr;
    SvREFCNT_dec(old);
}

/* When the interpreter ends, the log is closed before the copy the system points at goes. */
static void S_at_exit(void *unused)
{
    (void)unused;
    if (S_ident_svptr) {
        closelog();
        S_release_ident();
    }
}

/* The three macros this machine's header does not offer. */
TARN_XS(XS_Logclient_LOG_FAC)
{
    dXSI32;
    static const char *const names[] = {"LOG_FAC", "LOG_PRI", "LOG_MAKEPRI"};
    if (items != (ix == 2 ? 2 : 1))
        Tarn_croak_xs_usage(cv, ix == 2 ? "fac, pri" : "p");
    for (I32 i = 0; i < items; i++)
        (void)Tarn_sv_2iv_flags(ST(i), SVarg_GET_MAGIC);
    Tarn_croak("Your vendor has not defined the Logclient macro %s", names[ix]);
}

TARN_XS(XS_Logclient_LOG_MASK)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "pri");
    const U32 pri = (U32)Tarn_sv_2iv_flags(ST(0), SVarg_GET_MAGIC);
    XSRETURN_IV((I32)(1U << (pri & 31)));
}

TARN_XS(XS_Logclient_LOG_UPTO)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "pri");
    const U32 pri = (U32)Tarn_sv_2iv_flags(ST(0), SVarg_GET_MAGIC);
    XSRETURN_IV((IV)(I32)(1U << ((pri + 1) & 31)) - 1);
}

/* The new copy is in place, and given to the system, before the old one goes. */
TARN_XS(XS_Logclient_openlog_xs)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "ident, option, facility");
    const int option = (int)Tarn_sv_2iv_flags(ST(1), SVarg_GET_MAGIC);
    const int facility = (int)Tarn_sv_2iv_flags(ST(2), SVarg_GET_MAGIC);
    STRLEN len;
    const char *const ident = SvPV(ST(0), len);
    SV *const old = S_ident_svptr;
    S_ident_svptr = Tarn_newSVpvn(ident, len);
    openlog(SvPVX(S_ident_svptr), option, facility);
    SvREFCNT_dec(old);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Logclient_syslog_xs)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "priority, message");
    const int priority = (int)Tarn_sv_2iv_flags(ST(0), SVarg_GET_MAGIC);
    syslog(priority, "%s", SvPV_nolen(ST(1)));
    XSRETURN_EMPTY;
}

TARN_XS(XS_Logclient_setlogmask_xs)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "mask");
    XSRETURN_IV(setlogmask((int)Tarn_sv_2iv_flags(ST(0), SVarg_GET_MAGIC)));
}

TARN_XS(XS_Logclient_closelog_xs)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    closelog();
    S_release_ident();
    XSRETURN_EMPTY;
}

static const struct tarn_xs_entry S_subs[] = {
    {"Logclient::constant", XS_Logclient_constant, nullptr, 0},
    {"Logclient::LOG_FAC", XS_Logclient_LOG_FAC, nullptr, 0},
    {"Logclient::LOG_PRI", XS_Logclient_LOG_FAC, nullptr, 1},
    {"Logclient::LOG_MAKEPRI", XS_Logclient_LOG_FAC, nullptr, 2},
    {"Logclient::LOG_MASK", XS_Logclient_LOG_MASK, nullptr, 0},
    {"Logclient::LOG_UPTO", XS_Logclient_LOG_UPTO, nullptr, 0},
    {"Logclient::openlog_xs", XS_Logclient_openlog_xs, nullptr, 0},
    {"Logclient::syslog_xs", XS_Logclient_syslog_xs, nullptr, 0},
    {"Logclient::setlogmask_xs", XS_Logclient_setlogmask_xs, nullptr, 0},
    {"Logclient::closelog_xs", XS_Logclient_closelog_xs, nullptr, 0},
};

TARN_BOOT(Logclient)
{
    TARN_XS_REGISTER(S_subs, "Logclient");
    (void)Tarn_constant_install(&Logclient_constant_tables);
    Tarn_call_atexit(S_at_exit, nullptr);
    TARN_BOOT_DONE;
}
