// bsd_glob.h: the glob engine: one file-name pattern expanded into the existing paths that match it, with
// csh's brace alternatives, tilde expansion, bracket sets, ? and *, backslash quoting, per-directory matching,
// a case-insensitive mode and sorting.
#ifndef WILDPATH_BSD_GLOB_H
#define WILDPATH_BSD_GLOB_H

#include <dirent.h>
#include <sys/stat.h>

/* The flags word. GLOB_HASMETA is the engine's own and never visible after a call returns. */
#define GLOB_ERR 0x0004         /* an unopenable directory ends the walk when a callback is present */
#define GLOB_MARK 0x0008        /* "/" after every directory (or symbolic link to one) */
#define GLOB_NOCHECK 0x0010     /* no match: the pattern itself */
#define GLOB_NOSORT 0x0020      /* directory order */
#define GLOB_ALTDIRFUNC 0x0040  /* the record's directory functions instead of the system's */
#define GLOB_BRACE 0x0080       /* brace alternatives first */
#define GLOB_HASMETA 0x0100     /* the pattern being compiled has a set, ? or * */
#define GLOB_NOMAGIC 0x0200     /* GLOB_NOCHECK for a pattern without a set, ? or * */
#define GLOB_QUOTE 0x0400       /* a backslash makes the next character literal */
#define GLOB_TILDE 0x0800       /* a leading ~ or ~user is a home directory */
#define GLOB_NOCASE 0x1000      /* match and sort regardless of case */
#define GLOB_ALPHASORT 0x2000   /* sort regardless of case */
#define GLOB_LIMIT 0x4000       /* stop when the results reach the argument-size limit */

/* Statuses besides 0 (success) and 1 (a path did not fit its buffer). */
#define GLOB_NOSPACE (-1)
#define GLOB_ABEND (-2)

/* The result record, owned by the caller: bsd_glob fills it, bsd_globfree releases its strings. */
struct glob_result {
    int path_count;      /* strings in paths */
    int match_count;     /* paths found by the walk (not a pattern given back for no match) */
    int reserved_slots;  /* leading null slots of paths; always 0 */
    int flags;           /* the call's flags without GLOB_HASMETA */
    char **paths;        /* reserved nulls, path_count strings, one null; null when nothing was added */
    int (*error_callback)(const char *path, int error);
    /* under GLOB_ALTDIRFUNC only, set by the caller */
    void (*alt_closedir)(void *dir);
    struct dirent *(*alt_readdir)(void *dir);
    void *(*alt_opendir)(const char *path);
    int (*alt_lstat)(const char *path, struct stat *st);
    int (*alt_stat)(const char *path, struct stat *st);
};

extern "C" {
/* Expands pattern into the record, which is reset first (earlier contents are not freed). Returns the
   status; the paths found stay in the record whatever it is. Memory comes from the guarded allocator. */
__attribute__((visibility("default"))) int bsd_glob(const char *pattern, int flags,
                                                    int (*errfunc)(const char *, int), struct glob_result *pglob);
/* Frees the record's strings and vector; the counts stay. */
__attribute__((visibility("default"))) void bsd_globfree(struct glob_result *pglob);
}

#endif
