// Sysapi_conv.cpp: Sysapi's calendar-time functions (broken-down time to text and to epoch seconds, zone
// names, process times), multibyte and wide-character conversions, collation, and number parsing that
// tells how much of the text was left.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/times.h>
#include <time.h>
#include <wchar.h>

#include "Sysapi.h"

// Scripts get the C library's time, multibyte, collation and number-parsing calls here. The time
// subs build a struct tm from positional arguments through one shared helper, so they agree on
// field order and defaults. The multibyte subs that store a result follow one path: limit the
// count to the source, grow the destination, convert, then set the length last. The number parsers
// share a helper that returns the number and, in list context, how much text was left. Much of the
// outcome depends on the process-wide locale and time zone, which these calls read as they stand.
#define TM_USAGE "sec, min, hour, mday, mon, year, wday = 0, yday = 0, isdst = -1"

static void my_tzset(void)
{
    tzset();
}

/* A broken-down time from the arguments from ST(first), with the defaults of the missing trailing fields. */
static void S_tm_from_args(struct tm *tm, I32 ax, I32 items, I32 first, int wday, int yday)
{
    // Fields that the nine arguments do not cover start from zeros and from what Tarn_init_tm
    // sets, so no stack garbage reaches the library.
    memset(tm, 0, sizeof *tm);
    Tarn_init_tm(tm);
    // The defaults sit in argument order, and the loop overwrites only those that were passed. For
    // strftime, first is 1 to skip the format: with 7 arguments the loop fills f[0] to f[5] and
    // leaves wday, yday and isdst at their defaults.
    int f[9] = {0, 0, 0, 0, 0, 0, wday, yday, -1};
    for (I32 i = 0; i < 9 && first + i < items; i++)
        f[i] = (int)(I32)SvIV(ST(first + i));
    // The values are stored in C's own units: months count from 0 and years from 1900, so March
    // 2024 is mon 2, year 124.
    tm->tm_sec = f[0];
    tm->tm_min = f[1];
    tm->tm_hour = f[2];
    tm->tm_mday = f[3];
    tm->tm_mon = f[4];
    tm->tm_year = f[5];
    tm->tm_wday = f[6];
    tm->tm_yday = f[7];
    tm->tm_isdst = f[8];
}

TARN_XS(XS_Sysapi_asctime)
{
    if (items < 6 || items > 9)
        Tarn_croak_xs_usage(cv, TM_USAGE);
    struct tm tm;
    S_tm_from_args(&tm, ax, items, 0, 0, 0);
    char buf[64];
    // Nothing is normalized or worked out from the date: with wday left out, its default 0 prints
    // as "Sun" whatever the day is. The text ends in a newline, as the library makes it.
    XSRETURN_SV(Sysapi_targ_pv(asctime_r(&tm, buf)));
}

TARN_XS(XS_Sysapi_mktime)
{
    if (items < 6 || items > 9)
        Tarn_croak_xs_usage(cv, TM_USAGE);
    struct tm tm;
    S_tm_from_args(&tm, ax, items, 0, 0, 0);
    // The library normalizes only the local struct, so the caller's values stay as they were; it
    // ignores wday and yday. The default isdst of -1 lets it decide whether summer time applies.
    // The epoch itself, 0, comes back as "0 but true".
    XSRETURN_SV(Sysapi_sysret((IV)mktime(&tm)));
}

TARN_XS(XS_Sysapi_strftime)
{
    if (items < 7 || items > 10)
        Tarn_croak_xs_usage(cv, "fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1");
    SV *const fmt = ST(0);
    const char *const format = SvPV_nolen(fmt);
    struct tm tm;
    S_tm_from_args(&tm, ax, items, 1, -1, -1);
    // Weekday and day of the year default to -1 here, unlike the 0 that asctime and mktime use.
    char *const text = Tarn_my_strftime(format, tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon,
                                        tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst);
    /* The text never fitted: the format comes back unchanged. An expansion that is empty is "". */
    if (!text)
        XSRETURN(1);
    SV *const result = Tarn_sv_newmortal();
    // The result takes over the allocated text instead of copying it, so text must not be freed or
    // used afterwards.
    Tarn_sv_usepvn_flags(result, text, strlen(text), SVarg_HAS_NUL);
    // The expansion contains the format's own bytes, so it carries the same UTF-8 mark as the
    // format.
    if (SvUTF8(fmt))
        SvUTF8_on(result);
    XSRETURN_SV(result);
}

TARN_XS(XS_Sysapi_ctime)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "time");
    // Fractions of a second are cut off: 10.9 is taken as 10.
    const time_t when = (time_t)(int64_t)SvNV(ST(0));
    char buf[64];
    XSRETURN_SV(Sysapi_targ_pv(ctime_r(&when, buf)));
}

TARN_XS(XS_Sysapi_difftime)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "time1, time2");
    const time_t time1 = (time_t)(int64_t)SvNV(ST(0));
    const time_t time2 = (time_t)(int64_t)SvNV(ST(1));
    // Both times lose their fractions before the subtraction: 10.9 and 3.2 give 7.
    XSRETURN_NV(difftime(time1, time2));
}

TARN_XS(XS_Sysapi_clock)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    // Processor time in units of CLOCKS_PER_SEC; if the library cannot tell, its -1 is returned as
    // a number.
    XSRETURN_IV((IV)clock());
}

TARN_XS(XS_Sysapi_times)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    struct tms t;
    // All five values are in clock ticks, not seconds; dividing by the CLK_TCK constant from the
    // boot gives seconds. The order is elapsed, own user and system time, then user and system
    // time of children that have been waited for.
    const clock_t elapsed = times(&t);
    sp = TL_stack_base + ax - 1;
    EXTEND(sp, 5);
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)elapsed)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)t.tms_utime)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)t.tms_stime)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)t.tms_cutime)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)t.tms_cstime)));
    XSRETURN(5);
}

TARN_XS(XS_Sysapi_tzset)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    my_tzset();
    XSRETURN_EMPTY;
}

TARN_XS(XS_Sysapi_tzname)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    sp = TL_stack_base + ax - 1;
    EXTEND(sp, 2);
    // Reads the library's globals without calling tzset, so a script that has changed the zone
    // must call tzset first to see the new names.
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(tzname[0], 0)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(tzname[1], 0)));
    XSRETURN(2);
}

/* ---- Multibyte and wide characters. A source is read no further than its own bytes (and the NUL that
   follows them); a destination is grown to hold what is stored and its length set to it. ---- */

static size_t S_bound(SV *count, STRLEN limit)
{
    // Takes the smaller of the two: with "abc" the callers pass a limit of 4, so a count of 100
    // becomes 4 and a count of 2 stays 2.
    const UV n = SvUV(count);
    return n < limit ? (size_t)n : (size_t)limit;
}

/* The destination made a plain byte string with room for size bytes. */
static char *S_destination(SV *dest, STRLEN size)
{
    STRLEN len;
    (void)Tarn_sv_pvn_force_flags(dest, &len, SVarg_GET_MAGIC);
    // The extra byte is for the NUL that S_destination_done writes after the contents. Growing may
    // move the string, so callers must use the pointer returned here.
    return Tarn_sv_grow(dest, size + 1);
}

// Must come after the bytes are stored, since set magic may act on the finished value. The length
// must not exceed the size asked of S_destination.
static void S_destination_done(SV *dest, STRLEN len)
{
    SvCUR_set(dest, len);
    SvPOK_only(dest);
    SvPVX(dest)[len] = '\0';
    SYSAPI_SETMAGIC(dest);
}

TARN_XS(XS_Sysapi_mblen)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "s, n");
    STRLEN len;
    const char *const s = SvPV(ST(0), len);
    // The limit includes the closing NUL, so an empty string with a count of 1 gives 0. An invalid
    // or incomplete character gives -1.
    XSRETURN_IV(mblen(s, S_bound(ST(1), len + 1)));
}

TARN_XS(XS_Sysapi_mbtowc)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "pwc, s, n");
    STRLEN len;
    const char *const s = SvPV(ST(1), len);
    const size_t n = S_bound(ST(2), len + 1);
    wchar_t wc = 0;
    const int outcome = mbtowc(&wc, s, n);
    // The destination is touched only on success. It receives the raw bytes of one wchar_t, 4 of
    // them on Linux, not a readable character.
    if (outcome >= 0) {
        char *const buf = S_destination(ST(0), sizeof wc);
        memcpy(buf, &wc, sizeof wc);
        S_destination_done(ST(0), sizeof wc);
    }
    XSRETURN_IV(outcome);
}

TARN_XS(XS_Sysapi_mbstowcs)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "s, pwcs, n");
    STRLEN len;
    const char *const src = SvPV(ST(1), len);
    /* No more wide characters than source bytes, and the terminating zero. */
    const size_t n = S_bound(ST(2), len + 1);
    // One element beyond n is reserved. For "abc" and a large count, n is 4, and a result of 3
    // gives a string of 12 bytes where wchar_t has 4; the terminating zero is not counted in the
    // length.
    wchar_t *const buf = (wchar_t *)(void *)S_destination(ST(0), (n + 1) * sizeof(wchar_t));
    const size_t outcome = mbstowcs(buf, src, n);
    // An invalid sequence leaves an empty destination, and the sub returns the library's
    // (size_t)-1 as a large unsigned number.
    S_destination_done(ST(0), outcome == (size_t)-1 ? 0 : outcome * sizeof(wchar_t));
    XSRETURN_UV(outcome);
}

TARN_XS(XS_Sysapi_wctomb)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "s, wchar");
    const wchar_t wc = (wchar_t)(I32)SvIV(ST(1));
    // MB_LEN_MAX is the most bytes one character can take in any locale, so the room suffices
    // whatever locale is set.
    char *const buf = S_destination(ST(0), MB_LEN_MAX);
    const int outcome = wctomb(buf, wc);
    // A character that the locale cannot express gives -1 and an empty string.
    S_destination_done(ST(0), outcome < 0 ? 0 : (STRLEN)outcome);
    XSRETURN_IV(outcome);
}

TARN_XS(XS_Sysapi_wcstombs)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "s, pwcs, n");
    STRLEN len;
    const char *const bytes = SvPV(ST(1), len);
    /* The wide string is copied out and ended, so that a source without a zero character stops at its end. */
    const size_t count = len / sizeof(wchar_t);
    // Bytes left over from an incomplete last wide character are ignored: 10 bytes at 4 per
    // character count as 2. The limit allows the largest encoding for each character and the
    // terminator.
    const size_t n = S_bound(ST(2), (count + 1) * MB_LEN_MAX);
    char *const buf = S_destination(ST(0), n);
    wchar_t *wide;
    Newx(wide, count + 1, wchar_t);
    memcpy(wide, bytes, count * sizeof(wchar_t));
    wide[count] = 0;
    const size_t outcome = wcstombs(buf, wide, n);
    // Freed before S_destination_done, which runs set magic and so might not return here.
    Safefree(wide);
    S_destination_done(ST(0), outcome == (size_t)-1 ? 0 : outcome);
    XSRETURN_IV((I32)outcome);
}

/* ---- Collation and number parsing. ---- */

TARN_XS(XS_Sysapi_strcoll)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "s1, s2");
    const char *const s1 = SvPV_nolen(ST(0));
    // Only the sign of the result has a meaning. Both strings are read up to their first NUL.
    XSRETURN_IV(strcoll(s1, SvPV_nolen(ST(1))));
}

TARN_XS(XS_Sysapi_strxfrm)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "src");
    STRLEN len;
    const char *const src = SvPV(ST(0), len);
    SV *const result = Tarn_sv_2mortal(Tarn_newSV(4 * (len + 1) + 1));
    Tarn_sv_setpvn(result, "", 0);
    char *buf = Tarn_sv_grow(result, 4 * (len + 1) + 1);
    // strxfrm returns the length it needs without the NUL. If that reaches the limit, the buffer's
    // contents are unspecified, and the conversion is repeated with enough room: for "abc" the
    // limit is 4, so an answer of 12 leads to a second call with 13.
    size_t got = strxfrm(buf, src, len + 1);
    if (got >= len + 1) {
        buf = Tarn_sv_grow(result, got + 1);
        got = strxfrm(buf, src, got + 1);
    }
    SvCUR_set(result, got);
    SvPOK_only(result);
    XSRETURN_SV(result);
}

/* The number, and in list context the length of the text left after it. */
static void S_parsed(I32 ax, SV *number, const char *end)
{
    ST(0) = Tarn_sv_2mortal(number);
    // In scalar context the count of unread characters is dropped, so a script that wants to
    // detect trailing text must call in list context.
    if (SYSAPI_GIMME != G_ARRAY)
        XSRETURN(1);
    // sp points at the number in ST(0), so the push lands in the slot after it.
    SV **sp = TL_stack_base + ax;
    EXTEND(sp, 1);
    PUSHs(end ? Tarn_sv_2mortal(Tarn_newSViv((IV)strlen(end))) : &TL_sv_undef);
    XSRETURN(2);
}

TARN_XS(XS_Sysapi_strtod)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "str");
    const char *const str = SvPV_nolen(ST(0));
    // strtod reads the decimal point from the numeric locale, so that locale is made current
    // first.
    Tarn_set_numeric_local();
    char *end = nullptr;
    const double number = strtod(str, &end);
    // "1.5kg" gives 1.5 and 2. Text without a number gives 0 with its full length left, which
    // tells it apart from a real "0".
    S_parsed(ax, Tarn_newSVnv(number), end);
}

TARN_XS(XS_Sysapi_strtol)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "str, base = 0");
    const char *const str = SvPV_nolen(ST(0));
    // Base 0 lets the prefix decide: "0x1f" is 31, "010" is 8 and "10" is 10.
    const int base = items > 1 ? (int)(I32)SvIV(ST(1)) : 0;
    // Starts as null so that, if the library rejects the base without setting it, S_parsed returns
    // undef for the length.
    char *end = nullptr;
    // A number out of range is clamped to the nearest limit of long, with ERANGE in errno.
    const long number = strtol(str, &end, base);
    S_parsed(ax, Tarn_newSViv((IV)number), end);
}

TARN_XS(XS_Sysapi_strtoul)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "str, base = 0");
    const char *const str = SvPV_nolen(ST(0));
    const int base = items > 1 ? (int)(I32)SvIV(ST(1)) : 0;
    char *end = nullptr;
    // A minus sign is accepted and the value wraps: "-1" gives the largest unsigned long.
    const unsigned long number = strtoul(str, &end, base);
    /* Every result up to 2^64-1 is kept exactly, as an unsigned integer. */
    S_parsed(ax, Tarn_newSVuv((UV)number), end);
}

static const struct tarn_xs_entry S_mb_subs[] = {
    {"Sysapi::mblen", XS_Sysapi_mblen, nullptr, 0},
    {"Sysapi::mbstowcs", XS_Sysapi_mbstowcs, nullptr, 0},
    {"Sysapi::mbtowc", XS_Sysapi_mbtowc, nullptr, 0},
    {"Sysapi::wcstombs", XS_Sysapi_wcstombs, nullptr, 0},
    {"Sysapi::wctomb", XS_Sysapi_wctomb, nullptr, 0},
    {"Sysapi::strcoll", XS_Sysapi_strcoll, nullptr, 0},
    {"Sysapi::strtod", XS_Sysapi_strtod, nullptr, 0},
    {"Sysapi::strtol", XS_Sysapi_strtol, nullptr, 0},
    {"Sysapi::strtoul", XS_Sysapi_strtoul, nullptr, 0},
    {"Sysapi::strxfrm", XS_Sysapi_strxfrm, nullptr, 0},
};
// Defined after its table, because the row count is taken from the complete array.
const struct sysapi_subs Sysapi_mb_subs = SYSAPI_SUBS(S_mb_subs);

static const struct tarn_xs_entry S_time_subs[] = {
    {"Sysapi::asctime", XS_Sysapi_asctime, nullptr, 0},
    {"Sysapi::clock", XS_Sysapi_clock, nullptr, 0},
    {"Sysapi::ctime", XS_Sysapi_ctime, nullptr, 0},
    {"Sysapi::times", XS_Sysapi_times, nullptr, 0},
    {"Sysapi::difftime", XS_Sysapi_difftime, nullptr, 0},
    {"Sysapi::mktime", XS_Sysapi_mktime, nullptr, 0},
    {"Sysapi::strftime", XS_Sysapi_strftime, nullptr, 0},
    {"Sysapi::tzset", XS_Sysapi_tzset, nullptr, 0},
    {"Sysapi::tzname", XS_Sysapi_tzname, nullptr, 0},
};
const struct sysapi_subs Sysapi_time_subs = SYSAPI_SUBS(S_time_subs);
