// Timeparts.cpp: broken-down time without time zones: a normaliser that always recomputes the weekday,
// formatting, parsing and zone reloading, the native half of the time objects of Timeparts.tmd.
#include <string.h>
#include <time.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "1.15_01"

/* Normalises the fields in place without time zones, as the core's normaliser does, except that the weekday
   is always recomputed from the date: a weekday out of range is what makes the core's recompute it. */
static void my_mini_mktime(struct tm *ptm)
{
    ptm->tm_wday = -1;
    Tarn_mini_mktime(ptm);
}

static void my_tzset(void)
{
    tzset();
}

/* The record of the epoch in UTC, every member set, the zone's name included. */
static void S_epoch_record(struct tm *tm)
{
    const time_t zero = 0;
    memset(tm, 0, sizeof *tm);
    (void)gmtime_r(&zero, tm);
}

/* The 11-integer list of a normalised record. */
static void S_push_record(I32 ax, const struct tm *tm)
{
    SV **sp = TL_stack_base + ax - 1;
    EXTEND(sp, 11);
    const int fields[8] = {tm->tm_sec, tm->tm_min, tm->tm_hour, tm->tm_mday, tm->tm_mon, tm->tm_year, tm->tm_wday,
                           tm->tm_yday};
    for (int field : fields)
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(field)));
    for (int i = 0; i < 3; i++)
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(0)));
    XSRETURN(11);
}

TARN_XS(XS_Timeparts__strftime)
{
    if (items < 7 || items > 10)
        Tarn_croak_xs_usage(cv, "fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1");
    STRLEN fmtlen;
    const char *const fmt = SvPV(ST(0), fmtlen);
    /* The whole record is cleared: its zone pointer and offset are never left to chance. */
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    Tarn_init_tm(&tm);
    int f[9] = {0, 0, 0, 0, 0, 0, -1, -1, -1};
    for (I32 i = 0; i < 9 && i + 1 < items; i++)
        f[i] = (int)(I32)SvIV(ST(i + 1));
    tm.tm_sec = f[0];
    tm.tm_min = f[1];
    tm.tm_hour = f[2];
    tm.tm_mday = f[3];
    tm.tm_mon = f[4];
    tm.tm_year = f[5];
    tm.tm_wday = f[6];
    tm.tm_yday = f[7];
    tm.tm_isdst = f[8];
    my_mini_mktime(&tm);

    char small[128];
    const size_t len = strftime(small, sizeof small, fmt, &tm);
    if ((len > 0 && len < sizeof small) || (len == 0 && fmtlen == 0))
        XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn(small, len)));

    size_t bufsize = fmtlen + sizeof small;
    char *buf;
    Newx(buf, bufsize, char);
    for (;;) {
        const size_t got = strftime(buf, bufsize, fmt, &tm);
        if (got > 0 && got < bufsize) {
            SV *const result = Tarn_sv_2mortal(Tarn_newSVpvn(buf, got));
            Safefree(buf);
            XSRETURN_SV(result);
        }
        if (bufsize > 100 * fmtlen) {
            Safefree(buf);
            XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn("", 0)));
        }
        bufsize *= 2;
        buf = (char *)Tarn_safesysrealloc(buf, bufsize);
    }
}

TARN_XS(XS_Timeparts__tzset)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    my_tzset();
    XSRETURN_EMPTY;
}

TARN_XS(XS_Timeparts__strptime)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "string, format");
    const char *const string = SvPV_nolen(ST(0));
    const char *const format = SvPV_nolen(ST(1));
    struct tm tm;
    S_epoch_record(&tm);
    const char *const rest = strptime(string, format, &tm);
    if (!rest)
        Tarn_croak("Error parsing time");
    if (*rest)
        Tarn_warn("garbage at end of string in strptime: %s", rest);
    my_mini_mktime(&tm);
    S_push_record(ax, &tm);
}

TARN_XS(XS_Timeparts__mini_mktime)
{
    if (items != 6)
        Tarn_croak_xs_usage(cv, "sec, min, hour, mday, mon, year");
    struct tm tm;
    S_epoch_record(&tm);
    tm.tm_sec = (int)(I32)SvIV(ST(0));
    tm.tm_min = (int)(I32)SvIV(ST(1));
    tm.tm_hour = (int)(I32)SvIV(ST(2));
    tm.tm_mday = (int)(I32)SvIV(ST(3));
    tm.tm_mon = (int)(I32)SvIV(ST(4));
    tm.tm_year = (int)(I32)SvIV(ST(5));
    my_mini_mktime(&tm);
    S_push_record(ax, &tm);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Timeparts::_strftime", XS_Timeparts__strftime, "$$$$$$$;$$$", 0},
    {"Timeparts::_tzset", XS_Timeparts__tzset, "", 0},
    {"Timeparts::_strptime", XS_Timeparts__strptime, "$$", 0},
    {"Timeparts::_mini_mktime", XS_Timeparts__mini_mktime, "$$$$$$", 0},
};

TARN_BOOT(Timeparts)
{
    TARN_XS_REGISTER(S_subs, "Timeparts");
    TARN_BOOT_DONE;
}
