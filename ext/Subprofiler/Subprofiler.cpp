// Subprofiler.cpp: binds a sub profiler to the debugger's hooks: native DB::sub and DB::goto record every
// sub entry, return, goto and level left by a die, with the CPU and real ticks between them, in a text file
// whose header holds the profiler's measured overhead and whose totals are written at the end.
#include "tarn/ext.h"
#include <cerrno>
#include <cstdarg>
#include <sys/times.h>
#include <unistd.h>
#define TARN_XS_VERSION "20080331.00"

/* The record kinds of the buffer. */
enum prof_kind { PROF_TIME = 1, PROF_NEWSUB, PROF_ENTER, PROF_RETURN, PROF_GOTO, PROF_DIE };

/* One slot of the buffer: a kind, an identifier, a tick count, or an owned copy of a name. */
union prof_any {
    // Slots are read by position. A tick record takes four: kind, user, system and real ticks. A
    // new-sub record takes four: kind, id, package name, sub name. The other kinds take two: kind
    // and id. S_drop_records and prof_dump_until step by these sizes, so a layout changed in
    // prof_mark must be changed in both.
    U32 kind;
    U32 id;
    IV ticks;
    char *name;
};

// One static instance holds the whole run: boot fills it and S_release zeroes it. The hooks reach
// it through prof_mark, which appends records to the buffer or writes them straight to the file;
// prof_dump_until moves buffered records to the file.
struct prof_state {
    char *out_file_name;
    TarnIO fp;
    // File offset of the blank area the header reserves, which END seeks back to and overwrites
    // with the totals.
    Off_t totals_pos;
    // Number of filled slots above which the buffer is dumped; 0 means no buffering, with records
    // written and flushed as they occur.
    int buffer_limit;
    // The process that booted the profiler. A forked child inherits this state, and comparing with
    // getpid() keeps it from writing into the parent's file.
    pid_t prof_pid;
    struct tms prof_start, prof_end;
    clock_t rprof_start, rprof_end;
    // Ticks spent inside prof_dump_until, taken off the run times at the end.
    clock_t wprof_u, wprof_s, wprof_r;
    // Clock readings as of the last tick record or timed dump; prof_mark measures its deltas from
    // them.
    clock_t otms_utime, otms_stime, orealtime;
    union prof_any *buffer;
    // Slots allocated, which grow on demand and are separate from buffer_limit, the point at which
    // a dump is due.
    int buffer_capacity;
    int buffer_fill;
    HV *cv_hash;
    // Not a hash but a scratch string, reused by prof_mark to build the lookup key for cv_hash.
    SV *key_hash;
    U32 total;
    U32 lastid;
    U32 default_tarndb;
    // Profiled calls now under way; DB::sub raises it before a call and lowers it after the return
    // mark.
    UV depth;
    HV *known_cvs;   /* addresses of $DB::sub found to be heads of the value arenas */
    CV *end_cv;      /* the module's own END, whose first call is not recorded */
};
static struct prof_state g_prof_state;
#define g_ (g_prof_state)

// Must equal the calls in one pass of test_time, 100 times 100, since the header reports it next
// to the measured overhead.
static const char S_overhead_tests[] = "10000";

/* An integer in $DB::sub is taken for a code value's address only when the address is a head of one of
   the value arenas (checked once per address) holding a live code value; anything else croaks. */
static bool S_known_cv(UV addr)
{
    // The key is the raw bytes of the address itself, so a hit skips the walk over the arenas.
    SV **const svp = hv_fetch(g_.known_cvs, (const char *)&addr, (I32)sizeof(addr), 0);
    if (!svp) {
        bool in_arena = false;
        // Slot 0 of an arena is its own header: SvANY links to the next arena and SvREFCNT holds
        // the slot count, so usable heads start at sva + 1.
        for (SV *sva = TL_sv_arenaroot; sva && !in_arena; sva = (SV *)SvANY(sva)) {
            const UV first = (UV)(sva + 1);
            const UV end = (UV)(sva + SvREFCNT(sva));
            // The remainder test refuses addresses inside a head. With 24-byte heads, first + 48
            // passes and first + 50 leaves 2 and fails.
            in_arena = addr >= first && addr < end && (addr - first) % sizeof(SV) == 0;
        }
        if (!in_arena)
            return false;
        (void)hv_store(g_.known_cvs, (const char *)&addr, (I32)sizeof(addr), Tarn_newSViv(1), 0);
    }
    // The cache vouches for the address being a head, not for what lives there. A slot can be
    // freed and reused, so type and reference count are tested on each call, cached or not.
    const SV *const sv = (const SV *)addr;
    return SvTYPE(sv) == SVt_PVCV && SvREFCNT(sv) != 0;
}

static CV *db_get_cv(SV *sv)
{
    // $DB::sub may hold an address, a name or a reference. An integer that fails S_known_cv is not
    // tried as a name; it falls through to the croak below.
    if (SvIOK(sv)) {
        const UV addr = (UV)SvIVX(sv);
        if (S_known_cv(addr))
            return (CV *)addr;
    } else if (SvPOK(sv)) {
        STRLEN len;
        const char *const name = SvPV(sv, len);
        return Tarn_get_cvn_flags(name, len, GVarg_ADD | (SvUTF8(sv) ? SVf_UTF8 : 0));
    } else if (SvROK(sv)) {
        return (CV *)SvRV(sv);
    }
    Tarn_croak("Subprofiler: don't know what subroutine to profile");
}

static void S_write(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void S_write(const char *fmt, ...)
{
    char buf[600];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would need, which can exceed buf, so the count is
    // capped at 599 to keep the write inside the array.
    if (n > 0)
        (void)Tarn_TarnIO_write(g_.fp, buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

static char S_event_char(U32 kind)
{
    return kind == PROF_ENTER ? '+' : kind == PROF_RETURN ? '-' : kind == PROF_GOTO ? '*' : '/';
}

/* The names a new-sub record owns are freed with the records that drop them unwritten. */
static void S_drop_records(int fill)
{
    for (int i = 0; i < fill;) {
        const U32 kind = g_.buffer[i].kind;
        if (kind == PROF_NEWSUB) {
            Safefree(g_.buffer[i + 2].name);
            Safefree(g_.buffer[i + 3].name);
        }
        // Must match the sizes prof_mark stores, or the next kind would be read from the middle of
        // a record.
        i += kind == PROF_TIME || kind == PROF_NEWSUB ? 4 : 2;
    }
    g_.buffer_fill = 0;
}

// Writes the first ptr slots as text lines and frees the names they own, but leaves buffer_fill
// alone: the caller must reset it without walking those records again. It also times itself, so
// that its cost is not charged to the profiled program.
static void prof_dump_until(long ptr)
{
    struct tms t1, t2;
    const clock_t realtime1 = times(&t1);
    for (long base = 0; base < ptr;) {
        const U32 kind = g_.buffer[base].kind;
        if (kind == PROF_TIME) {
            S_write("@ %ld %ld %ld\n", (long)g_.buffer[base + 1].ticks, (long)g_.buffer[base + 2].ticks,
                    (long)g_.buffer[base + 3].ticks);
            base += 4;
        } else if (kind == PROF_NEWSUB) {
            S_write("& %lx %s %s\n", (unsigned long)g_.buffer[base + 1].id, g_.buffer[base + 2].name,
                    g_.buffer[base + 3].name);
            Safefree(g_.buffer[base + 2].name);
            Safefree(g_.buffer[base + 3].name);
            base += 4;
        } else {
            S_write("%c %lx\n", S_event_char(kind), (unsigned long)g_.buffer[base + 1].id);
            base += 2;
        }
    }
    (void)Tarn_TarnIO_flush(g_.fp);
    const clock_t realtime2 = times(&t2);
    // If the dump cost any ticks, they are logged as a call of a made-up sub, Subprofiler::write,
    // and the baselines move past them. Otherwise the next mark would count them as time of the
    // running sub.
    if (realtime2 != realtime1 || t1.tms_utime != t2.tms_utime || t1.tms_stime != t2.tms_stime) {
        g_.wprof_r += realtime2 - realtime1;
        g_.wprof_u += t2.tms_utime - t1.tms_utime;
        g_.wprof_s += t2.tms_stime - t1.tms_stime;
        S_write("+ & Subprofiler::write\n");
        S_write("@ %ld %ld %ld\n", (long)(t2.tms_utime - t1.tms_utime), (long)(t2.tms_stime - t1.tms_stime),
                (long)(realtime2 - realtime1));
        S_write("- & Subprofiler::write\n");
        g_.otms_utime = t2.tms_utime;
        g_.otms_stime = t2.tms_stime;
        g_.orealtime = realtime2;
        (void)Tarn_TarnIO_flush(g_.fp);
    }
}

static void prof_mark(U32 kind)
{
    // One mark adds at most 10 slots: 4 for ticks, 4 for a new sub, 2 for the event. Room is made
    // up front, so pointers into the buffer stay valid below. At capacity 128, a fill of 118 still
    // fits, while 120 grows it to 192.
    if (g_.buffer_limit && g_.buffer_fill + 10 > g_.buffer_capacity) {
        g_.buffer_capacity = g_.buffer_capacity * 3 / 2;
        Renew(g_.buffer, g_.buffer_capacity, union prof_any);
    }

    struct tms t;
    const clock_t realtime = times(&t);
    const clock_t rdelta = realtime - g_.orealtime;
    const clock_t udelta = t.tms_utime - g_.otms_utime;
    const clock_t sdelta = t.tms_stime - g_.otms_stime;
    // Ticks come before the event, as they passed since the previous mark. If no clock moved,
    // nothing is recorded; time shorter than a tick shows up at a later mark. With 3 user, 0
    // system and 4 real ticks the line is "@ 3 0 4".
    if (rdelta || udelta || sdelta) {
        if (g_.buffer_limit) {
            union prof_any *const p = &g_.buffer[g_.buffer_fill];
            p[0].kind = PROF_TIME;
            p[1].ticks = (IV)udelta;
            p[2].ticks = (IV)sdelta;
            p[3].ticks = (IV)rdelta;
            g_.buffer_fill += 4;
        } else if (g_.prof_pid == getpid()) {
            S_write("@ %ld %ld %ld\n", (long)udelta, (long)sdelta, (long)rdelta);
            (void)Tarn_TarnIO_flush(g_.fp);
        }
        g_.orealtime = realtime;
        g_.otms_stime = t.tms_stime;
        g_.otms_utime = t.tms_utime;
    }

    SV *const subsv = GvSV(TL_DBsub);
    CV *const cv = db_get_cv(subsv);
    GV *const gv = CvGV(cv);
    // Stands in for a code value that has no usable glob, or whose glob has no named package.
    const char *pname = "(null)";
    const char *gname = "(null)";
    if (gv && isGV_with_GP(gv)) {
        const HV *const stash = GvSTASH(gv);
        if (stash && HvNAME_get(stash))
            pname = HvNAME_get(stash);
        gname = GvNAME(gv);
    }
    const STRLEN plen = strlen(pname);
    const STRLEN glen = strlen(gname);

    /* the key: the code value's address, then "package::name" */
    SV *const key = g_.key_hash;
    // The address keeps apart subs that share a name, and the name keeps apart subs that get the
    // same address in turn. For main::foo with 8-byte pointers this asks for 8 + 4 + 3 + 3 = 18
    // bytes: a 17-byte key and its final NUL.
    SvGROW(key, sizeof(CV *) + plen + glen + 3);
    char *const kp = SvPVX(key);
    Copy(&cv, kp, sizeof(CV *), char);
    Copy(pname, kp + sizeof(CV *), plen, char);
    Copy("::", kp + sizeof(CV *) + plen, 2, char);
    Copy(gname, kp + sizeof(CV *) + plen + 2, glen, char);
    SvCUR_set(key, sizeof(CV *) + plen + 2 + glen);
    kp[SvCUR(key)] = '\0';

    // The last argument makes a missing entry come back as a new undefined value, so the SvOK test
    // below tells a first sighting from a known sub.
    SV **const svp = hv_fetch(g_.cv_hash, SvPVX(key), (I32)SvCUR(key), 1);
    U32 id;
    if (!SvOK(*svp)) {
        id = ++g_.lastid;
        Tarn_sv_setiv(*svp, id);
        // The id is stored before this exit, so it applies to the first mark alone. That mark is
        // not counted and gets no event record, though a tick record made above stays.
        if (cv == g_.end_cv)
            return;
        if (g_.buffer_limit) {
            union prof_any *const p = &g_.buffer[g_.buffer_fill];
            p[0].kind = PROF_NEWSUB;
            p[1].id = id;
            p[2].name = Tarn_savepvn(pname, (I32)plen);
            p[3].name = Tarn_savepvn(gname, (I32)glen);
            g_.buffer_fill += 4;
        } else if (g_.prof_pid == getpid()) {
            S_write("& %lx %s %s\n", (unsigned long)id, pname, gname);
            (void)Tarn_TarnIO_flush(g_.fp);
        } else {
            // In a forked child, clearing the debugger flags stops further calls from being sent
            // to the hooks.
            TL_tarndb = 0;
        }
    } else {
        id = (U32)SvIV(*svp);
    }

    g_.total++;
    if (g_.buffer_limit) {
        union prof_any *const p = &g_.buffer[g_.buffer_fill];
        p[0].kind = kind;
        p[1].id = id;
        g_.buffer_fill += 2;
        // Tested after the whole event is stored, so a dump ends on a record boundary. With the
        // default limit of 16384, it is due once the fill passes that number.
        if (g_.buffer_fill > g_.buffer_limit) {
            if (g_.prof_pid == getpid())
                prof_dump_until(g_.buffer_fill);
            else
                TL_tarndb = 0;
            S_drop_records(0);
            g_.buffer_fill = 0;
        }
    } else if (g_.prof_pid == getpid()) {
        S_write("%c %lx\n", S_event_char(kind), (unsigned long)id);
        (void)Tarn_TarnIO_flush(g_.fp);
    } else {
        TL_tarndb = 0;
    }
}

/* Run when the scope of a profiled call is left: a depth above the saved one means the call was left by a
   die, one level for each. */
static void check_depth(void *foo)
{
    const UV need_depth = (UV)foo;
    // After a normal return, XS_DB_sub has already lowered the depth, so the two agree and nothing
    // is marked.
    if (need_depth == g_.depth)
        return;
    if (need_depth > g_.depth) {
        Tarn_warn("garbled call depth when profiling");
        return;
    }
    // With a saved depth of 2 and a current depth of 5, three die marks are made.
    UV marks = g_.depth - need_depth;
    while (marks--)
        prof_mark(PROF_DIE);
    g_.depth = need_depth;
}

TARN_XS(XS_DB_sub)
{
    HV *const oldstash = TL_curstash;
    const I32 old_scopestack_ix = TL_scopestack_ix;
    const I32 old_cxstack_ix = cxstack_ix;
    SV *const Sub = GvSV(TL_DBsub);

    // Registered before the depth goes up, so it saves the caller's level. A die in the sub skips
    // the rest of this function, and this destructor then records the lost level and restores the
    // depth.
    Tarn_save_destructor_x(check_depth, (void *)(UV)g_.depth);
    g_.depth++;

    prof_mark(PROF_ENTER);
    // Passes DB::sub's own arguments on in place by putting the mark back where they begin.
    // G_NODEBUG on the call keeps it from being routed into DB::sub again.
    PUSHMARK(mark);
    PUTBACK;
    (void)Tarn_call_sv((SV *)db_get_cv(Sub), OP_GIMME(TL_op) | G_NODEBUG);
    TL_curstash = oldstash;

    // A sub left by some way other than a return can leave the scope or context stack at another
    // level. This croaks before the return mark, while the depth is still raised.
    if (TL_scopestack_ix != old_scopestack_ix || cxstack_ix != old_cxstack_ix)
        Tarn_croak("panic: Subprofiler inconsistent subroutine return");

    prof_mark(PROF_RETURN);
    g_.depth--;
    /* the sub's results, left by the call, are DB::sub's */
}

TARN_XS(XS_DB_goto)
{
    if (TL_DBsub)
        prof_mark(PROF_GOTO);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Subprofiler_END)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    // fp is null once the totals are written, so a second call does nothing; a forked child is
    // kept from overwriting the parent's header.
    if (TL_DBsub && g_.fp && g_.prof_pid == getpid()) {
        g_.rprof_end = times(&g_.prof_end);
        if (g_.buffer_limit)
            prof_dump_until(g_.buffer_fill);
        // Zero because prof_dump_until has already freed the names; walking the records again
        // would free them twice.
        S_drop_records(0);
        (void)Tarn_TarnIO_seek(g_.fp, g_.totals_pos, SEEK_SET);
        // Overwrites the 240 blanks from the header. The fixed text of both writes is 55 bytes,
        // and four numbers of up to 20 characters bring it to 135, so the records after it are not
        // touched.
        S_write("$rrun_utime=%ld; $rrun_stime=%ld; $rrun_rtime=%ld;",
                (long)(g_.prof_end.tms_utime - g_.prof_start.tms_utime - g_.wprof_u),
                (long)(g_.prof_end.tms_stime - g_.prof_start.tms_stime - g_.wprof_s),
                (long)(g_.rprof_end - g_.rprof_start - g_.wprof_r));
        S_write("\n$total_marks=%ld", (long)g_.total);
        (void)Tarn_TarnIO_close(g_.fp);
        g_.fp = nullptr;
    }
    XSRETURN_EMPTY;
}

TARN_XS(XS_Subprofiler_NONESUCH)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    XSRETURN_EMPTY;
}

/* The hook's own cost: 10000 profiled calls of an empty script sub against 10000 unprofiled ones. */
static void test_time(CV *calibration, clock_t *r, clock_t *u, clock_t *s)
{
    HV *const oldstash = TL_curstash;
    const U32 ototal = g_.total;
    // Holds the debugger flags, despite its name; they are put back after both passes.
    const U32 ostack = TL_tarndb;
    const int olimit = g_.buffer_limit;
    struct tms t1, t2;
    clock_t realtime1 = times(&t1);
    // High enough that calibration never reaches the file: 200 marks of at most 6 slots, plus 4
    // for the new sub, make 1204 between drops.
    g_.buffer_limit = 1000000;

    for (int pass = 0; pass < 2; pass++) {
        /* the debugger's own package makes the core bypass DB::sub */
        TL_curstash = pass ? TL_debstash : TL_defstash;
        TL_tarndb = g_.default_tarndb;
        for (int k = 0; k < 100; k++) {
            S_drop_records(g_.buffer_fill);
            for (int j = 0; j < 100; j++) {
                dSP;
                PUSHMARK(SP);
                PUTBACK;
                (void)Tarn_call_sv((SV *)calibration, G_SCALAR);
                // G_SCALAR leaves one result on the stack; without this pop, 10000 of them would
                // pile up per pass.
                TL_stack_sp--;
            }
        }
        TL_curstash = oldstash;
        const clock_t realtime2 = times(&t2);
        if (!pass) {
            *r = realtime2 - realtime1;
            *u = t2.tms_utime - t1.tms_utime;
            *s = t2.tms_stime - t1.tms_stime;
        } else {
            *r -= realtime2 - realtime1;
            *u -= t2.tms_utime - t1.tms_utime;
            *s -= t2.tms_stime - t1.tms_stime;
        }
        // Restarts the clocks for the unprofiled pass, whose ticks are subtracted from the first.
        // If the passes take 12 and 3 user ticks, 9 are reported for 10000 calls.
        realtime1 = times(&t1);
    }
    S_drop_records(g_.buffer_fill);
    g_.total = ototal;
    g_.buffer_limit = olimit;
    TL_tarndb = ostack;
}

static void prof_recordheader(CV *calibration)
{
    S_write("#fOrTyTwO\n");
    S_write("$hz=%ld;\n", (long)sysconf(_SC_CLK_TCK));
    S_write("$XS_VERSION='Subprofiler %s';\n", TARN_XS_VERSION);
    S_write("# All values are given in HZ\n");
    clock_t r = 0, u = 0, s = 0;
    test_time(calibration, &r, &u, &s);
    S_write("$over_utime=%ld; $over_stime=%ld; $over_rtime=%ld;\n", (long)u, (long)s, (long)r);
    S_write("$over_tests=%s;\n", S_overhead_tests);
    // Taken just before the blank line is written, so that END can fill it in place without moving
    // the records after PART2.
    g_.totals_pos = Tarn_TarnIO_tell(g_.fp);
    S_write("%*s\n", 240, "");
    S_write("\n");
    S_write("PART2\n");
    (void)Tarn_TarnIO_flush(g_.fp);
}

static const struct tarn_xs_entry S_hooks[] = {
    {"DB::sub", XS_DB_sub, nullptr, 0},
    {"DB::goto", XS_DB_goto, nullptr, 0},
};

/* Everything the profiler holds goes with the interpreter. */
static void S_release(void *)
{
    // Must come before the buffer is freed, since the walk reads the records to find the names
    // they own.
    if (g_.buffer)
        S_drop_records(g_.buffer_fill);
    Safefree(g_.buffer);
    Safefree(g_.out_file_name);
    SvREFCNT_dec(g_.cv_hash);
    SvREFCNT_dec(g_.known_cvs);
    SvREFCNT_dec(g_.key_hash);
    // Still open only if END did not close it, as in a forked child.
    if (g_.fp)
        (void)Tarn_TarnIO_close(g_.fp);
    // end_cv is merely cleared here; its reference count is not lowered.
    Zero(&g_prof_state, 1, struct prof_state);
}

TARN_BOOT(Subprofiler)
{
    /* registered as an END block by its name: the code value is kept, so that its first call is known */
    g_.end_cv = Tarn_newXS("Subprofiler::END", XS_Subprofiler_END, "Subprofiler");
    (void)Tarn_newXS("Subprofiler::NONESUCH", XS_Subprofiler_NONESUCH, "Subprofiler");
    g_.totals_pos = 42;
    g_.buffer_limit = 1 << 14;
    g_.buffer_capacity = 128;

    if (!TL_DBsub)
        Tarn_croak("Subprofiler: run tarn with -d to use Subprofiler.\n");
    /* the calibration needs its script sub: without it nothing is opened or hooked */
    CV *const calibration = Tarn_get_cv("Subprofiler::NONESUCH_noxs", 0);
    // A sub that is declared but has neither a body nor a native function is refused too, as
    // calibration has to call it.
    if (!calibration || (!CvROOT(calibration) && !(CvFLAGS(calibration) & CVf_ISXSUB)))
        Tarn_croak("Subprofiler: the calibration sub Subprofiler::NONESUCH_noxs is not defined.\n");

    const U8 warn_tmp = TL_dowarn;
    TL_dowarn = 0;
    TARN_XS_REGISTER(S_hooks, "Subprofiler");
    TL_dowarn = warn_tmp;

    Tarn_sv_setiv(TL_DBsingle, 0);

    const char *const buffer = getenv("TARN_SUBPROFILER_BUFFER");
    // Text with no leading number gives 0 and so turns buffering off.
    if (buffer)
        g_.buffer_limit = atoi(buffer);
    const char *const out = getenv("TARN_SUBPROFILER_OUT_FILE_NAME");
    g_.out_file_name = Tarn_savepv(out ? out : "tmon.out");

    g_.fp = TarnIO_open(g_.out_file_name, "w");
    if (!g_.fp)
        Tarn_croak("Subprofiler: unable to write '%s', errno = %d\n", g_.out_file_name, errno);

    // Kept apart from TL_tarndb because calibration needs the same flags before profiling itself
    // is switched on at the end of boot.
    g_.default_tarndb = TARNDB_NONAME | TARNDB_SUB | TARNDB_GOTO;
    g_.cv_hash = Tarn_newHV();
    g_.known_cvs = Tarn_newHV();
    g_.key_hash = Tarn_newSV(256);
    g_.prof_pid = getpid();
    Tarn_call_atexit(S_release, nullptr);
    Newx(g_.buffer, g_.buffer_capacity, union prof_any);
    g_.buffer_fill = 0;

    prof_recordheader(calibration);

    // Taken after the header, so calibration does not count towards the run; the same reading is
    // the baseline for the first mark.
    g_.orealtime = g_.rprof_start = times(&g_.prof_start);
    g_.otms_utime = g_.prof_start.tms_utime;
    g_.otms_stime = g_.prof_start.tms_stime;
    // Set last, when the file, the hashes, the buffer and the baselines that prof_mark uses are
    // ready.
    TL_tarndb = g_.default_tarndb;
    TARN_BOOT_DONE;
}
