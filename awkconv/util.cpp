// util.cpp: allocation that never fails, copies of quoted text, substring search and fatal messages.
#include "awkconv.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

// Running out of memory and fatal errors both end in awkconv_exit, which jumps to awkconv_catch
// when a caller has set it and otherwise ends the process. Either way control does not return, so
// callers use the results of safemalloc and saferealloc without a test. The copying functions
// trust the caller to supply a large enough destination.
jmp_buf *awkconv_catch;
int awkconv_status;
FILE *awkconv_err;

FILE *errstream(void)
{
    return awkconv_err ? awkconv_err : stderr;
}

void awkconv_exit(int status)
{
    fflush(stdout);
    if (awkconv_catch) {
        awkconv_status = status;
        longjmp(*awkconv_catch, 1);
    }
    exit(status);
}

void *safemalloc(size_t n)
{
    // At least one byte is requested, so a null result can only mean failure.
    void *p = malloc(n ? n : 1);
    if (!p) {
        fputs("Out of memory!\n", stdout);
        awkconv_exit(1);
    }
    return p;
}

void *saferealloc(void *p, size_t n)
{
    void *q = p ? realloc(p, n ? n : 1) : malloc(n ? n : 1);
    if (!q) {
        fputs("Out of memory!\n", stdout);
        awkconv_exit(1);
    }
    return q;
}

void safefree(void *p)
{
    free(p);
}

char *savestr(const char *text)
{
    size_t n = strlen(text);
    char *p = (char *)safemalloc(n + 1);
    memcpy(p, text, n + 1);
    return p;
}

char *cpytill(char *to, char *from, int delim)
{
    for (; *from; from++) {
        if (*from == '\\') {
            // An escaped delimiter loses its backslash, but a doubled backslash is copied as a
            // pair, so its second half cannot escape what follows.
            if (from[1] == delim)
                from++;
            else if (from[1] == '\\')
                *to++ = *from++;
        } else if (*from == delim)
            break;
        *to++ = *from;
    }
    *to = '\0';
    return from;
}

char *cpy2(char *to, char *from, int delim)
{
    for (; *from; from++) {
        if (*from == '\\') {
            if (!from[1])
                break;
            *to++ = *from++;
        } else if (*from == '$')
            *to++ = '\\';
        else if (*from == delim)
            break;
        *to++ = *from;
    }
    *to = '\0';
    return from;
}

char *instr(char *big, const char *little)
{
    // Empty text contains nothing, not even an empty little, so this test comes first.
    if (!*big)
        return 0;
    if (!*little)
        return big;
    return strstr(big, little);
}

void Myfatal(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(errstream(), fmt, ap);
    va_end(ap);
    awkconv_exit(1);
}

void warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(errstream(), fmt, ap);
    va_end(ap);
}
