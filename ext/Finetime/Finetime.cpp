// Finetime.cpp: the time of day to the microsecond, sleeps in fractional seconds, microseconds and
// nanoseconds, the interval timers, the system clocks, processor time, and a stat with sub-second times.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "tarn/ext.h"

// Gives scripts the system's time calls: a function converts its arguments into timeval or
// timespec records, makes the call, and leaves a number or a list on the interpreter's stack. The
// sleeps return time slept rather than a status, and the timer calls return the setting they
// replaced. ualarm, alarm, setitimer on ITIMER_REAL and the exported hrt_ functions all act on one
// process-wide timer, so each overwrites what another armed. stat depends on the interpreter's
// stat cache, read straight after the stat op fills it. Loading registers the table of subs, then
// publishes two plain C functions for native callers.
#define TARN_XS_VERSION "1.9719"

#include "Finetime_switch.inc"

TARN_CONSTANT_SWITCH_XS(XS_Finetime_constant, S_constant, "Finetime")

/* ---- The functions offered to other native modules through TL_modglobal. ---- */

static NV myNVtime(void)
{
    struct timeval tv;
    // -1.0 marks failure, for XS_Finetime_time as well; 5 seconds and 250000 microseconds give
    // 5.25.
    if (gettimeofday(&tv, nullptr) != 0)
        return -1.0;
    return (NV)tv.tv_sec + (NV)tv.tv_usec / 1000000.0;
}

// The caller supplies room for two values, seconds then microseconds. They mean something only
// when the returned status is 0.
static int myU2time(UV *ret)
{
    struct timeval tv;
    const int outcome = gettimeofday(&tv, nullptr);
    ret[0] = (UV)tv.tv_sec;
    ret[1] = (UV)tv.tv_usec;
    return outcome;
}

/* ---- Timers. ---- */

/* A microsecond count as a record, the remainder taking the count's sign. */
static void S_usec_record(struct timeval *tv, I32 usec)
{
    // 2500000 becomes 2 seconds and 500000 microseconds; setitimer refuses a microsecond field of
    // a million or more.
    tv->tv_sec = usec / 1000000;
    tv->tv_usec = usec % 1000000;
}

/* A number of seconds split into whole seconds and microseconds, both truncated toward zero. */
static void S_split(struct timeval *tv, NV seconds)
{
    /* A count past what the record holds is held as the longest time it can. */
    if (seconds >= 9.2e18) {
        // The limit sits just under INT64_MAX, because converting a larger floating value to
        // int64_t is undefined.
        tv->tv_sec = (time_t)INT64_MAX;
        tv->tv_usec = 0;
        return;
    }
    // The whole part must be stored first, since the fraction is what remains after subtracting
    // it: 2.75 gives 2, then 750000.
    tv->tv_sec = (time_t)(int64_t)seconds;
    tv->tv_usec = (suseconds_t)((seconds - (NV)tv->tv_sec) * 1000000.0);
}

// The caller's record carries the new setting in, not the old one out: the previous timer is
// dropped. A usec of 0 disarms the timer, whatever the interval. Returns setitimer's status.
extern "C" TARN_XS_EXPORT int hrt_ualarm_itimero(struct itimerval *oitv, int usec, int uinterval)
{
    S_usec_record(&oitv->it_value, usec);
    S_usec_record(&oitv->it_interval, uinterval);
    return setitimer(ITIMER_REAL, oitv, nullptr);
}

extern "C" TARN_XS_EXPORT int hrt_ualarm_itimer(int usec, int uinterval)
{
    struct itimerval itv;
    return hrt_ualarm_itimero(&itv, usec, uinterval);
}

extern "C" TARN_XS_EXPORT int hrt_ualarm(int usec, int uinterval)
{
    return hrt_ualarm_itimer(usec, uinterval);
}

/* ---- Sleeps. ---- */

static void S_now(struct timeval *tv)
{
    (void)gettimeofday(tv, nullptr);
}

/* Whole seconds, any number of them: a count beyond 32 bits is not cut short. -1 when a signal ended it. */
static int S_sleep_seconds(UV seconds)
{
    struct timespec request;
    // time_t is signed, so a larger unsigned count would turn negative and be refused; it is held
    // at the maximum instead.
    request.tv_sec = seconds > (UV)INT64_MAX ? (time_t)INT64_MAX : (time_t)seconds;
    request.tv_nsec = 0;
    return nanosleep(&request, nullptr);
}

// Returns the microseconds that passed between two wall-clock readings, so a sleep cut short by a
// signal reports less than was asked, and a clock adjustment meanwhile shows in the result.
TARN_XS(XS_Finetime_usleep)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "useconds");
    NV useconds = SvNV(ST(0));
    struct timeval before, after;
    S_now(&before);
    bool interrupted = false;
    // Above one second the whole seconds go to S_sleep_seconds and just the rest to usleep:
    // 2500000 sleeps 2 seconds, then 500000 microseconds.
    if (useconds > 1000000.0) {
        const IV whole = (IV)(useconds / 1000000.0);
        if (whole != 0) {
            interrupted = S_sleep_seconds((UV)whole) != 0;
            useconds -= (NV)whole * 1000000.0;
        }
    } else if (useconds < 0) {
        Tarn_croak("Finetime::usleep(%g): negative time not invented yet", useconds);
    }
    // A signal during the whole seconds ends the entire sleep; going on with the remainder would
    // hide the interruption.
    if (!interrupted)
        (void)usleep((useconds_t)(U32)(UV)useconds);
    S_now(&after);
    // The microsecond difference may be negative and still add up: from 1.9 to 3.1 seconds is
    // 2000000 - 800000 = 1200000.
    XSRETURN_NV((NV)(after.tv_sec - before.tv_sec) * 1000000.0 + (NV)(after.tv_usec - before.tv_usec));
}

TARN_XS(XS_Finetime_nanosleep)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "nsec");
    const NV nsec = SvNV(ST(0));
    if (nsec < 0.0)
        Tarn_croak("Finetime::nanosleep(%g): negative time not invented yet", nsec);
    struct timespec request, remaining;
    request.tv_sec = (time_t)(int64_t)(nsec / 1e9);
    request.tv_nsec = (long)(nsec - (NV)request.tv_sec * 1e9);
    // An undisturbed sleep returns the request itself, not a measured time.
    if (nanosleep(&request, &remaining) == 0)
        XSRETURN_NV(nsec);
    int64_t seconds = (int64_t)request.tv_sec - (int64_t)remaining.tv_sec;
    int64_t nanoseconds = (int64_t)request.tv_nsec - (int64_t)remaining.tv_nsec;
    // Borrow a second when the nanoseconds go negative: 2.1 seconds asked with 0.5 left gives 2
    // and -400000000, which becomes 1 and 600000000, so 1.6e9 is returned.
    if (nanoseconds < 0) {
        seconds--;
        nanoseconds += 1000000000;
    }
    XSRETURN_NV((NV)seconds * 1e9 + (NV)nanoseconds);
}

TARN_XS(XS_Finetime_sleep)
{
    struct timeval before, after;
    S_now(&before);
    // With no argument the sleep lasts until a signal is handled, and the time waited is still
    // returned.
    if (items == 0) {
        (void)pause();
    } else {
        const NV seconds = SvNV(ST(0));
        // Written as a negated test so that NaN, which fails every ordered comparison, is refused
        // along with negative numbers.
        if (!(seconds >= 0.0))
            Tarn_croak("Finetime::sleep(%g): negative time not invented yet", seconds);
        const UV whole = (UV)seconds;
        const UV useconds = (UV)((seconds - (NV)whole) * 1000000.0);
        bool interrupted = false;
        // 2.25 sleeps 2 seconds here and 250000 microseconds below; under one second this step is
        // skipped.
        if (seconds >= 1.0)
            interrupted = S_sleep_seconds(whole) != 0;
        if ((IV)useconds < 0)
            Tarn_croak("Finetime::sleep(%g): internal error: useconds < 0 (unsigned %lu signed %ld)", seconds,
                       (unsigned long)useconds, (long)useconds);
        if (!interrupted)
            (void)usleep((useconds_t)(U32)useconds);
    }
    S_now(&after);
    XSRETURN_NV((NV)(after.tv_sec - before.tv_sec) + (NV)(after.tv_usec - before.tv_usec) * 0.000001);
}

/* ualarm and alarm arm ITIMER_REAL and give back what was left of the timer before them: undef, with $!,
   when the system refuses the setting. */
TARN_XS(XS_Finetime_ualarm)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "useconds, uinterval=0");
    // Both counts are held in 32 bits, so the longest is 2147483647 microseconds, about 35
    // minutes; alarm reaches further.
    const I32 useconds = (I32)SvIV(ST(0));
    const I32 uinterval = items > 1 ? (I32)SvIV(ST(1)) : 0;
    if (useconds < 0 || uinterval < 0)
        Tarn_croak("Finetime::ualarm(%d, %d): negative time not invented yet", (int)useconds, (int)uinterval);
    struct itimerval setting, old;
    S_usec_record(&setting.it_value, useconds);
    S_usec_record(&setting.it_interval, uinterval);
    // One call arms the new timer and fetches the old, leaving no gap in which the old one could
    // fire between reading and replacing.
    if (setitimer(ITIMER_REAL, &setting, &old) != 0)
        XSRETURN_UNDEF;
    // In microseconds, where alarm answers in seconds; 0 means no timer was pending.
    XSRETURN_IV((IV)old.it_value.tv_sec * 1000000 + (IV)old.it_value.tv_usec);
}

TARN_XS(XS_Finetime_alarm)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "seconds, interval=0");
    const NV seconds = SvNV(ST(0));
    const NV interval = items > 1 ? SvNV(ST(1)) : 0.0;
    if (seconds < 0.0 || interval < 0.0)
        Tarn_croak("Finetime::alarm(%g, %g): negative time not invented yet", seconds, interval);
    /* Whole seconds and microseconds straight into the record: no 32-bit microsecond count to wrap. */
    struct itimerval setting, old;
    // alarm(2.5, 1) stores 2 and 500000, then 1 and 0. Zero seconds disarms the timer even when an
    // interval is given.
    S_split(&setting.it_value, seconds);
    S_split(&setting.it_interval, interval);
    if (setitimer(ITIMER_REAL, &setting, &old) != 0)
        XSRETURN_UNDEF;
    XSRETURN_NV((NV)old.it_value.tv_sec + (NV)old.it_value.tv_usec / 1000000.0);
}

TARN_XS(XS_Finetime_gettimeofday)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    struct timeval tv;
    // Failure gives an empty list here, while time gives -1.
    if (gettimeofday(&tv, nullptr) != 0)
        XSRETURN_EMPTY;
    // The calling op's context picks the shape: a list gets seconds and microseconds as two
    // integers, otherwise one fractional number.
    if (OP_GIMME(TL_op) == G_ARRAY) {
        sp = TL_stack_base + ax - 1;
        EXTEND(sp, 2);
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)tv.tv_sec)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)tv.tv_usec)));
        XSRETURN(2);
    }
    XSRETURN_NV((NV)tv.tv_sec + (NV)tv.tv_usec / 1000000.0);
}

TARN_XS(XS_Finetime_time)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    XSRETURN_NV(myNVtime());
}

/* A timer's remaining time, and in list context its interval. */
static void S_timer_result(I32 ax, const struct itimerval *itv)
{
    // The helper has no stack pointer from its caller, so it rebuilds one from ax; the results
    // overwrite the argument slots.
    SV **sp = TL_stack_base + ax - 1;
    EXTEND(sp, 2);
    PUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)itv->it_value.tv_sec + (NV)itv->it_value.tv_usec * 0.000001)));
    // XSRETURN leaves only this helper, so callers must make it their last step.
    if (OP_GIMME(TL_op) != G_ARRAY)
        XSRETURN(1);
    PUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)itv->it_interval.tv_sec + (NV)itv->it_interval.tv_usec * 0.000001)));
    XSRETURN(2);
}

TARN_XS(XS_Finetime_setitimer)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "which, seconds, interval = 0");
    const int which = (int)(I32)SvIV(ST(0));
    const NV seconds = SvNV(ST(1));
    const NV interval = items > 2 ? SvNV(ST(2)) : 0.0;
    if (seconds < 0.0 || interval < 0.0)
        Tarn_croak("Finetime::setitimer(%ld, %g, %g): negative time not invented yet", (long)which, seconds,
                   interval);
    struct itimerval setting, old;
    S_split(&setting.it_value, seconds);
    S_split(&setting.it_interval, interval);
    // An unknown timer number is left for the system to refuse, which yields an empty list.
    if (setitimer((__itimer_which_t)which, &setting, &old) != 0)
        XSRETURN_EMPTY;
    S_timer_result(ax, &old);
}

TARN_XS(XS_Finetime_getitimer)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "which");
    const int which = (int)(I32)SvIV(ST(0));
    struct itimerval current;
    if (getitimer((__itimer_which_t)which, &current) != 0)
        XSRETURN_EMPTY;
    S_timer_result(ax, &current);
}

/* ---- Clocks. ---- */

static void S_clock(CV *cv, I32 ax, I32 items, int (*call)(clockid_t, struct timespec *))
{
    // clock_gettime and clock_getres share a signature, so one body serves both; the caller's cv,
    // ax and items are passed on for the usage message and stack access.
    if (items > 1)
        Tarn_croak_xs_usage(cv, "clock_id = CLOCK_REALTIME");
    const clockid_t id = items > 0 ? (clockid_t)(I32)SvIV(ST(0)) : CLOCK_REALTIME;
    struct timespec ts;
    XSRETURN_NV(call(id, &ts) == 0 ? (NV)ts.tv_sec + (NV)ts.tv_nsec / 1e9 : -1.0);
}

TARN_XS(XS_Finetime_clock_gettime) { S_clock(cv, ax, items, clock_gettime); }
TARN_XS(XS_Finetime_clock_getres) { S_clock(cv, ax, items, clock_getres); }

TARN_XS(XS_Finetime_clock_nanosleep)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    Tarn_croak("Finetime::clock_nanosleep(): unimplemented in this platform");
}

TARN_XS(XS_Finetime_clock)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    const clock_t ticks = clock();
    // The error value is tested before dividing, or it would come out as a tiny negative time
    // instead of -1.
    XSRETURN_NV(ticks == (clock_t)-1 ? -1.0 : (NV)ticks / (NV)CLOCKS_PER_SEC);
}

/* ---- stat with sub-second times. ---- */

static void hrstatns(UV *atime_nsec, UV *mtime_nsec, UV *ctime_nsec)
{
    *atime_nsec = *mtime_nsec = *ctime_nsec = 0;
    *atime_nsec = (UV)TL_statcache.st_atim.tv_nsec;
    *mtime_nsec = (UV)TL_statcache.st_mtim.tv_nsec;
    *ctime_nsec = (UV)TL_statcache.st_ctim.tv_nsec;
}

/* The core's stat op run on one operand, through an op of its own that asks for the list. */
TARN_XS(XS_Finetime_stat)
{
    SV *operand;
    if (items == 1) {
        // A copy, because the results will overwrite the argument's stack slot.
        operand = Tarn_sv_mortalcopy(ST(0));
    } else {
        GV *const gv = TL_defgv;
        SV *const defsv = GvSV(gv) ? GvSV(gv) : GvSV(Tarn_gv_add_by_type(gv, SVt_NULL));
        operand = Tarn_sv_mortalcopy(defsv);
    }
    SV **base = TL_stack_base + ax - 1;
    sp = base;
    XPUSHs(operand);
    // Kept as an offset because the op may grow the stack and move it, leaving base dangling.
    const I32 base_off = (I32)(base - TL_stack_base);
    PUTBACK;

    struct op statop;
    memset(&statop, 0, sizeof statop);
    statop.op_type = OP_STAT;
    statop.op_flags = OPf_WANT_LIST;
    ENTER;
    // statop lives in this function's frame, so TL_op must be restored by LEAVE before returning.
    SAVEVPTR(TL_op);
    TL_op = &statop;
    // Preset to failure, so success is seen only if the op itself records it.
    TL_laststatval = -1;
    (void)TL_ppaddr[OP_STAT]();
    LEAVE;
    SPAGAIN;

    const I32 count = (I32)(sp - (TL_stack_base + base_off));
    if (TL_laststatval != 0 || count != 13)
        XSRETURN_EMPTY;
    UV nsec[3];
    hrstatns(&nsec[0], &nsec[1], &nsec[2]);
    for (int i = 0; i < 3; i++) {
        if (nsec[i] != 0) {
            // Slots 8, 9 and 10 hold the access, modification and change times. 100 seconds with
            // 500000000 nanoseconds becomes 100.5; a zero fraction leaves the op's own value in
            // place.
            const UV whole = SvUV(ST(8 + i));
            ST(8 + i) = Tarn_sv_2mortal(Tarn_newSVnv((NV)whole + (NV)nsec[i] * 0.000000001));
        }
    }
    XSRETURN(13);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Finetime::constant", XS_Finetime_constant, "$", 0},
    {"Finetime::usleep", XS_Finetime_usleep, "$", 0},
    {"Finetime::nanosleep", XS_Finetime_nanosleep, "$", 0},
    {"Finetime::sleep", XS_Finetime_sleep, ";@", 0},
    {"Finetime::ualarm", XS_Finetime_ualarm, "$;$", 0},
    {"Finetime::alarm", XS_Finetime_alarm, "$;$", 0},
    {"Finetime::gettimeofday", XS_Finetime_gettimeofday, "", 0},
    {"Finetime::time", XS_Finetime_time, "", 0},
    {"Finetime::setitimer", XS_Finetime_setitimer, "$$;$", 0},
    {"Finetime::getitimer", XS_Finetime_getitimer, "$", 0},
    {"Finetime::clock_gettime", XS_Finetime_clock_gettime, ";$", 0},
    {"Finetime::clock_getres", XS_Finetime_clock_getres, ";$", 0},
    {"Finetime::clock_nanosleep", XS_Finetime_clock_nanosleep, "", 0},
    {"Finetime::clock", XS_Finetime_clock, "", 0},
    {"Finetime::stat", XS_Finetime_stat, ";$", 0},
};

// The two addresses are stored as integers, so a native caller must cast each back to its exact
// signature; 12 is the length of both key names.
TARN_BOOT(Finetime)
{
    TARN_XS_REGISTER(S_subs, "Finetime");
    (void)hv_store(TL_modglobal, "Time::NVtime", 12, Tarn_newSViv((IV)(intptr_t)myNVtime), 0);
    (void)hv_store(TL_modglobal, "Time::U2time", 12, Tarn_newSViv((IV)(intptr_t)myU2time), 0);
    TARN_BOOT_DONE;
}
