// bsd_glob.cpp: the glob engine. All work is on 16-bit pattern characters, so that a character can carry a
// mark besides its byte: QUOTE_BIT for one that a backslash made literal, META_BIT for a compiled wildcard.
// Every stage has its own buffer of PATH_CHARS pattern characters; a pattern keeps at most PATH_CHARS - 1.
#include <ctype.h>
#include <errno.h>
#include <pwd.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tarn/ext.h"
#include "bsd_glob.h"

typedef uint16_t Char;

#define PATH_CHARS 1024
#define EOS 0
#define QUOTE_BIT 0x4000
#define META_BIT 0x8000
#define ASCII_MASK 0x00ff
#define META(c) ((Char)((c) | META_BIT))
#define META_ALL META('*')
#define META_ONE META('?')
#define META_SET META('[')
#define META_NOT META('!')
#define META_RANGE META('-')
#define META_END META(']')
#define IS_META(c) (((c) & META_BIT) != 0)
#define LOW(c) ((Char)((c) & ASCII_MASK))

/* The running size of one compile-and-walk step's results, for GLOB_LIMIT. */
struct S_walk {
    struct glob_result *pglob;
    size_t total;
};

static int S_globexp1(const Char *pattern, struct glob_result *pglob);
static int S_glob0(const Char *pattern, struct glob_result *pglob);
static int S_glob2(Char *pathbuf, Char *pathend, Char *pathend_last, const Char *pattern, struct S_walk *w);
static int S_found(Char *pathbuf, Char *pathend, Char *pathend_last, unsigned char type, struct S_walk *w);

/* Pattern characters to bytes within len bytes; 1 when they do not fit. */
static int S_g_Ctoc(const Char *str, char *buf, size_t len)
{
    while (len--) {
        if ((*buf++ = (char)*str++) == EOS)
            return 0;
    }
    return 1;
}

static const Char *S_g_strchr(const Char *str, Char ch)
{
    do {
        if (*str == ch)
            return str;
    } while (*str++);
    return nullptr;
}

static void *S_g_opendir(const Char *path, struct glob_result *pglob)
{
    char buf[PATH_CHARS];
    if (!*path)
        strcpy(buf, ".");
    else if (S_g_Ctoc(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (pglob->flags & GLOB_ALTDIRFUNC)
        return pglob->alt_opendir(buf);
    return opendir(buf);
}

/* lstat, or stat when follow is set, of a path of pattern characters. */
static int S_g_stat(const Char *path, struct stat *sb, struct glob_result *pglob, bool follow)
{
    char buf[PATH_CHARS];
    if (S_g_Ctoc(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (pglob->flags & GLOB_ALTDIRFUNC)
        return follow ? pglob->alt_stat(buf, sb) : pglob->alt_lstat(buf, sb);
    return follow ? stat(buf, sb) : lstat(buf, sb);
}

/* The argument-size limit of GLOB_LIMIT: this machine's, asked of the system. */
static size_t S_arg_max(void)
{
    const long n = sysconf(_SC_ARG_MAX);
    return n > 0 ? (size_t)n : (size_t)131072;
}

/* Adds one path (its characters' low bytes). The vector grows in doubling steps, but the limit counts it as
   grown by one entry per path. Under GLOB_LIMIT, the path that takes the results to the limit is the last. */
static int S_globextend(const Char *path, struct S_walk *w)
{
    struct glob_result *const pglob = w->pglob;
    const size_t used = (size_t)pglob->reserved_slots + (size_t)pglob->path_count;
    const size_t need = used + 2;
    if (!pglob->paths) {
        size_t cap = 4;
        while (cap < need)
            cap *= 2;
        Newx(pglob->paths, cap, char *);
        for (int i = 0; i < pglob->reserved_slots; i++)
            pglob->paths[i] = nullptr;
    }
    else if (((need - 1) & (need - 2)) == 0 && need - 1 >= 4) {
        /* the vector held need - 1 entries, a power of two: it is full */
        Renew(pglob->paths, 2 * (need - 1), char *);
    }
    const size_t newsize = sizeof(char *) * need;
    const Char *p = path;
    while (*p++ != EOS)
        ;
    const size_t len = (size_t)(p - path);
    w->total += len;
    char *copy;
    Newx(copy, len, char);
    for (size_t i = 0; i < len; i++)
        copy[i] = (char)path[i];
    pglob->paths[used] = copy;
    pglob->path_count++;
    pglob->paths[used + 1] = nullptr;
    if ((pglob->flags & GLOB_LIMIT) && newsize + w->total >= S_arg_max()) {
        errno = 0;
        return GLOB_NOSPACE;
    }
    return 0;
}

static int S_fold(int c, bool nocase)
{
    return nocase ? tolower(c) : c;
}

/* Whether name matches the compiled segment pat .. patend. */
static bool S_match(const Char *name, const Char *pat, const Char *patend, bool nocase)
{
    while (pat < patend) {
        const Char c = *pat++;
        switch (c) {
        case META_ALL:
            if (pat == patend)
                return true;
            do {
                if (S_match(name, pat, patend, nocase))
                    return true;
            } while (*name++ != EOS);
            return false;
        case META_ONE:
            if (*name++ == EOS)
                return false;
            break;
        case META_SET: {
            bool ok = false;
            const int k = *name++;
            if (k == EOS)
                return false;
            const bool negate = *pat == META_NOT;
            if (negate)
                ++pat;
            Char m;
            while ((m = *pat++) != META_END) {
                if (*pat == META_RANGE) {
                    if (S_fold(m, nocase) <= S_fold(k, nocase) && S_fold(k, nocase) <= S_fold(pat[1], nocase))
                        ok = true;
                    pat += 2;
                }
                else if (S_fold(m, nocase) == S_fold(k, nocase))
                    ok = true;
            }
            if (ok == negate)
                return false;
            break;
        }
        default: {
            const int k = *name++;
            if (S_fold(k, nocase) != S_fold(c, nocase))
                return false;
            break;
        }
        }
    }
    return *name == EOS;
}

/* The directory pathbuf (up to pathend), one segment with wildcards, and the rest of the pattern. */
static int S_glob3(Char *pathbuf, Char *pathend, Char *pathend_last, const Char *pattern,
                   const Char *restpattern, struct S_walk *w)
{
    struct glob_result *const pglob = w->pglob;
    *pathend = EOS;
    errno = 0;
    void *const dirp = S_g_opendir(pathbuf, pglob);
    if (!dirp) {
        if (pglob->error_callback) {
            char buf[PATH_CHARS];
            const int e = errno;
            if (S_g_Ctoc(pathbuf, buf, sizeof buf))
                return GLOB_ABEND;
            if (pglob->error_callback(buf, e) || (pglob->flags & GLOB_ERR))
                return GLOB_ABEND;
        }
        return 0;
    }
    const bool alt = (pglob->flags & GLOB_ALTDIRFUNC) != 0;
    const bool nocase = (pglob->flags & GLOB_NOCASE) != 0;
    int err = 0;
    for (;;) {
        struct dirent *const dp = alt ? pglob->alt_readdir(dirp) : readdir((DIR *)dirp);
        if (!dp)
            break;
        if (dp->d_name[0] == '.' && *pattern != '.')
            continue;
        Char *dc = pathend;
        const unsigned char *sc = (const unsigned char *)dp->d_name;
        while (dc < pathend_last && (*dc++ = *sc++) != EOS)
            ;
        if (dc >= pathend_last) {
            *dc = EOS;
            err = 1;
            break;
        }
        if (!S_match(pathend, pattern, restpattern, nocase)) {
            *pathend = EOS;
            continue;
        }
        /* a name that ends the pattern needs no lstat when the entry tells its type */
        if (*restpattern == EOS && !alt && dp->d_type != DT_UNKNOWN)
            err = S_found(pathbuf, --dc, pathend_last, dp->d_type, w);
        else
            err = S_glob2(pathbuf, --dc, pathend_last, restpattern, w);
        if (err)
            break;
    }
    if (alt)
        pglob->alt_closedir(dirp);
    else
        (void)closedir((DIR *)dirp);
    return err;
}

/* The whole path is built: add it when it exists, marked under GLOB_MARK when it is a directory (or a
   symbolic link to one). type is the directory entry's type when the entry was just read, which tells both
   without an lstat; DT_UNKNOWN asks the file system. */
static int S_found(Char *pathbuf, Char *pathend, Char *pathend_last, unsigned char type, struct S_walk *w)
{
    struct glob_result *const pglob = w->pglob;
    *pathend = EOS;
    if (type == DT_UNKNOWN) {
        struct stat sb;
        if (S_g_stat(pathbuf, &sb, pglob, false))
            return 0;
        type = S_ISDIR(sb.st_mode) ? DT_DIR : S_ISLNK(sb.st_mode) ? DT_LNK : DT_REG;
    }
    if (pglob->flags & GLOB_MARK) {
        struct stat sb;
        const bool is_dir = type == DT_DIR || (type == DT_LNK && S_g_stat(pathbuf, &sb, pglob, true) == 0 && S_ISDIR(sb.st_mode));
        if (is_dir && pathend[-1] != '/') {
            if (pathend + 1 > pathend_last)
                return 1;
            *pathend++ = '/';
            *pathend = EOS;
        }
    }
    ++pglob->match_count;
    return S_globextend(pathbuf, w);
}

static int S_glob2(Char *pathbuf, Char *pathend, Char *pathend_last, const Char *pattern, struct S_walk *w)
{
    for (;;) {
        if (*pattern == EOS)
            return S_found(pathbuf, pathend, pathend_last, DT_UNKNOWN, w);
        /* the next segment */
        Char *q = pathend;
        const Char *p = pattern;
        bool anymeta = false;
        while (*p != EOS && *p != '/') {
            if (IS_META(*p))
                anymeta = true;
            if (q + 1 > pathend_last)
                return 1;
            *q++ = *p++;
        }
        if (anymeta)
            return S_glob3(pathbuf, pathend, pathend_last, pattern, p, w);
        pathend = q;
        pattern = p;
        while (*pattern == '/') {
            if (pathend + 1 > pathend_last)
                return 1;
            *pathend++ = *pattern++;
        }
    }
}

static int S_glob1(const Char *pattern, struct S_walk *w)
{
    Char pathbuf[PATH_CHARS];
    if (*pattern == EOS)
        return 0;
    return S_glob2(pathbuf, pathbuf, pathbuf + PATH_CHARS - 1, pattern, w);
}

/* A leading ~ or ~user, expanded into patbuf; the pattern itself when there is none or it cannot be
   resolved. *expanded tells which. */
static const Char *S_globtilde(const Char *pattern, Char *patbuf, size_t patbuf_len, struct glob_result *pglob,
                               bool *expanded)
{
    *expanded = false;
    if (*pattern != '~' || !(pglob->flags & GLOB_TILDE))
        return pattern;
    /* the user name: the characters up to the first / */
    char user[PATH_CHARS];
    const Char *p = pattern + 1;
    size_t n = 0;
    while (*p && *p != '/' && n < sizeof user - 1)
        user[n++] = (char)LOW(*p++);
    if (*p && *p != '/')
        return pattern; /* a name longer than any buffer: no such user */
    user[n] = '\0';
    const char *home;
    if (n == 0) {
        home = getenv("HOME");
        if (!home) {
            const struct passwd *const pwd = getpwuid(getuid());
            if (!pwd)
                return pattern;
            home = pwd->pw_dir;
        }
    }
    else {
        const struct passwd *const pwd = getpwnam(user);
        if (!pwd)
            return pattern;
        home = pwd->pw_dir;
    }
    Char *b = patbuf;
    Char *const eb = patbuf + patbuf_len - 1;
    for (const unsigned char *h = (const unsigned char *)home; b < eb && *h; )
        *b++ = *h++;
    while (b < eb && (*b++ = *p++) != EOS)
        ;
    *b = EOS;
    *expanded = true;
    return patbuf;
}

static int S_compare(const void *p, const void *q)
{
    return strcmp(*(char *const *)p, *(char *const *)q);
}

static int S_lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/* Case-insensitive order: the first difference of the ASCII-lowered bytes taken as signed 8-bit values;
   strings equal that way are ordered by S_compare. */
static int S_ci_compare(const void *p, const void *q)
{
    const unsigned char *pp = *(const unsigned char *const *)p;
    const unsigned char *qq = *(const unsigned char *const *)q;
    while (*pp && *qq) {
        if (S_lower(*pp) != S_lower(*qq))
            break;
        ++pp;
        ++qq;
    }
    const int ci = (int)(signed char)S_lower(*pp) - (int)(signed char)S_lower(*qq);
    if (ci == 0)
        return S_compare(p, q);
    return ci;
}

/* Tilde, compilation, walk, the text for no match, the sort. */
static int S_glob0(const Char *pattern, struct glob_result *pglob)
{
    Char tildebuf[PATH_CHARS];
    Char patbuf[PATH_CHARS];
    bool expanded;
    const Char *qpatnext = S_globtilde(pattern, tildebuf, PATH_CHARS, pglob, &expanded);
    const int oldflags = pglob->flags;
    const int oldpathc = pglob->path_count;
    Char *bufnext = patbuf;
    Char c;
    while ((c = *qpatnext++) != EOS) {
        switch (c) {
        case '[':
            c = *qpatnext;
            if (c == '!')
                ++qpatnext;
            if (*qpatnext == EOS || !S_g_strchr(qpatnext + 1, ']')) {
                *bufnext++ = '[';
                if (c == '!')
                    --qpatnext;
                break;
            }
            *bufnext++ = META_SET;
            if (c == '!')
                *bufnext++ = META_NOT;
            c = *qpatnext++;
            do {
                *bufnext++ = LOW(c);
                if (*qpatnext == '-' && (c = qpatnext[1]) != ']') {
                    *bufnext++ = META_RANGE;
                    *bufnext++ = LOW(c);
                    qpatnext += 2;
                }
            } while ((c = *qpatnext++) != ']');
            pglob->flags |= GLOB_HASMETA;
            *bufnext++ = META_END;
            break;
        case '?':
            pglob->flags |= GLOB_HASMETA;
            *bufnext++ = META_ONE;
            break;
        case '*':
            pglob->flags |= GLOB_HASMETA;
            if (bufnext == patbuf || bufnext[-1] != META_ALL)
                *bufnext++ = META_ALL;
            break;
        default:
            *bufnext++ = LOW(c);
            break;
        }
    }
    *bufnext = EOS;

    struct S_walk w = {pglob, 0};
    int err = S_glob1(patbuf, &w);
    if (err) {
        pglob->flags = oldflags;
        return err;
    }
    if (pglob->path_count == oldpathc
        && ((pglob->flags & GLOB_NOCHECK)
            || ((pglob->flags & GLOB_NOMAGIC) && !(pglob->flags & GLOB_HASMETA)))) {
        pglob->flags = oldflags;
        Char text[PATH_CHARS];
        if (expanded) {
            /* the compiled pattern, each wildcard its character again */
            size_t i = 0;
            for (; patbuf[i] != EOS; i++)
                text[i] = LOW(patbuf[i]);
            text[i] = EOS;
        }
        else {
            size_t i = 0;
            for (; pattern[i] != EOS; i++)
                text[i] = LOW(pattern[i]);
            text[i] = EOS;
        }
        return S_globextend(text, &w);
    }
    if (!(pglob->flags & GLOB_NOSORT) && pglob->path_count - oldpathc > 1)
        qsort(pglob->paths + pglob->reserved_slots + oldpathc, (size_t)(pglob->path_count - oldpathc),
              sizeof(char *), (pglob->flags & (GLOB_NOCASE | GLOB_ALPHASORT)) ? S_ci_compare : S_compare);
    pglob->flags = oldflags;
    return 0;
}

/* The matching } of the { at brace (null when there is none): nested braces count, and a [ with a later ]
   hides everything up to that ]. */
static const Char *S_brace_end(const Char *brace)
{
    int depth = 0;
    for (const Char *pe = brace + 1; *pe; pe++) {
        if (*pe == '[') {
            const Char *const pm = pe;
            for (pe++; *pe != ']' && *pe != EOS; pe++)
                ;
            if (*pe == EOS)
                pe = pm;
        }
        else if (*pe == '{')
            depth++;
        else if (*pe == '}') {
            if (depth == 0)
                return pe;
            depth--;
        }
    }
    return nullptr;
}

/* One alternative: prefix + text from .. to + everything after the closing brace, expanded again. */
static int S_globexp_alt(const Char *pattern, const Char *brace, const Char *from, const Char *to,
                         const Char *close, struct glob_result *pglob)
{
    Char patbuf[PATH_CHARS];
    Char *lm = patbuf;
    Char *const end = patbuf + PATH_CHARS - 1;
    for (const Char *p = pattern; p < brace && lm < end; )
        *lm++ = *p++;
    for (const Char *p = from; p < to && lm < end; )
        *lm++ = *p++;
    for (const Char *p = close + 1; *p && lm < end; )
        *lm++ = *p++;
    *lm = EOS;
    return S_globexp1(patbuf, pglob);
}

/* Brace expansion at the first { that has a matching }: each alternative in order, depth-first. A { without
   a matching } is an ordinary character. Every alternative runs while the ones before it succeed; the first
   failing status ends the expansion and is returned. */
static int S_globexp1(const Char *pattern, struct glob_result *pglob)
{
    if (pattern[0] == '{' && pattern[1] == '}' && pattern[2] == EOS)
        return S_glob0(pattern, pglob);
    const Char *brace = pattern;
    const Char *close = nullptr;
    while ((brace = S_g_strchr(brace, '{')) != nullptr) {
        close = S_brace_end(brace);
        if (close)
            break;
        brace++;
    }
    if (!brace)
        return S_glob0(pattern, pglob);

    /* split between the braces at the commas of this level */
    int depth = 0;
    const Char *start = brace + 1;
    for (const Char *pm = brace + 1; pm <= close; pm++) {
        switch (*pm) {
        case '[': {
            const Char *const pl = pm;
            for (pm++; *pm != ']' && *pm != EOS; pm++)
                ;
            if (*pm == EOS)
                pm = pl;
            break;
        }
        case '{':
            depth++;
            break;
        case '}':
            if (depth) {
                depth--;
                break;
            }
            [[fallthrough]];
        case ',':
            if (depth && *pm == ',')
                break;
            {
                const int rv = S_globexp_alt(pattern, brace, start, pm, close, pglob);
                if (rv)
                    return rv;
            }
            start = pm + 1;
            break;
        default:
            break;
        }
    }
    return 0;
}

int bsd_glob(const char *pattern, int flags, int (*errfunc)(const char *, int), struct glob_result *pglob)
{
    pglob->path_count = 0;
    pglob->match_count = 0;
    pglob->reserved_slots = 0;
    pglob->paths = nullptr;
    pglob->flags = flags & ~GLOB_HASMETA;
    pglob->error_callback = errfunc;

    Char patbuf[PATH_CHARS];
    Char *bufnext = patbuf;
    Char *const bufend = patbuf + PATH_CHARS - 1;
    const unsigned char *patnext = (const unsigned char *)pattern;
    Char c;
    if (flags & GLOB_QUOTE) {
        while (bufnext < bufend && (c = *patnext++) != EOS) {
            if (c == '\\') {
                if ((c = *patnext++) == EOS) {
                    c = '\\';
                    --patnext;
                }
                *bufnext++ = (Char)(c | QUOTE_BIT);
            }
            else
                *bufnext++ = c;
        }
    }
    else {
        while (bufnext < bufend && (c = *patnext++) != EOS)
            *bufnext++ = c;
    }
    *bufnext = EOS;
    if (flags & GLOB_BRACE)
        return S_globexp1(patbuf, pglob);
    return S_glob0(patbuf, pglob);
}

void bsd_globfree(struct glob_result *pglob)
{
    if (!pglob->paths)
        return;
    char **pp = pglob->paths + pglob->reserved_slots;
    for (int i = pglob->path_count; i-- > 0; pp++) {
        if (*pp)
            Safefree(*pp);
    }
    Safefree(pglob->paths);
    pglob->paths = nullptr;
}
