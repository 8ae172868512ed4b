// pp_time.cpp: time, times, localtime, gmtime, alarm and sleep. A time is a double of seconds since
// 1970-01-01 00:00:00 UTC, converted to UTC with 400-year cycles; local time comes from the system's
// localtime_r, directly within its safe range, else on a year of 2010 to 2037 with the same calendar.
#include <errno.h>
#include <math.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include "tarn.h"
#include "pp.h"
#include "pp_num.h"

/* Broken-down time; the year (since 1900) in 64 bits, for it goes beyond 32 bits over the accepted range. */
struct TM {
    // Months count from 0 and days of the month from 1; tm_wday is 0 for Sunday and tm_yday is 0
    // for January 1, as in the system's struct tm.
    I32 tm_sec, tm_min, tm_hour, tm_mday, tm_mon;
    I64 tm_year;
    I32 tm_wday, tm_yday, tm_isdst;
};

static const I32 S_days_in_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
static const I32 S_julian_days_by_month[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
static const I32 S_length_of_year[2] = {365, 366};
// Slot n holds the year of 2010 to 2037 that leaves remainder n when divided by 28: slot 0 is
// 2016, slot 22 is 2010.
static const I32 S_ruze_years[28] = {
    2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2029,
    2030, 2031, 2032, 2033, 2034, 2035, 2036, 2037, 2010, 2011, 2012, 2013, 2014, 2015,
};

#define YEARS_IN_GREGORIAN_CYCLE 400
#define DAYS_IN_GREGORIAN_CYCLE 146097
#define CHEAT_DAYS 13879 /* 2008-01-01 */
#define CHEAT_YEARS 108
#define SYSTEM_LOCALTIME_MIN -62167172400.0
#define SYSTEM_LOCALTIME_MAX 8064396567476744192.0
// Both bounds are themselves accepted. So far out a double moves in steps of 8 seconds, so
// neighbouring seconds are no longer told apart.
#define TIME_LOWER_BOUND -67768100567755200.0
#define TIME_UPPER_BOUND 67767976233316800.0

/* The number of operands written, for the ops whose operand may be left out. */
#define ARGS_GIVEN(o) ((o)->op_private & 15)

/* For a year counted from 1900. */
static int S_is_leap(I64 y)
{
    const I64 year = y + 1900;
    return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
}

/* Division toward zero of a time in whole units. */
static double S_toward_zero(double t, double by)
{
    // fmod gives the remainder the sign of t, so the quotient must lose its fraction toward zero:
    // -1 by 60 is quotient 0, remainder -1. With floor the quotient would be -1 and a minute would
    // be taken off twice.
    return t >= 0 ? floor(t / by) : ceil(t / by);
}

// Peels off seconds, minutes and hours, then turns the days left into a year, a month and a day by
// subtraction. Returns p, never null, so Tarn_pp_gmtime does not count it as a failure.
static TM *S_gmtime64_r(const double *in_time, TM *p)
{
    double time = *in_time;
    p->tm_isdst = 0;
    I32 v_tm_sec = (I32)fmod(time, 60.0);
    time = S_toward_zero(time, 60.0);
    I32 v_tm_min = (I32)fmod(time, 60.0);
    time = S_toward_zero(time, 60.0);
    I32 v_tm_hour = (I32)fmod(time, 24.0);
    time = S_toward_zero(time, 24.0);
    // Times before 1970 leave negative parts, and each borrows from the next: -1 becomes second
    // 59, minute 59, hour 23 of day -1, which is 1969-12-31.
    if (v_tm_sec < 0) {
        v_tm_sec += 60;
        v_tm_min--;
    }
    if (v_tm_min < 0) {
        v_tm_min += 60;
        v_tm_hour--;
    }
    if (v_tm_hour < 0) {
        v_tm_hour += 24;
        time--;
    }
    // Day 0 was a Thursday, hence the 4; day -5 gives -1, which becomes 6, a Saturday.
    I32 v_tm_wday = (I32)fmod(time + 4, 7.0);
    if (v_tm_wday < 0)
        v_tm_wday += 7;

    double m = time;
    I64 year = 70;
    if (m >= CHEAT_DAYS) {
        year = CHEAT_YEARS;
        m -= CHEAT_DAYS;
    }
    I32 v_tm_mon = 0;
    if (m >= 0) {
        // Any 400 years in a row hold 97 leap days, so whole cycles can be dropped at once and the
        // year loop below runs fewer than 400 times.
        const double cycles = floor(m / DAYS_IN_GREGORIAN_CYCLE);
        if (cycles) {
            m -= cycles * DAYS_IN_GREGORIAN_CYCLE;
            year += (I64)cycles * YEARS_IN_GREGORIAN_CYCLE;
        }
        int leap = S_is_leap(year);
        while (m >= S_length_of_year[leap]) {
            m -= S_length_of_year[leap];
            year++;
            leap = S_is_leap(year);
        }
        while (m >= S_days_in_month[leap][v_tm_mon]) {
            m -= S_days_in_month[leap][v_tm_mon];
            v_tm_mon++;
        }
    }
    else {
        year--;
        // Before 1970 the days count back from the end of a year, -1 being December 31. The + 1
        // leaves m between -292193 and -146097, which bounds the loop below.
        const double cycles = ceil(m / DAYS_IN_GREGORIAN_CYCLE + 1);
        if (cycles) {
            m -= cycles * DAYS_IN_GREGORIAN_CYCLE;
            year += (I64)cycles * YEARS_IN_GREGORIAN_CYCLE;
        }
        int leap = S_is_leap(year);
        while (m < -S_length_of_year[leap]) {
            m += S_length_of_year[leap];
            year--;
            leap = S_is_leap(year);
        }
        v_tm_mon = 11;
        while (m < -S_days_in_month[leap][v_tm_mon]) {
            m += S_days_in_month[leap][v_tm_mon];
            v_tm_mon--;
        }
        // Turns the count from the end of the month into one from its start: -1 in December
        // becomes 30, which is the 31st.
        m += S_days_in_month[leap][v_tm_mon];
    }
    p->tm_year = year;
    p->tm_mday = (I32)m + 1;
    p->tm_yday = S_julian_days_by_month[S_is_leap(year)][v_tm_mon] + (I32)m;
    p->tm_sec = v_tm_sec;
    p->tm_min = v_tm_min;
    p->tm_hour = v_tm_hour;
    p->tm_mon = v_tm_mon;
    p->tm_wday = v_tm_wday;
    return p;
}

// Walks year by year from 1970, which stays short because S_localtime64_r hands it years 70 to
// 137. tm_wday and tm_yday are not read.
static double S_timegm64(const TM *date)
{
    double days = 0;
    if (date->tm_year > 70) {
        for (I64 year = 70; year < date->tm_year; year++)
            days += S_length_of_year[S_is_leap(year)];
    }
    else if (date->tm_year < 70) {
        for (I64 year = 69; year >= date->tm_year; year--)
            days -= S_length_of_year[S_is_leap(year)];
    }
    days += S_julian_days_by_month[S_is_leap(date->tm_year)][date->tm_mon];
    days += date->tm_mday - 1;
    return days * 86400.0 + date->tm_hour * 3600 + date->tm_min * 60 + date->tm_sec;
}

static int S_is_exception_century(I64 year)
{
    return year % 100 == 0 && year % 400 != 0;
}

// A century year without a leap day shifts the 28-year pattern by 16 places. The shift starts the
// year after: 2100 gives 0, 2101 gives 16.
static I64 S_cycle_offset(I64 year)
{
    I64 year_diff = year - 2000;
    if (year > 2000)
        year_diff--;
    return (year_diff / 100 - year_diff / 400) * 16;
}

/* A year of 2010 to 2037 whose January 1 falls on the same weekday and that is leap alike. */
static I32 S_ruze_year(I64 year)
{
    // 2102 plus 16 is 2118, remainder 18, so the substitute is 2034: both years begin on a Sunday.
    I64 cycle = year + S_cycle_offset(year);
    if (S_is_exception_century(year))
        cycle += 11;
    // Moves the year after such a century to a substitute that also follows an ordinary year: 2101
    // gets 2022 and not 2033, which follows the leap year 2032.
    if (S_is_exception_century(year - 1))
        cycle += 17;
    cycle %= 28;
    if (cycle < 0)
        cycle += 28;
    return S_ruze_years[cycle];
}

static void S_copy_tm(const struct tm *src, TM *dest)
{
    dest->tm_sec = src->tm_sec;
    dest->tm_min = src->tm_min;
    dest->tm_hour = src->tm_hour;
    dest->tm_mday = src->tm_mday;
    dest->tm_mon = src->tm_mon;
    dest->tm_year = src->tm_year;
    dest->tm_wday = src->tm_wday;
    dest->tm_yday = src->tm_yday;
    dest->tm_isdst = src->tm_isdst;
}

/* Local time; null when the system cannot convert the time (never a date of zeros). */
static TM *S_localtime64_r(const double *time, TM *local_tm)
{
    struct tm sys;
    if (*time >= SYSTEM_LOCALTIME_MIN && *time <= SYSTEM_LOCALTIME_MAX) {
        const time_t t = (time_t)*time;
        if (!localtime_r(&t, &sys))
            return nullptr;
        S_copy_tm(&sys, local_tm);
        return local_tm;
    }
    TM gm_tm;
    (void)S_gmtime64_r(time, &gm_tm);
    const I64 orig_year = gm_tm.tm_year;
    if (gm_tm.tm_year > 137 || gm_tm.tm_year < 70)
        gm_tm.tm_year = S_ruze_year(gm_tm.tm_year + 1900) - 1900;
    const time_t safe = (time_t)S_timegm64(&gm_tm);
    if (!localtime_r(&safe, &sys))
        return nullptr;
    S_copy_tm(&sys, local_tm);
    local_tm->tm_year = orig_year;
    // The zone offset can carry the date over New Year. January 1 in UTC seen as December 31 gives
    // 11 - 0 = 11, so the year is one less; the opposite case gives -11.
    const int month_diff = local_tm->tm_mon - gm_tm.tm_mon;
    if (month_diff == 11)
        local_tm->tm_year--;
    if (month_diff == -11)
        local_tm->tm_year++;
    // The year next to the substitute may be leap where the real one is not. Day 365, counted from
    // 0, exists in leap years alone, so December 31 goes back to 364.
    if (!S_is_leap(local_tm->tm_year) && local_tm->tm_yday == 365)
        local_tm->tm_yday--;
    return local_tm;
}

/* The op's target set to an integer and pushed. */
static OP *S_push_targ_iv(SV **sp, IV value)
{
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, value);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    XPUSHs(targ);
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_time(void)
{
    return S_push_targ_iv(TL_stack_sp, (IV)time(nullptr));
}

OP *Tarn_pp_tms(void)
{
    SV **sp = TL_stack_sp;
    struct tms buf;
    (void)times(&buf);
    const double tick = TL_clocktick ? (double)TL_clocktick : (double)sysconf(_SC_CLK_TCK);
    EXTEND(sp, 4);
    PUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)buf.tms_utime / tick)));
    if (TarnPP_gimme(TL_op) == G_ARRAY) {
        PUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)buf.tms_stime / tick)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)buf.tms_cutime / tick)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)buf.tms_cstime / tick)));
    }
    PUTBACK;
    return TL_op->op_next;
}

static const char *const S_dayname[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char *const S_monname[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

OP *Tarn_pp_gmtime(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    const char *const opname = op->op_type == OP_LOCALTIME ? "localtime" : "gmtime";
    double when;
    bool failed = false;
    if (ARGS_GIVEN(op) >= 1) {
        SV *const arg = *sp--;
        // floor and not a cast: -0.5 becomes -1, the last second before 1970, where a cast would
        // give 0.
        when = floor((double)(SvNOK(arg) ? SvNVX(arg) : Tarn_sv_2nv(arg)));
        // Must come before the range tests, since a NaN compares false with both bounds and would
        // pass them.
        if (isnan(when)) {
            Tarn_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) too large", opname, when);
            failed = true;
        }
    }
    else
        when = (double)time(nullptr);

    TM tm;
    if (!failed) {
        if (when < TIME_LOWER_BOUND) {
            Tarn_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) too small", opname, when);
            failed = true;
        }
        else if (when > TIME_UPPER_BOUND) {
            Tarn_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) too large", opname, when);
            failed = true;
        }
        else
            failed = !(op->op_type == OP_LOCALTIME ? S_localtime64_r(&when, &tm) : S_gmtime64_r(&when, &tm));
    }
    if (failed)
        Tarn_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) failed", opname, when);

    // Time 0 from gmtime gives "Thu Jan  1 00:00:00 1970". A failure gives undef here but an empty
    // list in list context.
    if (TarnPP_gimme(op) != G_ARRAY) {
        SV *result = &TL_sv_undef;
        if (!failed)
            result = Tarn_sv_2mortal(Tarn_newSVpvf("%s %s %2d %02d:%02d:%02d %.0f", S_dayname[tm.tm_wday],
                                                   S_monname[tm.tm_mon], (int)tm.tm_mday, (int)tm.tm_hour,
                                                   (int)tm.tm_min, (int)tm.tm_sec, (double)tm.tm_year + 1900.0));
        XPUSHs(result);
    }
    else if (!failed) {
        EXTEND(sp, 9);
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_sec)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_min)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_hour)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_mday)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_mon)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)tm.tm_year)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_wday)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_yday)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(tm.tm_isdst)));
    }
    PUTBACK;
    return op->op_next;
}

OP *Tarn_pp_alarm(void)
{
    SV **sp = TL_stack_sp;
    const IV secs = Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC);
    const int left = (int)alarm((unsigned)secs);
    if (left < 0) {
        XPUSHs(&TL_sv_undef);
        PUTBACK;
        return TL_op->op_next;
    }
    return S_push_targ_iv(sp, (IV)left);
}

OP *Tarn_pp_sleep(void)
{
    SV **sp = TL_stack_sp;
    const time_t start = time(nullptr);
    if (ARGS_GIVEN(TL_op) >= 1) {
        const IV secs = Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC);
        // Stored before the wait, so that a signal handler run below starts from the right stack
        // position. SPAGAIN then reloads sp, as the handler may have moved the stack.
        PUTBACK;
        (void)sleep((unsigned)secs);
    }
    else {
        PUTBACK;
        (void)pause();
    }
    /* a signal that cut the sleep short runs its handler now */
    if (TL_sig_pending)
        Tarn_despatch_signals();
    SPAGAIN;
    // Measured on the clock and not taken from sleep, so a sleep cut short by a signal reports the
    // seconds that really passed.
    return S_push_targ_iv(sp, (IV)(time(nullptr) - start));
}
