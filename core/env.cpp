// env.cpp: the process environment: setting, deleting and clearing variables, on a copy of the inherited
// array that the interpreter owns, and giving that copy back at the end.
#include <stdlib.h>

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

/* The inherited strings are never changed or freed: the interpreter works on copies of them. */
static void S_own_copy(void)
{
    if (environ != TL_origenviron || S_own_environ == environ)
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
