// mg_env.cpp: the environment hash: every store, delete and clear of %ENV goes to the process environment,
// and under taint checks a new PATH is judged for the later check of commands.
#include <sys/stat.h>

#include "tarn.h"

static const char *S_env_key(MAGIC *mg, STRLEN *klen)
{
    if (mg->mg_len == HEf_SVKEY_LEN)
        return Tarn_sv_2pv_flags((SV *)mg->mg_ptr, klen, 0);
    *klen = (STRLEN)mg->mg_len;
    return mg->mg_ptr;
}

/* A PATH with a relative, overlong or world-writable element makes commands unsafe to run. */
static bool S_path_is_unsafe(const char *s, const char *strend)
{
    while (s < strend) {
        char tmpbuf[256];
        I32 i;
        s = Tarn_delimcpy(tmpbuf, tmpbuf + sizeof tmpbuf, s, strend, ':', &i);
        s++;
        if ((size_t)i >= sizeof tmpbuf || *tmpbuf != '/')
            return true;
        struct stat st;
        if (stat(tmpbuf, &st) == 0 && (st.st_mode & 2))
            return true;
    }
    return false;
}

int Tarn_magic_setenv(SV *sv, MAGIC *mg)
{
    STRLEN klen;
    const char *const key = S_env_key(mg, &klen);
    STRLEN len = 0;
    const char *s = SvOK(sv) ? Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC) : "";
    Tarn_my_setenv(key, s);
    if (TL_tainting) {
        mg->mg_flags &= ~MGf_TAINTEDDIR;
        if (s && klen == 4 && memEQ(key, "PATH", 4)) {
            /* An empty PATH, or one ending in an empty element, names the current directory. */
            if (!len || s[len - 1] == ':' || S_path_is_unsafe(s, s + len))
                mg->mg_flags |= MGf_TAINTEDDIR;
        }
    }
    return 0;
}

int Tarn_magic_clearenv(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    STRLEN klen;
    const char *const key = S_env_key(mg, &klen);
    Tarn_my_setenv(key, nullptr);
    return 0;
}

int Tarn_magic_set_all_env(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    if (TL_localizing) {
        HV *const hv = (HV *)sv;
        Tarn_my_clearenv();
        (void)Tarn_hv_iterinit(hv);
        HE *entry;
        while ((entry = Tarn_hv_iternext_flags(hv, 0))) {
            I32 keylen;
            const char *const key = Tarn_hv_iterkey(entry, &keylen);
            SV *const val = Tarn_hv_iterval(hv, entry);
            Tarn_my_setenv(key, Tarn_sv_2pv_flags(val, nullptr, SVarg_GET_MAGIC));
        }
    }
    return 0;
}

int Tarn_magic_clear_all_env(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    TARN_UNUSED(mg);
    Tarn_my_clearenv();
    return 0;
}
