// Sysapi.cpp: the Sysapi module's boot (every sub of its files registered in one order, this machine's header
// constants and the limits computed at load), the wait-status macros, character classes over whole strings,
// a raw open, setlocale and localeconv kept in step with the interpreter's locale state, and the math library.
#include <errno.h>
#include <fcntl.h>
#include <float.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <netdb.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <ctype.h>

#include "Sysapi.h"

// Scripts reach the C library here through small subs that check the argument count, convert the
// arguments from the stack, make one library call and leave the result in the argument slots.
// Several names can share one body: the wait-status names by alias number, the character tests and
// one-argument math functions through macros. The boot at the end registers the tables of all the
// module's files, then installs the constants, then adds the values that have to be computed in
// the running process. The locale is process-wide state: setlocale changes it, while localeconv
// and the character tests read whatever is in force when they are called.
#define TARN_XS_VERSION "1.19"

/* A double cannot hold this machine's long double range: these two are missing names rather than an
   infinity and a zero. */
#undef LDBL_MAX
#undef LDBL_MIN
#include "Sysapi_tables.inc"

// Defines the XS_Sysapi_constant function that the first row of S_main_subs registers.
TARN_CONSTANT_PROXY_XS(XS_Sysapi_constant, "Sysapi")

/* ---- Wait statuses: one function behind six names, told apart by the alias number. ---- */

TARN_XS(XS_Sysapi_WEXITSTATUS)
{
    // Declares ix, the alias number stored with the sub being called; it comes from the last
    // column of the six rows in S_main_subs, so the cases below and those rows must change
    // together.
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "status");
    const int status = (int)SvIV(ST(0));
    IV result;
    // The macros only take the status word apart. With the usual Unix encoding, status 256 is a
    // normal exit with code 1, so WIFEXITED and WEXITSTATUS both give 1; status 9 is a death by
    // signal 9, so WIFSIGNALED gives 1 and WTERMSIG gives 9. The exit code and signal numbers mean
    // something only when the matching WIF test is true.
    switch (ix) {
    case 0: result = WEXITSTATUS(status); break;
    case 1: result = WIFEXITED(status) ? 1 : 0; break;
    case 2: result = WIFSIGNALED(status) ? 1 : 0; break;
    case 3: result = WIFSTOPPED(status) ? 1 : 0; break;
    case 4: result = WSTOPSIG(status); break;
    case 5: result = WTERMSIG(status); break;
    // Reached only if a row registers this function with a number outside 0 to 5; without it
    // result would be returned unset.
    default: Tarn_croak("Illegal alias %d for Sysapi::W*", (int)ix);
    }
    XSRETURN_IV(result);
}

/* ---- Character classes: 1 when every byte of the string passes the current locale's test. ---- */

static void S_charclass(CV *cv, I32 ax, I32 items, int (*test)(int))
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "charstring");
    STRLEN len;
    // The bytes are unsigned because the ctype functions accept only EOF and values that fit an
    // unsigned char; a plain char of 0xE9 could arrive as a negative number.
    const unsigned char *s = (const unsigned char *)SvPV(ST(0), len);
    const unsigned char *const end = s + len;
    // Stops at the first byte that fails, so "12a" under isdigit ends before "a" and gives 0. An
    // empty string never enters the loop and gives 1. The length comes from the value, so an
    // embedded NUL is tested like any other byte.
    while (s < end && test(*s))
        s++;
    XSRETURN_IV(s == end ? 1 : 0);
}

// The name serves both as part of the sub's name and as the library function passed to
// S_charclass. Since no parenthesis opens right after it there, a function-like macro of the same
// name is not expanded and the real function is passed.
#define SYSAPI_CHARCLASS(name) \
    TARN_XS(XS_Sysapi_##name) { S_charclass(cv, ax, items, name); }
SYSAPI_CHARCLASS(isalnum)
SYSAPI_CHARCLASS(isalpha)
SYSAPI_CHARCLASS(iscntrl)
SYSAPI_CHARCLASS(isdigit)
SYSAPI_CHARCLASS(isgraph)
SYSAPI_CHARCLASS(islower)
SYSAPI_CHARCLASS(isprint)
SYSAPI_CHARCLASS(ispunct)
SYSAPI_CHARCLASS(isspace)
SYSAPI_CHARCLASS(isupper)
SYSAPI_CHARCLASS(isxdigit)

/* ---- open, returning the descriptor. ---- */

TARN_XS(XS_Sysapi_open)
{
    if (items < 1 || items > 3)
        Tarn_croak_xs_usage(cv, "filename, flags = O_RDONLY, mode = 0666");
    const char *const filename = SvPV_nolen(ST(0));
    // The flags are the platform's own O_ bits, passed through unchanged.
    const int flags = items > 1 ? (int)SvIV(ST(1)) : O_RDONLY;
    // The mode matters only when the call creates a file, and the process umask is still applied:
    // 0666 under a umask of 022 makes a file with 0644.
    const mode_t mode = items > 2 ? (mode_t)(U32)(UV)SvNV(ST(2)) : 0666;
    // O_RDONLY is 0 on the usual platforms, so a plain read-only open skips the taint check, while
    // any flag that writes, creates or truncates triggers it. The check comes before the call, so
    // that a refusal leaves no file behind.
    if (TL_tainting && (flags & (O_WRONLY | O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_EXCL)))
        Tarn_taint_proper(nullptr, "open");
    // Descriptor 0 is a valid result and comes back as "0 but true", so a script can test the
    // result for truth; a failed open gives undef.
    XSRETURN_SV(Sysapi_sysret(open(filename, flags, mode)));
}

/* ---- The locale. ---- */

static void S_store_text(HV *hv, const char *key, const char *value)
{
    if (value && *value)
        (void)hv_store(hv, key, (I32)strlen(key), Tarn_newSVpv(value, 0), 0);
}

// CHAR_MAX is how the C library says that the locale does not define a numeric field. Such a field
// gets no key, which keeps it distinct from a real 0.
static void S_store_number(HV *hv, const char *key, char value)
{
    if (value != CHAR_MAX)
        (void)hv_store(hv, key, (I32)strlen(key), Tarn_newSViv(value), 0);
}

// Returns a reference to a new hash that has keys only for the fields the locale defines. In the
// "C" locale that leaves just decimal_point with ".", since the other strings are empty and the
// numbers are CHAR_MAX; callers have to allow for absent keys.
TARN_XS(XS_Sysapi_localeconv)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    HV *const hv = (HV *)Tarn_sv_2mortal((SV *)Tarn_newSV_type(SVt_PVHV));
    // The structure belongs to the library and a later localeconv or setlocale may overwrite it,
    // so its fields are copied into the hash at once.
    const struct lconv *const lc = localeconv();
    if (lc) {
        S_store_text(hv, "decimal_point", lc->decimal_point);
        S_store_text(hv, "thousands_sep", lc->thousands_sep);
        S_store_text(hv, "grouping", lc->grouping);
        S_store_text(hv, "int_curr_symbol", lc->int_curr_symbol);
        S_store_text(hv, "currency_symbol", lc->currency_symbol);
        S_store_text(hv, "mon_decimal_point", lc->mon_decimal_point);
        S_store_text(hv, "mon_thousands_sep", lc->mon_thousands_sep);
        S_store_text(hv, "mon_grouping", lc->mon_grouping);
        S_store_text(hv, "positive_sign", lc->positive_sign);
        S_store_text(hv, "negative_sign", lc->negative_sign);
        S_store_number(hv, "int_frac_digits", lc->int_frac_digits);
        S_store_number(hv, "frac_digits", lc->frac_digits);
        S_store_number(hv, "p_cs_precedes", lc->p_cs_precedes);
        S_store_number(hv, "p_sep_by_space", lc->p_sep_by_space);
        S_store_number(hv, "n_cs_precedes", lc->n_cs_precedes);
        S_store_number(hv, "n_sep_by_space", lc->n_sep_by_space);
        S_store_number(hv, "p_sign_posn", lc->p_sign_posn);
        S_store_number(hv, "n_sign_posn", lc->n_sign_posn);
    }
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newRV((SV *)hv)));
}

TARN_XS(XS_Sysapi_setlocale)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "category, locale = 0");
    const int category = (int)SvIV(ST(0));
    // Three cases: no second argument passes null, which only asks for the current name; undef
    // passes "", which selects the locale from the environment; anything else is the name to set.
    const char *const wanted = items > 1 ? (SvOK(ST(1)) ? SvPV_nolen(ST(1)) : "") : nullptr;
    // A null answer means the request could not be met, and the locale is then unchanged, so
    // returning before the switch leaves the interpreter's state alone too.
    const char *const got = setlocale(category, wanted);
    if (!got)
        XSRETURN_UNDEF;
    /* A later setlocale may overwrite the name the library returned: the result is made first, as a copy,
       and the interpreter's state is refreshed from the library's own answers. */
    SV *const result = Sysapi_targ_pv(got);
    // Only the categories the interpreter keeps state for need a refresh; others, such as LC_TIME,
    // change in the library alone. A mere query passes through here too and refreshes with the
    // current name.
    switch (category) {
    case LC_CTYPE: Tarn_new_ctype(SvPVX(result)); break;
    case LC_COLLATE: Tarn_new_collate(SvPVX(result)); break;
    case LC_NUMERIC: Tarn_new_numeric(SvPVX(result)); break;
    // The name returned for LC_ALL may be a composite of several categories, so each category is
    // asked for its own name.
    case LC_ALL:
        Tarn_new_ctype(setlocale(LC_CTYPE, nullptr));
        Tarn_new_collate(setlocale(LC_COLLATE, nullptr));
        Tarn_new_numeric(setlocale(LC_NUMERIC, nullptr));
        break;
    default: break;
    }
    XSRETURN_SV(result);
}

/* ---- The math library. ---- */

#define SYSAPI_MATH1(name)                   \
    TARN_XS(XS_Sysapi_##name)                \
    {                                        \
        if (items != 1)                      \
            Tarn_croak_xs_usage(cv, "x");    \
        XSRETURN_NV(name(SvNV(ST(0))));      \
    }
// No argument is checked for range: the library's answer goes back as it is, so acos(2) gives a
// NaN.
SYSAPI_MATH1(acos)
SYSAPI_MATH1(asin)
SYSAPI_MATH1(atan)
SYSAPI_MATH1(ceil)
SYSAPI_MATH1(cosh)
SYSAPI_MATH1(floor)
SYSAPI_MATH1(log10)
SYSAPI_MATH1(sinh)
SYSAPI_MATH1(tan)
SYSAPI_MATH1(tanh)

TARN_XS(XS_Sysapi_fmod)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "x, y");
    // The first argument is converted in its own statement because C++ leaves the evaluation order
    // of function arguments open, and a conversion may have effects of its own.
    const NV x = SvNV(ST(0));
    // The result takes the sign of x: fmod(-7, 3) is -1.
    XSRETURN_NV(fmod(x, SvNV(ST(1))));
}

TARN_XS(XS_Sysapi_ldexp)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "x, exp");
    const NV x = SvNV(ST(0));
    // Computes x times 2 to the power exp: ldexp(0.75, 3) is 6.
    XSRETURN_NV(ldexp(x, (int)SvIV(ST(1))));
}

/* frexp and modf give two results for one argument: the stack is grown for the second. */
static void S_two_results(I32 ax, SV *first, SV *second)
{
    // Starts one slot below ST(0), so the first push replaces the argument. Both values must
    // therefore be computed before the call. XSRETURN here leaves only this helper, so the caller
    // must do nothing more afterwards.
    SV **sp = TL_stack_base + ax - 1;
    EXTEND(sp, 2);
    PUSHs(Tarn_sv_2mortal(first));
    PUSHs(Tarn_sv_2mortal(second));
    XSRETURN(2);
}

TARN_XS(XS_Sysapi_frexp)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "x");
    int exponent;
    // The mantissa's size is at least 0.5 and below 1, or it is 0: frexp(8) gives 0.5 and 4, as
    // 0.5 * 2^4 is 8.
    const NV mantissa = frexp(SvNV(ST(0)), &exponent);
    S_two_results(ax, Tarn_newSVnv(mantissa), Tarn_newSViv(exponent));
}

TARN_XS(XS_Sysapi_modf)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "x");
    NV integral;
    // Both parts keep the argument's sign: modf(-3.25) gives -0.25 and then -3.
    const NV fraction = modf(SvNV(ST(0)), &integral);
    S_two_results(ax, Tarn_newSVnv(fraction), Tarn_newSVnv(integral));
}

// Each row holds the script's name, the function and, last, the alias number, which only the
// wait-status function reads.
static const struct tarn_xs_entry S_main_subs[] = {
    {"Sysapi::constant", XS_Sysapi_constant, nullptr, 0},
    {"Sysapi::WIFSIGNALED", XS_Sysapi_WEXITSTATUS, nullptr, 2},
    {"Sysapi::WIFSTOPPED", XS_Sysapi_WEXITSTATUS, nullptr, 3},
    {"Sysapi::WIFEXITED", XS_Sysapi_WEXITSTATUS, nullptr, 1},
    {"Sysapi::WEXITSTATUS", XS_Sysapi_WEXITSTATUS, nullptr, 0},
    {"Sysapi::WTERMSIG", XS_Sysapi_WEXITSTATUS, nullptr, 5},
    {"Sysapi::WSTOPSIG", XS_Sysapi_WEXITSTATUS, nullptr, 4},
    {"Sysapi::isalnum", XS_Sysapi_isalnum, nullptr, 0},
    {"Sysapi::isalpha", XS_Sysapi_isalpha, nullptr, 0},
    {"Sysapi::iscntrl", XS_Sysapi_iscntrl, nullptr, 0},
    {"Sysapi::isdigit", XS_Sysapi_isdigit, nullptr, 0},
    {"Sysapi::isgraph", XS_Sysapi_isgraph, nullptr, 0},
    {"Sysapi::islower", XS_Sysapi_islower, nullptr, 0},
    {"Sysapi::isprint", XS_Sysapi_isprint, nullptr, 0},
    {"Sysapi::ispunct", XS_Sysapi_ispunct, nullptr, 0},
    {"Sysapi::isspace", XS_Sysapi_isspace, nullptr, 0},
    {"Sysapi::isupper", XS_Sysapi_isupper, nullptr, 0},
    {"Sysapi::isxdigit", XS_Sysapi_isxdigit, nullptr, 0},
    {"Sysapi::open", XS_Sysapi_open, nullptr, 0},
    {"Sysapi::localeconv", XS_Sysapi_localeconv, nullptr, 0},
    {"Sysapi::setlocale", XS_Sysapi_setlocale, nullptr, 0},
    {"Sysapi::acos", XS_Sysapi_acos, nullptr, 0},
    {"Sysapi::asin", XS_Sysapi_asin, nullptr, 0},
    {"Sysapi::atan", XS_Sysapi_atan, nullptr, 0},
    {"Sysapi::ceil", XS_Sysapi_ceil, nullptr, 0},
    {"Sysapi::cosh", XS_Sysapi_cosh, nullptr, 0},
    {"Sysapi::floor", XS_Sysapi_floor, nullptr, 0},
    {"Sysapi::fmod", XS_Sysapi_fmod, nullptr, 0},
    {"Sysapi::frexp", XS_Sysapi_frexp, nullptr, 0},
    {"Sysapi::ldexp", XS_Sysapi_ldexp, nullptr, 0},
    {"Sysapi::log10", XS_Sysapi_log10, nullptr, 0},
    {"Sysapi::modf", XS_Sysapi_modf, nullptr, 0},
    {"Sysapi::sinh", XS_Sysapi_sinh, nullptr, 0},
    {"Sysapi::tan", XS_Sysapi_tan, nullptr, 0},
    {"Sysapi::tanh", XS_Sysapi_tanh, nullptr, 0},
};

/* ---- Boot. ---- */

static void S_add_iv(HV *stash, const char *name, IV value)
{
    Tarn_constant_add_symbol(stash, "Sysapi", name, (I32)strlen(name), Tarn_newSViv(value));
}

static void S_add_nv(HV *stash, const char *name, NV value)
{
    Tarn_constant_add_symbol(stash, "Sysapi", name, (I32)strlen(name), Tarn_newSVnv(value));
}

// Registers the subs first and then fills the stash with constants, both under the package name
// "Sysapi".
TARN_BOOT(Sysapi)
{
    const struct sysapi_subs order[] = {
        Sysapi_sigset_subs, Sysapi_termios_subs, SYSAPI_SUBS(S_main_subs), Sysapi_sigaction_subs, Sysapi_fd_subs,
        Sysapi_mb_subs, Sysapi_tc_subs, Sysapi_time_subs, Sysapi_fs_subs,
    };
    for (const struct sysapi_subs &subs : order)
        Tarn_xs_register(subs.table, subs.count, "Sysapi");

    HV *const stash = Tarn_constant_install(&Sysapi_constant_tables);
    /* The values this machine decides when the module loads. */
    S_add_iv(stash, "CLK_TCK", (IV)sysconf(_SC_CLK_TCK));
    // MB_CUR_MAX depends on the locale in force, so the constant keeps the value from load time
    // even if setlocale is called later.
    S_add_iv(stash, "MB_CUR_MAX", (IV)MB_CUR_MAX);
    // The three dispositions are function pointers in C; they go through intptr_t to become plain
    // integers.
    S_add_iv(stash, "SIG_DFL", (IV)(intptr_t)SIG_DFL);
    S_add_iv(stash, "SIG_ERR", (IV)(intptr_t)SIG_ERR);
    S_add_iv(stash, "SIG_IGN", (IV)(intptr_t)SIG_IGN);
    S_add_nv(stash, "FLT_ROUNDS", (NV)FLT_ROUNDS);
    S_add_nv(stash, "HUGE_VAL", HUGE_VAL);
    S_add_nv(stash, "DBL_MAX", DBL_MAX);
    S_add_nv(stash, "FLT_MAX", (NV)FLT_MAX);
    S_add_nv(stash, "DBL_EPSILON", DBL_EPSILON);
    S_add_nv(stash, "DBL_MIN", DBL_MIN);
    S_add_nv(stash, "FLT_EPSILON", (NV)FLT_EPSILON);
    S_add_nv(stash, "FLT_MIN", (NV)FLT_MIN);
    // With glibc these two expand to function calls, so their values are known only at run time.
    S_add_iv(stash, "SIGRTMAX", (IV)(I32)SIGRTMAX);
    S_add_iv(stash, "SIGRTMIN", (IV)(I32)SIGRTMIN);
    TL_sub_generation++;
    TARN_BOOT_DONE;
}
