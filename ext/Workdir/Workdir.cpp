// Workdir.cpp: the working directory, and the canonical absolute form of a path with its "." and ".."
// components and symbolic links resolved.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "3.31"

/* Every path lives in a buffer of this size: at most 1023 bytes and the NUL. */
#define WORKDIR_PATH_SIZE 1024
/* Links one resolution follows before it gives up with ELOOP. */
#define WORKDIR_MAX_SYMLINKS 21

/* Appends src to the NUL-terminated dst of a buffer of WORKDIR_PATH_SIZE bytes; the length the result
   would have, so that a value of WORKDIR_PATH_SIZE or more means it did not fit. */
static size_t S_append(char *dst, const char *src)
{
    const size_t have = strlen(dst);
    const size_t add = strlen(src);
    if (have + add < WORKDIR_PATH_SIZE)
        memcpy(dst + have, src, add + 1);
    return have + add;
}

/* Copies src into a buffer of WORKDIR_PATH_SIZE bytes; the source's length. */
static size_t S_copy(char *dst, const char *src)
{
    const size_t len = strlen(src);
    if (len < WORKDIR_PATH_SIZE)
        memcpy(dst, src, len + 1);
    return len;
}

/* Cuts the last component off resolved, keeping the slash before it; "/" stays "/". */
static void S_drop_last(char *resolved, size_t *len)
{
    if (*len <= 1)
        return;
    resolved[*len - 1] = '\0';
    char *const slash = strrchr(resolved, '/');
    slash[1] = '\0';
    *len = (size_t)(slash - resolved) + 1;
}

static char *S_fail(int error)
{
    errno = error;
    return nullptr;
}

/* Resolves path into resolved (WORKDIR_PATH_SIZE bytes); null with errno set on failure. A missing last
   component is not a failure: the result ends in it. */
static char *bsd_realpath(const char *path, char *resolved)
{
    char left[WORKDIR_PATH_SIZE], next_token[WORKDIR_PATH_SIZE], symlink[WORKDIR_PATH_SIZE];
    const int saved_errno = errno;
    int symlinks = 0;
    size_t resolved_len;

    if (path[0] == '/') {
        resolved[0] = '/';
        resolved[1] = '\0';
        if (path[1] == '\0')
            return resolved;
        resolved_len = 1;
        if (S_copy(left, path + 1) >= WORKDIR_PATH_SIZE)
            return S_fail(ENAMETOOLONG);
    } else {
        if (!getcwd(resolved, WORKDIR_PATH_SIZE)) {
            const int error = errno;
            resolved[0] = '.';
            resolved[1] = '\0';
            return S_fail(error);
        }
        resolved_len = strlen(resolved);
        if (S_copy(left, path) >= WORKDIR_PATH_SIZE || resolved_len >= WORKDIR_PATH_SIZE)
            return S_fail(ENAMETOOLONG);
    }

    while (left[0] != '\0') {
        /* The next component, and what stays after it and its slash. */
        char *const slash = strchr(left, '/');
        const size_t token_len = slash ? (size_t)(slash - left) : strlen(left);
        if (token_len >= WORKDIR_PATH_SIZE)
            return S_fail(ENAMETOOLONG);
        memcpy(next_token, left, token_len);
        next_token[token_len] = '\0';
        const bool last = slash == nullptr;
        if (slash)
            memmove(left, slash + 1, strlen(slash + 1) + 1);
        else
            left[0] = '\0';

        if (resolved[resolved_len - 1] != '/') {
            if (resolved_len + 1 >= WORKDIR_PATH_SIZE)
                return S_fail(ENAMETOOLONG);
            resolved[resolved_len++] = '/';
            resolved[resolved_len] = '\0';
        }
        if (next_token[0] == '\0' || strcmp(next_token, ".") == 0)
            continue;
        if (strcmp(next_token, "..") == 0) {
            S_drop_last(resolved, &resolved_len);
            continue;
        }

        resolved_len = S_append(resolved, next_token);
        if (resolved_len >= WORKDIR_PATH_SIZE)
            return S_fail(ENAMETOOLONG);
        struct stat sb;
        if (lstat(resolved, &sb) != 0) {
            if (errno == ENOENT && last) {
                errno = saved_errno;
                return resolved;
            }
            return nullptr;
        }
        if (S_ISLNK(sb.st_mode)) {
            if (symlinks++ >= WORKDIR_MAX_SYMLINKS)
                return S_fail(ELOOP);
            const ssize_t slen = readlink(resolved, symlink, WORKDIR_PATH_SIZE - 1);
            if (slen < 0)
                return nullptr;
            symlink[slen] = '\0';
            if (symlink[0] == '/') {
                resolved[1] = '\0';
                resolved_len = 1;
            } else {
                /* The link's own name goes: its target is read from the directory holding it. */
                S_drop_last(resolved, &resolved_len);
            }
            if (left[0] != '\0') {
                size_t len = strlen(symlink);
                if (len > 0 && symlink[len - 1] != '/') {
                    if (len + 1 >= WORKDIR_PATH_SIZE)
                        return S_fail(ENAMETOOLONG);
                    symlink[len] = '/';
                    symlink[len + 1] = '\0';
                }
                if (S_append(symlink, left) >= WORKDIR_PATH_SIZE)
                    return S_fail(ENAMETOOLONG);
            }
            (void)S_copy(left, symlink);
        }
    }
    if (resolved_len > 1 && resolved[resolved_len - 1] == '/')
        resolved[resolved_len - 1] = '\0';
    return resolved;
}

/* The result in the calling op's target, set magic run, taint-marked under taint checks. */
static void S_cwd_result(I32 ax)
{
    SV *const targ = Tarn_xs_target();
    (void)Tarn_getcwd_sv(targ);
    if (SvSMAGICAL(targ))
        (void)Tarn_mg_set(targ);
    if (TL_tainting)
        Tarn_sv_magic(targ, nullptr, 't', nullptr, 0);
    ST(0) = targ;
    XSRETURN(1);
}

TARN_XS(XS_Workdir_fastcwd)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    S_cwd_result(ax);
}

TARN_XS(XS_Workdir_getcwd)
{
    S_cwd_result(ax);
}

TARN_XS(XS_Workdir_abs_path)
{
    if (items > 1)
        Tarn_croak_xs_usage(cv, "pathsv=Nullsv");
    const char *const path = items > 0 ? SvPV_nolen(ST(0)) : ".";
    char buf[WORKDIR_PATH_SIZE];
    SV *const targ = Tarn_xs_target();
    if (bsd_realpath(path, buf)) {
        Tarn_sv_setpvn(targ, buf, strlen(buf));
        SvPOK_only(targ);
    } else {
        Tarn_sv_setsv(targ, &TL_sv_undef);
    }
    if (SvSMAGICAL(targ))
        (void)Tarn_mg_set(targ);
    if (TL_tainting)
        Tarn_sv_magic(targ, nullptr, 't', nullptr, 0);
    XSRETURN_SV(targ);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Workdir::fastcwd", XS_Workdir_fastcwd, nullptr, 0},
    {"Workdir::getcwd", XS_Workdir_getcwd, nullptr, 0},
    {"Workdir::abs_path", XS_Workdir_abs_path, nullptr, 0},
};

TARN_BOOT(Workdir)
{
    TARN_XS_REGISTER(S_subs, "Workdir");
    TARN_BOOT_DONE;
}
