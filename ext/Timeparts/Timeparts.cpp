// Timeparts.cpp: broken-down time without time zones: a normaliser that always recomputes the weekday,
// formatting, parsing and zone reloading, the native half of the time objects of Timeparts.tmd.
#include <string.h>
#include <time.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "1.15_01"

/* Normalises the fields in place, counting years from March so that a leap day ends its year. All the
   arithmetic is signed 32-bit, divisions truncating toward zero. */
static void my_mini_mktime(struct tm *ptm)
{
    I32 year = ptm->tm_year + 1900;
    I32 month = ptm->tm_mon;
    I32 mday = ptm->tm_mday;
    I32 extra = 0;
    /* A day of the year governs when the month and day are not given. */
    if (ptm->tm_yday >= 0 && mday <= 0 && month <= 0) {
        month = 0;
        mday = 0;
        extra = ptm->tm_yday + 1;
    }
    if (month >= 2) {
        month += 2;
    } else {
        month += 14;
        year--;
    }
    I32 daynum = 365 * year + year / 4 - year / 100 + year / 400 + (153 * month) / 5 + mday + extra;

    I32 secs;
    if ((U32)ptm->tm_sec <= 60) {
        secs = 0;
    } else {
        secs = ptm->tm_sec;
        ptm->tm_sec = 0;
    }
    secs += 60 * ptm->tm_min + 3600 * ptm->tm_hour;
    if (secs < 0) {
        const I32 q = secs / 86400;
        const I32 r = secs - 86400 * q;
        if (r < 0) {
            daynum += q - 1;
            secs -= 86400 * (q - 1);
        } else {
            daynum += q;
            secs = r;
        }
    } else if (secs >= 86400) {
        daynum += secs / 86400;
        secs %= 86400;
    }
    ptm->tm_hour = secs / 3600;
    secs %= 3600;
    ptm->tm_min = secs / 60;
    ptm->tm_sec += secs % 60;

    const I32 jday = daynum;
    I32 d = daynum - 123;
    year = (d / 146097) * 400;
    d %= 146097;
    const I32 oddcent = d / 36524;
    year += 100 * oddcent;
    d %= 36524;
    year += 4 * (d / 1461);
    d %= 1461;
    const I32 oddyear = d / 365;
    year += oddyear;
    d %= 365;
    if (d == 0 && (oddcent == 4 || oddyear == 4)) {
        ptm->tm_year = year - 1900;
        ptm->tm_mday = 29;
        ptm->tm_mon = 1;
    } else {
        d += 123;
        month = (5 * d) / 153;
        d -= (153 * month) / 5;
        if (month > 13) {
            month -= 14;
            year++;
        } else {
            month -= 2;
        }
        ptm->tm_year = year - 1900;
        if (d != 0) {
            ptm->tm_mday = d;
            ptm->tm_mon = month;
        } else {
            ptm->tm_mday = 31;
            ptm->tm_mon = month - 1;
        }
    }
    const I32 y = year - 1;
    ptm->tm_yday = jday - (365 * y + y / 4 - y / 100 + y / 400 + 429);
    ptm->tm_wday = (jday + 6) % 7;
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
