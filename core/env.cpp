// env.cpp: the process environment: setting, deleting and clearing variables, on a copy of the inherited
// array that the interpreter owns, and giving that copy back at the end.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarn.h"

extern char **environ;

/* The array the interpreter made; environ points here while the interpreter owns the environment. */
static char **S_own_environ;

static char *S_env_entry(const char *nam, STRLEN nlen, const char *val)
{
    const STRLEN vlen = strlen(val);
    char *const entry = (char *)Tarn_safesysmalloc(nlen + vlen + 2);
    memcpy(entry, nam, nlen);
    entry[nlen] = '=';
    memcpy(entry + nlen + 1, val, vlen + 1);
    return entry;
}

/* The inherited strings are never changed or freed: the interpreter works on copies of them. So are the
   strings of an array that the C library or an extension has put in environ's place since: those may be
   the library's own or ours, and the library may still hold that array. */
static void S_own_copy(void)
{
    if (S_own_environ && environ == S_own_environ)
        return;
    I32 count = 0;
    while (environ && environ[count])
        count++;
    char **copy;
    Newx(copy, (size_t)count + 2, char *);
    for (I32 i = 0; i < count; i++)
        copy[i] = Tarn_savepv(environ[i]);
    copy[count] = nullptr;
    environ = S_own_environ = copy;
}

void Tarn_my_setenv(const char *nam, const char *val)
{
    const STRLEN nlen = strlen(nam);
    if (TL_use_ruze_putenv) {
        /* putenv keeps the block: it is never freed. */
        (void)putenv(S_env_entry(nam, nlen, val ? val : ""));
        return;
    }
    I32 i = 0;
    if (environ)
        for (; environ[i]; i++)
            if (strnEQ(environ[i], nam, nlen) && environ[i][nlen] == '=')
                break;
    if (!val && (!environ || !environ[i]))
        return;
    S_own_copy();
    if (!val) {
        Safefree(environ[i]);
        for (; environ[i]; i++)
            environ[i] = environ[i + 1];
        return;
    }
    if (environ[i]) {
        Safefree(environ[i]);
    } else {
        Renew(S_own_environ, (size_t)i + 2, char *);
        environ = S_own_environ;
        environ[i + 1] = nullptr;
    }
    environ[i] = S_env_entry(nam, nlen, val);
}

void Tarn_my_clearenv(void)
{
    if (!TL_use_ruze_putenv) {
        if (environ == TL_origenviron || environ != S_own_environ) {
            Newx(S_own_environ, 1, char *);
            environ = S_own_environ;
        } else {
            for (char **e = environ; *e; e++)
                Safefree(*e);
        }
    }
    if (environ)
        environ[0] = nullptr;
}

/* At the end the inherited array comes back. Only a copy the interpreter made is freed: when the C library
   or an extension has since moved environ to an array of its own, that array may point at our strings, so
   nothing is freed then. */
void Tarn_env_release(void)
{
    if (!S_own_environ || environ != S_own_environ || TL_use_ruze_putenv)
        return;
    for (char **e = S_own_environ; *e; e++)
        Safefree(*e);
    Safefree(S_own_environ);
    S_own_environ = nullptr;
    environ = TL_origenviron;
}

/* ---- Finding a script along PATH for -S. ---- */

/* Whether the effective user may read and run the file: root reads anything and runs what has any
   execute bit. */
static bool S_can_read_exec(const struct stat *st)
{
    const Uid_t euid = geteuid();
    if (euid == 0)
        return (st->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    mode_t r, x;
    if (st->st_uid == euid) {
        r = S_IRUSR;
        x = S_IXUSR;
    } else if (st->st_gid == getegid()) {
        r = S_IRGRP;
        x = S_IXGRP;
    } else {
        r = S_IROTH;
        x = S_IXOTH;
    }
    return (st->st_mode & r) && (st->st_mode & x);
}

char *Tarn_find_script(const char *scriptname, bool dosearch, const char *const *search_ext, I32 flags)
{
    TARN_UNUSED(search_ext);
    const char *const path = getenv("PATH");
    if (!dosearch || strchr(scriptname, '/') || !path)
        return Tarn_savepv(scriptname);
    const STRLEN len = strlen(scriptname);
    char tmpbuf[1024];
    char *xfailed = nullptr;
    bool seen_dot = false;
    const char *s = path;
    const char *const bufend = path + strlen(path);
    while (s < bufend) {
        I32 l;
        s = Tarn_delimcpy(tmpbuf, tmpbuf + sizeof tmpbuf, s, bufend, ':', &l);
        if (s < bufend)
            s++;
        if ((STRLEN)l + 1 + len >= sizeof tmpbuf)
            continue;
        if (l)
            tmpbuf[l++] = '/';
        if (l == 2 && tmpbuf[0] == '.')
            seen_dot = true;
        memcpy(tmpbuf + l, scriptname, len + 1);
        struct stat st;
        if (stat(tmpbuf, &st) < 0 || S_ISDIR(st.st_mode))
            continue;
        if (S_ISREG(st.st_mode) && S_can_read_exec(&st)) {
            Safefree(xfailed);
            return Tarn_savepv(tmpbuf);
        }
        if (!xfailed)
            xfailed = Tarn_savepv(tmpbuf);
    }
    if (flags & 1) {
        if (xfailed) {
            SV *const failed = Tarn_sv_2mortal(Tarn_newSVpv(xfailed, 0));
            Safefree(xfailed);
            Tarn_croak("Can't %s %s%s%s", "execute", SvPVX(failed), "", "");
        }
        struct stat st;
        const bool here = !seen_dot && stat(scriptname, &st) == 0 && !S_ISDIR(st.st_mode);
        Tarn_croak("Can't %s %s%s%s", "find", scriptname, " on PATH", here ? ", '.' not in PATH" : "");
    }
    Safefree(xfailed);
    return nullptr;
}
