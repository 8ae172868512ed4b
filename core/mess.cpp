// mess.cpp: messages: die, croak and warnings.
// minimal: enough for the foundation (format, write to standard error, fail); the whole of it replaces this.
#include <errno.h>
#include <unistd.h>

#include "tarn.h"

void Tarn_write_to_stderr(const char *message, STRLEN msglen)
{
    while (msglen) {
        ssize_t n = write(2, message, msglen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        message += n;
        msglen -= (STRLEN)n;
    }
}

SV *Tarn_vmess(const char *pat, va_list *args)
{
    if (!TL_mess_sv)
        TL_mess_sv = Tarn_newSV(0);
    SV *sv = TL_mess_sv;
    Tarn_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    if (!SvCUR(sv) || SvPVX(sv)[SvCUR(sv) - 1] != '\n') {
        if (TL_dirty)
            Tarn_sv_catpvn(sv, " during global destruction", 26);
        Tarn_sv_catpvn(sv, ".\n", 2);
    }
    return sv;
}

SV *Tarn_mess(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *sv = Tarn_vmess(pat, &args);
    va_end(args);
    return sv;
}

void Tarn_die_where(SV *msv)
{
    if (msv)
        Tarn_write_to_stderr(SvPVX(msv), SvCUR(msv));
    Tarn_my_failure_exit();
}

void Tarn_vcroak(const char *pat, va_list *args)
{
    Tarn_die_where(Tarn_vmess(pat, args));
}

void Tarn_croak(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vcroak(pat, &args);
}

void Tarn_die(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vcroak(pat, &args);
}

void Tarn_vwarn(const char *pat, va_list *args)
{
    SV *msv = Tarn_vmess(pat, args);
    Tarn_write_to_stderr(SvPVX(msv), SvCUR(msv));
}

void Tarn_warn(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vwarn(pat, &args);
    va_end(args);
}

void Tarn_warner(U32 err, const char *pat, ...)
{
    TARN_UNUSED(err);
    va_list args;
    va_start(args, pat);
    Tarn_vwarn(pat, &args);
    va_end(args);
}

bool Tarn_ckwarn(U32 w)
{
    TARN_UNUSED(w);
    return TL_dowarn & 1;
}

bool Tarn_ckwarn_d(U32 w)
{
    TARN_UNUSED(w);
    return !(TL_dowarn & 4);
}
