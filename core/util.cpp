// util.cpp: guarded memory, saved strings, seeds, broken-down times and strftime, the check of file names,
// and small services for the extensions (the working directory, byte copies, the bad-handle warning, table
// accessors).
#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include "tarn.h"
#include "pp.h"

const char TL_no_mem[] = "Out of memory!\n";
const char TL_memory_wrap[] = "panic: memory wrap";

/* The out-of-memory exit: one write straight to the descriptor, so nothing needs to be allocated. */
TARN_NORETURN static void S_write_no_mem(void)
{
    /* The standard-error handle always sits on descriptor 2; a STDERR glob may have been pointed elsewhere. */
    int fd = 2;
    GV *gv = TL_stderrgv;
    if (gv && SvTYPE(gv) == SVt_PVGV && GvGP(gv) && GvIOp(gv) && IoOFP(GvIOp(gv)))
        fd = Tarn_TarnIO_fileno(IoOFP(GvIOp(gv)));
    ssize_t rc = write(fd, TL_no_mem, sizeof(TL_no_mem) - 1);
    TARN_UNUSED(rc);
    Tarn_my_exit(1);
}

void *Tarn_safesysmalloc(size_t size)
{
    void *ptr = malloc(size ? size : 1);
    if (UNLIKELY(!ptr)) {
        if (TL_nomemok)
            return nullptr;
        S_write_no_mem();
    }
    return ptr;
}

/* A short string buffer being resized: it stays when it has the room, else moves to a block that has,
   from a slot or else from alloc. */
static void *S_shortbuf_realloc(void *where, size_t room, size_t size, void *(*alloc)(size_t))
{
    if (size <= room)
        return where;
    void *ptr = size <= TARN_SHORTBUF_MAX ? Tarn_sv_shortbuf_alloc(size) : nullptr;
    if (!ptr)
        ptr = alloc(size);
    if (!ptr)
        return nullptr; /* the old block stays, as realloc leaves it */
    memcpy(ptr, where, room);
    Tarn_sv_shortbuf_free(where);
    return ptr;
}

void *Tarn_safesysrealloc(void *where, size_t size)
{
    if (!size) {
        Tarn_safesysfree(where);
        return nullptr;
    }
    if (!where)
        return Tarn_safesysmalloc(size);
    if (UNLIKELY(TL_shortbuf_nblocks)) {
        const size_t room = Tarn_sv_shortbuf_room(where);
        if (room)
            return S_shortbuf_realloc(where, room, size, Tarn_safesysmalloc);
    }
    void *ptr = realloc(where, size);
    if (UNLIKELY(!ptr)) {
        if (TL_nomemok)
            return nullptr;
        S_write_no_mem();
    }
    return ptr;
}

void Tarn_safesysfree(void *where)
{
    if (UNLIKELY(TL_shortbuf_nblocks) && Tarn_sv_shortbuf_free(where))
        return;
    free(where);
}

void *Tarn_safesyscalloc(size_t count, size_t size)
{
    if (!size || count > (size_t)UV_MAX / size)
        Tarn_croak("%s", TL_memory_wrap);
    void *ptr = calloc(count ? count : 1, size);
    if (UNLIKELY(!ptr)) {
        if (TL_nomemok)
            return nullptr;
        S_write_no_mem();
    }
    return ptr;
}

void Tarn_croak_memory_wrap(void)
{
    Tarn_croak("%s", TL_memory_wrap);
}

void *Tarn_malloc(size_t size) { return malloc(size); }
void *Tarn_calloc(size_t count, size_t size) { return calloc(count, size); }
void *Tarn_realloc(void *where, size_t size)
{
    if (UNLIKELY(TL_shortbuf_nblocks) && where && size) {
        const size_t room = Tarn_sv_shortbuf_room(where);
        if (room)
            return S_shortbuf_realloc(where, room, size, malloc);
    }
    if (!size && where && UNLIKELY(TL_shortbuf_nblocks) && Tarn_sv_shortbuf_free(where))
        return nullptr;
    return realloc(where, size);
}
void Tarn_mfree(void *where)
{
    if (UNLIKELY(TL_shortbuf_nblocks) && Tarn_sv_shortbuf_free(where))
        return;
    free(where);
}

char *Tarn_savepv(const char *pv)
{
    if (!pv)
        return nullptr;
    const size_t len = strlen(pv) + 1;
    char *newaddr = (char *)Tarn_safesysmalloc(len);
    return (char *)memcpy(newaddr, pv, len);
}

char *Tarn_savepvn(const char *pv, I32 len)
{
    const U32 size = (U32)len + 1;
    char *newaddr = (char *)Tarn_safesysmalloc(size);
    if (pv) {
        memcpy(newaddr, pv, (size_t)(U32)len);
        newaddr[(U32)len] = '\0';
    } else {
        memset(newaddr, 0, size);
    }
    return newaddr;
}

char *Tarn_savesharedpv(const char *pv)
{
    if (!pv)
        return nullptr;
    const size_t len = strlen(pv) + 1;
    char *newaddr = (char *)malloc(len);
    if (!newaddr)
        S_write_no_mem();
    return (char *)memcpy(newaddr, pv, len);
}

char *Tarn_savesharedpvn(const char *pv, STRLEN len)
{
    char *newaddr = (char *)malloc(len + 1);
    if (!newaddr)
        S_write_no_mem();
    newaddr[len] = '\0';
    return (char *)memcpy(newaddr, pv, len);
}

char *Tarn_savesvpv(SV *sv)
{
    STRLEN len;
    const char *pv = SvPOK(sv) ? (len = SvCUR(sv), SvPVX_const(sv)) : Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
    char *newaddr = (char *)Tarn_safesysmalloc(len + 1);
    return (char *)memcpy(newaddr, pv, len + 1);
}

/* Copies up to an unescaped delimiter; a backslash before the delimiter is dropped. The copy stops storing
   at the destination end, but the walk and the count go on. A backslash in the last byte of the range is
   copied alone: nothing past the range is read. */
char *Tarn_delimcpy(char *to, const char *toend, const char *from, const char *fromend, int delim, I32 *retlen)
{
    I32 tolen = 0;
    for (; from < fromend; from++, tolen++) {
        if (*from == '\\' && from + 1 < fromend) {
            if (from[1] != delim) {
                if (to < toend)
                    *to++ = *from;
                tolen++;
            }
            from++;
        } else if (*from == delim) {
            break;
        }
        if (to < toend)
            *to++ = *from;
    }
    if (to < toend)
        *to = '\0';
    *retlen = tolen;
    return (char *)from;
}

/* ---- Random seeds. ---- */

U32 Tarn_seed(void)
{
    U32 u = 0;
    const int fd = open("/dev/urandom", O_RDONLY);
    if (fd != -1) {
        const ssize_t n = read(fd, &u, sizeof u);
        close(fd);
        if (n == (ssize_t)sizeof u && u)
            return u;
    }
    struct timeval when;
    gettimeofday(&when, nullptr);
    int local;
    u = 1000003U * (U32)when.tv_sec + 3U * (U32)when.tv_usec;
    u += 269U * (U32)getpid();
    u += 73819U * (U32)(UV)TL_stack_sp;
    u += 26107U * (U32)(UV)&local;
    return u;
}

UV Tarn_get_hash_seed(void)
{
    UV myseed = 0;
    const char *s = getenv("TARN_HASH_SEED");
    if (s) {
        while (isSPACE(*s))
            s++;
    }
    if (s && isDIGIT(*s)) {
        myseed = (UV)strtoul(s, nullptr, 10);
    } else {
        srand48((long)Tarn_seed());
        myseed = (UV)(drand48() * 18446744073709551615.0);
        /* drand48 has 48 random bits: fill the low ones too. */
        myseed += (UV)(drand48() * 65535.0);
        if (!myseed) {
            myseed = (UV)(drand48() * 18446744073709551615.0);
            if (!myseed)
                Tarn_croak("Your random numbers are not that random");
        }
    }
    TL_rehash_seed_set = true;
    return myseed;
}

/* ---- The -C letters. ---- */

U32 Tarn_parse_unicode_opts(const char **popt)
{
    const char *p = *popt;
    U32 opt = 0;
    if (*p) {
        if (isDIGIT(*p)) {
            opt = (U32)atoi(p);
            while (isDIGIT(*p))
                p++;
            if (*p && *p != '\n' && *p != '\r')
                Tarn_croak("Unknown Unicode option letter '%c'", *p);
        } else {
            for (; *p; p++) {
                switch (*p) {
                case 'I': opt |= TARN_UNICODE_STDIN; break;
                case 'O': opt |= TARN_UNICODE_STDOUT; break;
                case 'E': opt |= TARN_UNICODE_STDERR; break;
                case 'S': opt |= TARN_UNICODE_STDIN | TARN_UNICODE_STDOUT | TARN_UNICODE_STDERR; break;
                case 'i': opt |= TARN_UNICODE_IN; break;
                case 'o': opt |= TARN_UNICODE_OUT; break;
                case 'D': opt |= TARN_UNICODE_IN | TARN_UNICODE_OUT; break;
                case 'A': opt |= TARN_UNICODE_ARGV; break;
                case 'L': opt |= TARN_UNICODE_LOCALE; break;
                case 'a': opt |= TARN_UNICODE_UTF8CACHEASSERT; break;
                case '\n':
                case '\r':
                    break;
                default:
                    Tarn_croak("Unknown Unicode option letter '%c'", *p);
                }
            }
        }
    } else {
        opt = 0x5f;
    }
    if (opt & ~(U32)0x1ff)
        Tarn_croak("Unknown Unicode option value %lu", (unsigned long)(opt & ~(U32)0x1ff));
    *popt = p;
    return opt;
}

/* ---- Formatting into a fixed buffer. ---- */

int Tarn_my_vsnprintf(char *buffer, size_t len, const char *format, va_list ap)
{
    const int retval = vsnprintf(buffer, len, format, ap);
    if (retval < 0 || (size_t)retval >= len)
        Tarn_croak("panic: my_vsnprintf buffer overflow");
    return retval;
}

int Tarn_my_snprintf(char *buffer, size_t len, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int retval = vsnprintf(buffer, len, format, ap);
    va_end(ap);
    if (retval < 0 || (size_t)retval >= len)
        Tarn_croak("panic: my_snprintf buffer overflow");
    return retval;
}

/* The bounded copy and append that this machine's C library lacks. */
size_t Tarn_my_strlcpy(char *dst, const char *src, size_t size)
{
    const size_t len = strlen(src);
    if (size) {
        const size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

size_t Tarn_my_strlcat(char *dst, const char *src, size_t size)
{
    const size_t have = strnlen(dst, size);
    if (have == size) /* no NUL within the buffer: nothing can be appended */
        return size + strlen(src);
    return have + Tarn_my_strlcpy(dst + have, src, size - have);
}

/* ---- The compiled pattern behind a value: the value itself or, once followed, its referent. ---- */

REGEXP *Tarn_get_matchkit_arg(SV *sv)
{
    if (!sv)
        return nullptr;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (SvROK(sv))
        sv = SvRV(sv);
    return SvTYPE(sv) == SVt_REGEXP ? (REGEXP *)sv : nullptr;
}

/* ---- Broken-down times. ---- */

void Tarn_init_tm(struct tm *ptm)
{
    TARN_UNUSED(ptm); /* the platform's record has no time-zone fields to fill */
}

#define DAYS_PER_YEAR 365
#define DAYS_PER_QYEAR (4 * DAYS_PER_YEAR + 1)
#define DAYS_PER_CENT (25 * DAYS_PER_QYEAR - 1)
#define DAYS_PER_QCENT (4 * DAYS_PER_CENT + 1)
#define SECS_PER_HOUR (60 * 60)
#define SECS_PER_DAY (24 * SECS_PER_HOUR)
#define MONTH_TO_DAYS(m) ((m) * 153 / 5)
#define DAYS_TO_MONTH(d) ((d) * 5 / 153)
#define YEAR_ADJUST (4 * 31 - 1) /* days from March 1 back to the year's start in the shifted calendar */
#define WEEKDAY_BIAS 6

/* Days from the calendar's origin to a date, with the year starting in March. */
static int S_dayno(int year, int month, int mday)
{
    return DAYS_PER_YEAR * year + year / 4 - year / 100 + year / 400 + MONTH_TO_DAYS(month) + mday;
}

void Tarn_mini_mktime(struct tm *ptm)
{
    int year = 1900 + ptm->tm_year;
    int month = ptm->tm_mon;
    int mday = ptm->tm_mday;
    int jday = 0;
    if (ptm->tm_yday >= 0 && mday <= 0 && month <= 0) {
        /* the day of the year decides */
        month = 0;
        mday = 0;
        jday = 1 + ptm->tm_yday;
    }
    if (month >= 2)
        month += 2;
    else {
        month += 14;
        year--;
    }
    int yearday = S_dayno(year, month, mday) + jday;

    int secs;
    if ((unsigned)ptm->tm_sec <= 60)
        secs = 0; /* a leap second is trusted */
    else {
        secs = ptm->tm_sec;
        ptm->tm_sec = 0;
    }
    secs += 60 * ptm->tm_min + SECS_PER_HOUR * ptm->tm_hour;
    if (secs < 0) {
        int days = secs / SECS_PER_DAY;
        secs -= days * SECS_PER_DAY;
        if (secs < 0) {
            days--;
            secs += SECS_PER_DAY;
        }
        yearday += days;
    }
    else if (secs >= SECS_PER_DAY) {
        yearday += secs / SECS_PER_DAY;
        secs %= SECS_PER_DAY;
    }
    ptm->tm_hour = secs / SECS_PER_HOUR;
    secs %= SECS_PER_HOUR;
    ptm->tm_min = secs / 60;
    ptm->tm_sec += secs % 60;

    jday = yearday;
    yearday -= YEAR_ADJUST;
    year = (yearday / DAYS_PER_QCENT) * 400;
    yearday %= DAYS_PER_QCENT;
    const int odd_cent = yearday / DAYS_PER_CENT;
    year += odd_cent * 100;
    yearday %= DAYS_PER_CENT;
    year += (yearday / DAYS_PER_QYEAR) * 4;
    yearday %= DAYS_PER_QYEAR;
    const int odd_year = yearday / DAYS_PER_YEAR;
    year += odd_year;
    yearday %= DAYS_PER_YEAR;
    if (!yearday && (odd_cent == 4 || odd_year == 4)) {
        month = 1; /* February 29 */
        yearday = 29;
    }
    else {
        yearday += YEAR_ADJUST;
        month = DAYS_TO_MONTH(yearday);
        yearday -= MONTH_TO_DAYS(month);
        if (month > 13) {
            month -= 14;
            year++;
        }
        else
            month -= 2;
    }
    ptm->tm_year = year - 1900;
    if (yearday) {
        ptm->tm_mday = yearday;
        ptm->tm_mon = month;
    }
    else {
        ptm->tm_mday = 31;
        ptm->tm_mon = month - 1;
    }
    year--;
    ptm->tm_yday = jday - (S_dayno(year, 0, 0) + MONTH_TO_DAYS(14) + 1);
    if ((unsigned)ptm->tm_wday > 6)
        ptm->tm_wday = (jday + WEEKDAY_BIAS) % 7;
}

char *Tarn_my_strftime(const char *fmt, int sec, int min, int hour, int mday, int mon, int year, int wday,
                       int yday, int isdst)
{
    struct tm mytm;
    memset(&mytm, 0, sizeof mytm);
    Tarn_init_tm(&mytm);
    mytm.tm_sec = sec;
    mytm.tm_min = min;
    mytm.tm_hour = hour;
    mytm.tm_mday = mday;
    mytm.tm_mon = mon;
    mytm.tm_year = year;
    mytm.tm_wday = wday;
    mytm.tm_yday = yday;
    mytm.tm_isdst = isdst;
    Tarn_mini_mktime(&mytm);

    /* strftime's 0 means both "did not fit" and "the result is empty": a final space in the format
       keeps every fitting result at least one byte long, and is cut off again. */
    const size_t fmtlen = strlen(fmt);
    char *padded;
    Newx(padded, fmtlen + 2, char);
    Copy(fmt, padded, fmtlen, char);
    padded[fmtlen] = ' ';
    padded[fmtlen + 1] = '\0';

    size_t bufsize = 64;
    char *buf;
    Newx(buf, bufsize, char);
    for (;;) {
        const size_t len = strftime(buf, bufsize, padded, &mytm);
        if (len > 0 && len < bufsize) {
            buf[len - 1] = '\0';
            Safefree(padded);
            return buf;
        }
        if (bufsize > 100 * (fmtlen + 1)) {
            Safefree(buf);
            Safefree(padded);
            return nullptr;
        }
        bufsize = bufsize == 64 && fmtlen + 64 > bufsize ? fmtlen + 64 : bufsize * 2;
        buf = (char *)Tarn_safesysrealloc(buf, bufsize);
    }
}

/* ---- Small services. ---- */

char *Tarn_getenv_len(const char *env_elem, unsigned long *len)
{
    char *const value = getenv(env_elem);
    if (value)
        *len = strlen(value);
    return value;
}

void Tarn_repeatcpy(char *to, const char *from, I32 len, I32 count)
{
    if (count <= 0)
        return;
    if (len == 1) {
        memset(to, *from, (size_t)count);
        return;
    }
    char *p = to;
    const I32 items = count < 4 ? count : 4;
    for (I32 i = 0; i < items; i++)
        for (I32 j = 0; j < len; j++)
            *p++ = from[j];
    I32 done = items;
    while (done <= count / 2) {
        memcpy(p, to, (size_t)done * (size_t)len);
        p += (size_t)done * (size_t)len;
        done *= 2;
    }
    if (count > done)
        memcpy(p, to, (size_t)(count - done) * (size_t)len);
}

void Tarn_my_swabn(void *ptr, int n)
{
    char *s = (char *)ptr;
    char *e = s + n - 1;
    for (n /= 2; n > 0; n--) {
        const char tc = *s;
        *s++ = *e;
        *e-- = tc;
    }
}

I32 Tarn_my_fflush_all(void)
{
    return Tarn_TarnIO_flush(nullptr);
}

/* ---- File names. The system reads a file name, a command or an argument of a new program up to its first
   NUL byte: a name that holds one would reach another file than the one named, so it names none. Every op
   that hands a name to the system checks it here. ---- */

/* True, with errno ENOENT, when the name holds a NUL byte. */
bool Tarn_name_has_nul(const char *name, STRLEN len)
{
    if (!memchr(name, '\0', len))
        return false;
    errno = ENOENT;
    return true;
}

/* The name sv holds as the system will read it, or null (errno ENOENT) when it holds a NUL byte. */
const char *Tarn_name_pv(SV *sv)
{
    STRLEN len;
    const char *const name = SvPV(sv, len);
    return Tarn_name_has_nul(name, len) ? nullptr : name;
}

/* The working directory into sv, at whatever length it has. */
bool Tarn_getcwd_sv(SV *sv)
{
    if (TL_tainting)
        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    size_t size = 1024;
    char *buf;
    Newx(buf, size, char);
    while (!getcwd(buf, size)) {
        if (errno != ERANGE) {
            const int e = errno;
            Safefree(buf);
            Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
            errno = e;
            return false;
        }
        size *= 2;
        buf = (char *)Tarn_safesysrealloc(buf, size);
    }
    Tarn_sv_setpv(sv, buf);
    Safefree(buf);
    return true;
}

int Tarn_my_dirfd(DIR *dir)
{
    return dir ? dirfd(dir) : -1;
}

void *Tarn_get_context(void)
{
    return nullptr;
}

void Tarn_set_context(void *t)
{
    TARN_UNUSED(t);
}

const char *const *Tarn_get_op_names(void)
{
    return TL_op_name;
}

const char *const *Tarn_get_op_descs(void)
{
    return TL_op_desc;
}

const U32 *Tarn_get_opargs(void)
{
    return TL_opargs;
}

Tarn_ppaddr_t *Tarn_get_ppaddr(void)
{
    return TL_ppaddr;
}

const char *Tarn_get_no_modify(void)
{
    return TL_no_modify;
}

/* ---- The warning about an operation on a bad handle. ---- */

void Tarn_report_evil_fh(const GV *gv, const IO *io, I32 op)
{
    const GV *const egv = gv && GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv;
    const char *const name = egv && isGV_with_GP(egv) ? GvNAME(egv) : nullptr;
    const bool named = name && *name;

    if (op == -1 || op == -2) {
        if (!Tarn_ckwarn(packWARN(WARN_IO)))
            return;
        const char *const direction = op == -1 ? "in" : "out";
        if (named)
            Tarn_warner(packWARN(WARN_IO), "Filehandle %s opened only for %sput", name, direction);
        else
            Tarn_warner(packWARN(WARN_IO), "Filehandle opened only for %sput", direction);
        return;
    }
    const bool closed = gv && io && IoTYPE(io) == ' ';
    const U32 category = closed ? packWARN(WARN_CLOSED) : packWARN(WARN_UNOPENED);
    if (!Tarn_ckwarn(category))
        return;
    const char *const func = op == OP_READLINE ? "readline" : op == OP_LEAVEWRITE ? "write" : op < 0 ? ""
                             : TL_op_desc[op];
    const char *const pars = op >= OP_FTRREAD && op <= OP_FTBINARY ? "" : "()";
    const char *const kind = closed ? "closed" : "unopened";
    const char *const type =
        (op >= OP_SEND && op <= OP_GETPEERNAME) || (gv && io && IoTYPE(io) == 's') ? "socket" : "filehandle";
    const bool real_dir = io && IoDIRP(io) && !(IoFLAGS(io) & IOf_FAKE_DIRP);
    if (named) {
        Tarn_warner(category, "%s%s on %s %s %s", func, pars, kind, type, name);
        if (real_dir)
            Tarn_warner(category, "\t(Are you trying to call %s%s on dirhandle %s?)\n", func, pars, name);
    }
    else {
        Tarn_warner(category, "%s%s on %s %s", func, pars, kind, type);
        if (gv && real_dir)
            Tarn_warner(category, "\t(Are you trying to call %s%s on dirhandle?)\n", func, pars);
    }
}
