// util.cpp: guarded memory: allocators that never return null, and saved copies of strings.
#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "tarn.h"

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

void *Tarn_safesysrealloc(void *where, size_t size)
{
    if (!size) {
        free(where);
        return nullptr;
    }
    if (!where)
        return Tarn_safesysmalloc(size);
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
void *Tarn_realloc(void *where, size_t size) { return realloc(where, size); }
void Tarn_mfree(void *where) { free(where); }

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
