// sv_fmt.cpp: the formatted-output engine behind every printf-like formatting of the system.
// minimal: the C directives the foundation's messages use, plus %-p; the whole engine replaces this.
#include "tarn.h"

void Tarn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted)
{
    TARN_UNUSED(svargs);
    TARN_UNUSED(svmax);
    TARN_UNUSED(maybe_tainted);
    const char *p = pat;
    const char *end = pat + patlen;
    if (!SvPOK(sv))
        Tarn_sv_setpvn(sv, "", 0);
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '%')
            q++;
        if (q > p)
            Tarn_sv_catpvn(sv, p, (STRLEN)(q - p));
        if (q >= end)
            break;
        /* A directive: flags, width, precision, size, conversion. */
        char spec[32];
        int sl = 0;
        const char *d = q + 1;
        spec[sl++] = '%';
        bool star_w = false, star_p = false, minus = false;
        while (d < end && strchr("-+ #0", *d) && sl < 20) {
            minus |= (*d == '-');
            spec[sl++] = *d++;
        }
        if (d < end && *d == 'p' && minus) {
            SV *arg = va_arg(*args, SV *);
            STRLEN len;
            const char *s = arg ? Tarn_sv_2pv_flags(arg, &len, SVarg_GET_MAGIC) : (len = 0, "");
            Tarn_sv_catpvn(sv, s, len);
            p = d + 1;
            continue;
        }
        if (d < end && *d == '*') { star_w = true; spec[sl++] = *d++; }
        while (d < end && isDIGIT(*d) && sl < 24) spec[sl++] = *d++;
        if (d < end && *d == '.') {
            spec[sl++] = *d++;
            if (d < end && *d == '*') { star_p = true; spec[sl++] = *d++; }
            while (d < end && isDIGIT(*d) && sl < 28) spec[sl++] = *d++;
        }
        int size = 0; /* 0 int, 1 long, 2 long long, 3 size_t */
        while (d < end && (*d == 'l' || *d == 'z' || *d == 'h' || *d == 'q')) {
            size = *d == 'z' ? 3 : (*d == 'h' ? size : size + 1);
            d++;
        }
        if (d >= end)
            Tarn_not_yet("this format directive");
        const char conv = *d++;
        char buf[512];
        int wid = 0, prec = 0;
        if (star_w) wid = va_arg(*args, int);
        if (star_p) prec = va_arg(*args, int);
        spec[sl] = 0;
        char full[40];
        int n = 0;
        switch (conv) {
        case '%':
            Tarn_sv_catpvn(sv, "%", 1);
            p = d;
            continue;
        case 'c': {
            char c = (char)va_arg(*args, int);
            Tarn_sv_catpvn(sv, &c, 1);
            p = d;
            continue;
        }
        case 's': {
            const char *s = va_arg(*args, const char *);
            if (!s) s = "(null)";
            if (!star_w && !star_p && sl == 1) {
                Tarn_sv_catpv(sv, s);
                p = d;
                continue;
            }
            snprintf(full, sizeof full, "%ss", spec);
            if (star_w && star_p) n = snprintf(buf, sizeof buf, full, wid, prec, s);
            else if (star_w || star_p) n = snprintf(buf, sizeof buf, full, star_w ? wid : prec, s);
            else n = snprintf(buf, sizeof buf, full, s);
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
            const bool is_signed = conv == 'd' || conv == 'i';
            long long v;
            if (size == 0) v = is_signed ? (long long)va_arg(*args, int) : (long long)va_arg(*args, unsigned int);
            else if (size == 1) v = is_signed ? (long long)va_arg(*args, long) : (long long)va_arg(*args, unsigned long);
            else if (size == 3) v = (long long)va_arg(*args, size_t);
            else v = va_arg(*args, long long);
            snprintf(full, sizeof full, "%sll%c", spec, conv);
            if (star_w && star_p) n = snprintf(buf, sizeof buf, full, wid, prec, v);
            else if (star_w || star_p) n = snprintf(buf, sizeof buf, full, star_w ? wid : prec, v);
            else n = snprintf(buf, sizeof buf, full, v);
            break;
        }
        case 'p':
            n = snprintf(buf, sizeof buf, "%p", va_arg(*args, void *));
            break;
        case 'f': case 'g': case 'e': case 'G': case 'E': {
            double v = va_arg(*args, double);
            snprintf(full, sizeof full, "%s%c", spec, conv);
            if (star_w && star_p) n = snprintf(buf, sizeof buf, full, wid, prec, v);
            else if (star_w || star_p) n = snprintf(buf, sizeof buf, full, star_w ? wid : prec, v);
            else n = snprintf(buf, sizeof buf, full, v);
            break;
        }
        default:
            Tarn_not_yet("this format directive");
        }
        if (n > (int)sizeof buf - 1)
            n = (int)sizeof buf - 1;
        if (n > 0)
            Tarn_sv_catpvn(sv, buf, (STRLEN)n);
        p = d;
    }
}

void Tarn_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted)
{
    Tarn_sv_setpvn(sv, "", 0);
    Tarn_sv_vcatpvfn(sv, pat, patlen, args, svargs, svmax, maybe_tainted);
}

void Tarn_sv_vcatpvf(SV *sv, const char *pat, va_list *args)
{
    Tarn_sv_vcatpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Tarn_sv_vsetpvf(SV *sv, const char *pat, va_list *args)
{
    Tarn_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Tarn_sv_catpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

void Tarn_sv_setpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vsetpvf(sv, pat, &args);
    va_end(args);
}
