// sv_fmt.cpp: the formatted-output engine: printf-like patterns with vectors, explicit argument indexes and
// embedded values, appended to a value from a C argument list or an array of values; its set/append wrappers.
#include <float.h>
#include <limits.h>
#include <langinfo.h>
#include <math.h>

#include "tarn.h"

/* The largest target a directive may grow to: beyond it no allocation can succeed. */
#define FMT_SIZE_MAX ((STRLEN)SSIZE_MAX)

/* Room for integer digits (64 binary digits at most) and for the fast float paths (%.99g is at most
   107 bytes). */
#define FMT_EBUF_SIZE 160

/* The flags that let a UTF-8 vector string yield every code point it can hold. */
#define FMT_VEC_DECODE_FLAGS (UTF8dec_OK_EMPTY | UTF8dec_OK_FE_FF | UTF8dec_OK_SURROGATE | UTF8dec_OK_FFFF)

/* Writes uv's decimal digits backwards, ending just before end; returns the first digit. The digits come
   from the decimal writer shared with the integer-to-string conversions. */
static char *S_uv_2dec(char *end, UV uv)
{
    char *eob;
    return S_uiv_2buf(end - TARN_UIV_BUFSIZE, 0, uv, 1, &eob);
}

static bool S_is_invariant(const char *s, STRLEN len)
{
    for (const char *e = s + len; s < e; s++)
        if ((U8)*s & 0x80)
            return false;
    return true;
}

static const char *S_op_name(void)
{
    if (!TL_op)
        return "sv_vcatpvfn";
    return TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_name(TL_op) : TL_op_name[TL_op->op_type];
}

static const char *S_op_desc(void)
{
    if (!TL_op)
        return "sv_vcatpvfn()";
    return TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_desc(TL_op) : TL_op_desc[TL_op->op_type];
}

/* Reads a decimal number whose first digit is 1 to 9 and moves the cursor past it; 0 (cursor unchanged)
   when there is none. A number beyond the 32-bit range croaks. */
static I32 S_expect_number_slow(const char **pattern, const char *end);

static inline I32 S_expect_number(const char **pattern, const char *end)
{
    const char *p = *pattern;
    if (p >= end || *p < '1' || *p > '9')
        return 0;
    return S_expect_number_slow(pattern, end);
}

static I32 S_expect_number_slow(const char **pattern, const char *end)
{
    const char *p = *pattern;
    U32 var = (U32)(*p++ - '0');
    while (p < end && isDIGIT(*p)) {
        const U32 digit = (U32)(*p++ - '0');
        if (var > ((U32)I32_MAX - digit) / 10)
            Tarn_croak("Integer overflow in format string for %s", S_op_name());
        var = var * 10 + digit;
    }
    *pattern = p;
    return (I32)var;
}

/* A missing argument counts as the false value (an empty string, or 0), with a warning. */
static SV *S_vcatpvfn_missing_argument(void)
{
    if (Tarn_ckwarn(WARN_UNINITIALIZED))
        Tarn_warner(WARN_UNINITIALIZED, "Missing argument in %s", S_op_desc());
    return &TL_sv_no;
}

/* Powers of ten that fit in 64 bits. */
static const UV S_pow10[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
                               100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL,
                               1000000000000ULL, 10000000000000ULL, 100000000000000ULL, 1000000000000000ULL,
                               10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL,
                               10000000000000000000ULL};
#define FMT_FIXED_MAX_PRECIS 19

/* The magnitude of a double in fixed-point notation with prec (at most 19) digits after the point, written
   backwards before end: exactly what the platform's %f prints, rounded half to even on the exact binary
   value. A double is m * 2^e with a 53-bit m, so m * 10^prec fits in 128 bits and the rounding needs no
   floating arithmetic. The sign is left to the caller (*neg, set for -0.0 as well). Null when the value is
   not finite or its magnitude reaches 2^64. */
static char *S_fixed_2buf(NV nv, unsigned prec, bool alt, char *end, STRLEN *len, bool *neg)
{
    U64 bits;
    memcpy(&bits, &nv, sizeof bits);
    *neg = (bits >> 63) != 0;
    const unsigned bexp = (unsigned)(bits >> 52) & 0x7ff;
    U64 m = bits & ((1ULL << 52) - 1);
    if (bexp == 0x7ff)
        return nullptr;
    int e;
    if (bexp == 0) {
        e = -1074;
    } else {
        m |= 1ULL << 52;
        e = (int)bexp - 1075;
    }
    UV ipart, fpart = 0;
    if (e >= 0) {
        if (e > 11)
            return nullptr; /* 2^64 or more */
        ipart = m << e;
    } else {
        const unsigned k = (unsigned)-e;
        const unsigned __int128 scaled = (unsigned __int128)m * S_pow10[prec];
        unsigned __int128 q = 0;
        /* scaled is below 2^117: from k = 118 on it is less than half a unit and rounds to 0. */
        if (k < 118) {
            q = scaled >> k;
            const unsigned __int128 r = scaled - (q << k);
            const unsigned __int128 half = (unsigned __int128)1 << (k - 1);
            if (r > half || (r == half && (q & 1)))
                q++;
        }
        ipart = (UV)(q / S_pow10[prec]);
        fpart = (UV)(q % S_pow10[prec]);
    }
    char *p = end;
    if (prec) {
        for (unsigned i = 0; i < prec; i++) {
            *--p = (char)('0' + fpart % 10);
            fpart /= 10;
        }
        *--p = '.';
    } else if (alt) {
        *--p = '.';
    }
    p = S_uv_2dec(p, ipart);
    *len = (STRLEN)(end - p);
    return p;
}

/* %.0f without the platform formatter: ties go to even (0.5 gives 0, 1.5 gives 2, 2.5 gives 2) and a
   negative value keeps its sign when it rounds to zero (-0.3 gives -0). Null at 2^64 and beyond. */
static char *S_F0convert(NV nv, char *end, STRLEN *len)
{
    bool neg;
    char *p = S_fixed_2buf(nv, 0, false, end, len, &neg);
    if (p && neg) {
        *--p = '-';
        (*len)++;
    }
    return p;
}

/* The fixed-point path prints the point itself, so it serves only where the locale's radix is a point. */
static bool S_radix_is_point(void)
{
    const char *radix = nl_langinfo(RADIXCHAR);
    return radix[0] == '.' && radix[1] == '\0';
}

/* %g with that many significant digits and no trailing zeros. */
static STRLEN S_gconvert(double nv, int digits, char *buf, STRLEN size)
{
    const int n = snprintf(buf, size, "%.*g", digits, nv);
    if (n < 0 || (STRLEN)n >= size) {
        *buf = '\0';
        return 0;
    }
    return (STRLEN)n;
}

/* Appends bytes that must become UTF-8 characters. ASCII is the same in both forms and goes straight in;
   anything else is upgraded in the call's scratch value first. */
static void S_cat_upgraded(SV *sv, const char *s, STRLEN len, SV **scratch)
{
    if (S_is_invariant(s, len)) {
        Tarn_sv_catpvn_flags(sv, s, len, 0);
        return;
    }
    if (!*scratch)
        *scratch = Tarn_sv_newmortal();
    SV *nsv = *scratch;
    Tarn_sv_setpvn(nsv, s, len);
    SvUTF8_off(nsv);
    Tarn_sv_utf8_upgrade_flags_grow(nsv, 0, 0);
    Tarn_sv_catpvn_flags(sv, SvPVX_const(nsv), SvCUR(nsv), 0);
}

/* The value of a '*' width or precision: the next int of the argument list; from an array, argument ewix
   when one was named (and exists), else the next argument when one is left; 0 otherwise, without a
   warning. */
static IV S_star_value(va_list *args, SV **svargs, I32 svmax, I32 ewix, I32 *svix)
{
    if (args)
        return va_arg(*args, int);
    SV *asv = nullptr;
    if (ewix) {
        if (ewix <= svmax)
            asv = svargs[ewix - 1];
    } else if (*svix < svmax) {
        asv = svargs[(*svix)++];
    }
    return asv ? SvIV(asv) : 0;
}

/* The decimal text of a small number into a format being built; returns the end. */
static char *S_cat_decimal(char *f, STRLEN n)
{
    char digits[24];
    char *const end = digits + sizeof digits;
    const char *p = S_uv_2dec(end, (UV)n);
    while (p < end)
        *f++ = *p++;
    return f;
}

void Tarn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted)
{
    TARN_UNUSED(maybe_tainted);
    const char *const patend = pat + patlen;
    const bool in_bytes = IN_BYTES;
    bool has_utf8 = SvUTF8(sv) && !in_bytes;
    const bool pat_utf8 = has_utf8;
    I32 svix = 0;
    SV *nsv = nullptr;
    char ebuf[FMT_EBUF_SIZE];

    STRLEN origlen;
    if ((SvFLAGS(sv) & (SVf_POK | SVf_READONLY | SVf_FAKE | SVf_ROK)) == SVf_POK)
        origlen = SvCUR(sv);
    else
        (void)Tarn_sv_pvn_force_flags(sv, &origlen, SVarg_GET_MAGIC);

    if (patlen == 0)
        return;

    /* Two patterns that are pure copies. */
    if (patlen == 2 && pat[0] == '%' && pat[1] == 's') {
        if (args) {
            const char *s = va_arg(*args, const char *);
            Tarn_sv_catpv(sv, s ? s : "(null)");
        } else if (svmax > 0) {
            Tarn_sv_catsv_flags(sv, svargs[0], SVarg_GET_MAGIC);
        }
        return;
    }
    if (args && patlen == 3 && pat[0] == '%' && pat[1] == '-' && pat[2] == 'p') {
        Tarn_sv_catsv_flags(sv, va_arg(*args, SV *), SVarg_GET_MAGIC);
        return;
    }

    /* sprintf("%.Ng", x) and sprintf("%.0f", x) of a script are common enough to skip the main loop. */
    if (!args && patlen <= 5 && pat[0] == '%' && pat[1] == '.' &&
        (pat[patlen - 1] == 'f' || pat[patlen - 1] == 'g')) {
        const char *pp = pat + 2;
        int digits = 0;
        while (pp < patend - 1 && isDIGIT(*pp))
            digits = digits * 10 + (*pp++ - '0');
        if (pp == patend - 1) {
            if (svmax <= 0)
                return;
            const NV nv = SvNV(svargs[0]);
            if (*pp == 'g') {
                if (digits > 0 && digits < 102) {
                    const STRLEN n = S_gconvert(nv, digits, ebuf, sizeof ebuf);
                    if (n) {
                        Tarn_sv_catpvn_flags(sv, ebuf, n, 0);
                        return;
                    }
                }
            } else if (digits == 0) {
                STRLEN n;
                const char *s = S_F0convert(nv, ebuf + sizeof ebuf, &n);
                if (s) {
                    Tarn_sv_catpvn_flags(sv, s, n, 0);
                    return;
                }
            }
        }
    }

    if (!args && svmax > 0 && SvUTF8(svargs[0]) && !in_bytes)
        has_utf8 = true;

    /* One growth for the common case, instead of one per directive. */
    if (SvLEN(sv) < origlen + patlen + 1)
        (void)Tarn_sv_grow(sv, origlen + patlen + 64);

    const char *p = pat;
    while (p < patend) {
        /* Literal text up to the next directive. */
        {
            const char *q = (const char *)memchr(p, '%', (size_t)(patend - p));
            if (!q)
                q = patend;
            if (q > p) {
                if (has_utf8 && !pat_utf8)
                    S_cat_upgraded(sv, p, (STRLEN)(q - p), &nsv);
                else
                    Tarn_sv_catpvn_flags(sv, p, (STRLEN)(q - p), 0);
                p = q;
            }
            if (p >= patend)
                break;
        }

        const char *const fmtstart = p + 1; /* the character after the % */
        const char *q = fmtstart;
        const I32 osvix = svix;

        bool alt = false, left = false, vectorize = false, vectorarg = false, vec_utf8 = false;
        bool has_precis = false, is_utf8 = false, asterisk = false, vec_invalid = false;
        char fill = ' ', plus = 0, intsize = 0, c = 0;
        STRLEN width = 0, precis = 0, zeros = 0, elen = 0, esignlen = 0;
        char esignbuf[4];
        const char *eptr = nullptr;
        const char *dotstr = ".";
        STRLEN dotstrlen = 1;
        const U8 *vecstr = nullptr;
        STRLEN veclen = 0;
        I32 efix = 0, ewix = 0, evix = 0;
        SV *argsv = nullptr;
        UV uv = 0;
        unsigned base = 10;
        I32 n;

        /* %-p is a value, %-<num>p a value cut to num bytes; %<num>p is still a pointer, but warns. */
        if (args) {
            const char *r = q;
            const bool minus = r < patend && *r == '-';
            if (minus)
                r++;
            n = S_expect_number(&r, patend);
            if (r < patend && *r == 'p') {
                if (minus) {
                    argsv = va_arg(*args, SV *);
                    /* A value formatted into itself is read from a copy: the target's buffer moves as it
                       grows. The same holds for every value argument below. */
                    if (argsv == sv)
                        argsv = Tarn_sv_mortalcopy(argsv);
                    if (argsv) {
                        eptr = SvPV(argsv, elen);
                        is_utf8 = SvUTF8(argsv) && !in_bytes;
                    } else {
                        eptr = "";
                    }
                    if (n) {
                        precis = (STRLEN)n;
                        has_precis = true;
                    }
                    q = r + 1;
                    goto string;
                }
                if (n)
                    Tarn_ck_warner_d(WARN_INTERNAL, "internal %%%dp might conflict with future printf extensions",
                                     (int)n);
            }
        }

        /* An explicit argument index, or the width. */
        if ((n = S_expect_number(&q, patend))) {
            if (q < patend && *q == '$') {
                q++;
                efix = n;
            } else {
                width = (STRLEN)n;
                goto gotwidth;
            }
        }

        /* Flags. A ' ' does not replace a '+'; a '+' replaces a ' '. */
        for (; q < patend; q++) {
            switch (*q) {
            case ' ':
            case '+':
                if (plus != '+')
                    plus = *q;
                continue;
            case '-':
                left = true;
                continue;
            case '0':
                fill = '0';
                continue;
            case '#':
                alt = true;
                continue;
            default:
                break;
            }
            break;
        }

        /* Asterisks and the vector flag, in either order. */
        for (;;) {
            if (q < patend && *q == '*') {
                q++;
                if ((ewix = S_expect_number(&q, patend))) {
                    if (q < patend && *q == '$') {
                        q++;
                    } else {
                        if (q < patend)
                            q++;
                        goto unknown;
                    }
                }
                asterisk = true;
            }
            if (q < patend && *q == 'v') {
                q++;
                if (vectorize)
                    goto unknown;
                if (asterisk) {
                    vectorarg = true;
                    evix = ewix;
                    ewix = 0;
                    asterisk = false;
                }
                vectorize = true;
                continue;
            }
            break;
        }
        if (!asterisk) {
            if (q < patend && *q == '0') {
                fill = '0';
                q++;
            }
            width = (STRLEN)S_expect_number(&q, patend);
        }

        if (vectorize) {
            if (vectorarg) {
                SV *vecsv;
                if (args)
                    vecsv = va_arg(*args, SV *);
                else if (evix)
                    vecsv = (evix > 0 && evix <= svmax) ? svargs[evix - 1] : S_vcatpvfn_missing_argument();
                else
                    vecsv = svix < svmax ? svargs[svix++] : S_vcatpvfn_missing_argument();
                if (vecsv == sv)
                    vecsv = Tarn_sv_mortalcopy(vecsv);
                dotstr = SvPV(vecsv, dotstrlen);
                if (SvUTF8(vecsv) && !in_bytes) {
                    is_utf8 = true;
                } else if (has_utf8) {
                    vecsv = Tarn_sv_mortalcopy(vecsv);
                    Tarn_sv_utf8_upgrade_flags_grow(vecsv, 0, 0);
                    dotstr = SvPV(vecsv, dotstrlen);
                    is_utf8 = true;
                }
            }
            SV *vecsv = nullptr;
            if (args)
                vecsv = va_arg(*args, SV *);
            else if (efix ? (efix > 0 && efix <= svmax) : svix < svmax)
                vecsv = svargs[efix ? efix - 1 : svix++];
            if (vecsv == sv)
                vecsv = Tarn_sv_mortalcopy(vecsv);
            if (vecsv) {
                /* A version object prints as the version string it was parsed from. Only a blessed
                   reference can be one: a plain string that happens to name the class is text. */
                if (SvROK(vecsv) && SvOBJECT(SvRV(vecsv)) && Tarn_sv_derived_from(vecsv, "version")) {
                    if (hv_exists(MUTABLE_HV(SvRV(vecsv)), "alpha", 5)) {
                        Tarn_ck_warner(WARN_INTERNAL, "%s", "vector argument not supported with alpha versions");
                        vec_invalid = true;
                    } else {
                        STRLEN vlen;
                        const char *vs = SvPV(vecsv, vlen);
                        SV *copy = Tarn_newSVpvn_flags(vs, vlen, SVs_TEMP);
                        SV *vsv = Tarn_sv_newmortal();
                        (void)Tarn_scan_vstring(SvPVX_const(copy), SvPVX_const(copy) + vlen, vsv);
                        vecsv = vsv;
                    }
                }
                vecstr = (const U8 *)SvPV(vecsv, veclen);
                vec_utf8 = SvUTF8(vecsv) && !in_bytes;
            } else {
                vecstr = (const U8 *)"";
                veclen = 0;
            }
        }

        if (asterisk) {
            const IV i = S_star_value(args, svargs, svmax, ewix, &svix);
            if (i < 0) {
                left = true;
                width = (STRLEN)((UV)0 - (UV)i);
            } else {
                width = (STRLEN)i;
            }
        }

    gotwidth:
        if (q < patend && *q == '.') {
            q++;
            if (q < patend && *q == '*') {
                q++;
                if (S_expect_number(&q, patend)) {
                    if (q < patend)
                        q++;
                    goto unknown;
                }
                const IV i = S_star_value(args, svargs, svmax, ewix, &svix);
                has_precis = i >= 0;
                precis = has_precis ? (STRLEN)i : 0;
            } else {
                while (q < patend && *q == '0')
                    q++;
                precis = (STRLEN)S_expect_number(&q, patend);
                has_precis = true;
            }
        }

        /* Size. */
        if (q < patend) {
            switch (*q) {
            case 'L':
            case 'q':
                intsize = 'q';
                q++;
                break;
            case 'l':
                q++;
                if (q < patend && *q == 'l') {
                    q++;
                    intsize = 'q';
                } else {
                    intsize = 'l';
                }
                break;
            case 'h':
            case 'V':
                intsize = *q++;
                break;
            default:
                break;
            }
        }

        c = q < patend ? *q++ : '\0';

        if (c == '%') {
            if (vectorize)
                goto unknown;
            eptr = "%";
            elen = 1;
            goto string;
        }

        if (!vectorize && !args) {
            if (efix)
                argsv = (efix > 0 && efix <= svmax) ? svargs[efix - 1] : S_vcatpvfn_missing_argument();
            else
                argsv = svix < svmax ? svargs[svix++] : S_vcatpvfn_missing_argument();
        }
        if (vec_invalid)
            goto unknown;

        switch (c) {
        case 'c': {
            if (vectorize)
                goto unknown;
            const UV code = args ? (UV)(IV)va_arg(*args, int) : (UV)SvIV(argsv);
            if ((code > 255 || (code >= 128 && SvUTF8(sv))) && !in_bytes) {
                eptr = ebuf;
                elen = (STRLEN)((char *)Tarn_uvuni_to_utf8_flags((U8 *)ebuf, code, 0) - ebuf);
                is_utf8 = true;
                /* The width counts characters. */
                if (width)
                    width += elen - 1;
            } else {
                ebuf[0] = (char)(U8)code;
                eptr = ebuf;
                elen = 1;
            }
            goto string;
        }

        case 's':
            if (vectorize)
                goto unknown;
            if (args) {
                eptr = va_arg(*args, const char *);
                if (eptr) {
                    elen = strlen(eptr);
                } else {
                    eptr = "(null)";
                    elen = 6;
                }
            } else {
                if (argsv == sv)
                    argsv = Tarn_sv_mortalcopy(argsv);
                eptr = SvPV(argsv, elen);
                if (SvUTF8(argsv) && !in_bytes) {
                    /* Precision and width count characters: both become byte counts. The width grows by
                       the bytes beyond one per character of what is kept (a precision above the
                       character count keeps all of them). */
                    const STRLEN ulen = Tarn_utf8_length((const U8 *)eptr, (const U8 *)eptr + elen);
                    STRLEN kept = ulen;
                    if (has_precis && precis < elen) {
                        kept = precis < ulen ? precis : ulen;
                        I32 pos = (I32)kept;
                        Tarn_sv_pos_u2b(argsv, &pos, nullptr);
                        precis = (STRLEN)pos < elen ? (STRLEN)pos : elen;
                        if (width)
                            width += precis - kept;
                    } else if (width) {
                        width += elen - ulen;
                    }
                    is_utf8 = true;
                }
            }
        string:
            if (has_precis && precis < elen)
                elen = precis;
            break;

        case 'p':
            if (alt || vectorize)
                goto unknown;
            uv = (UV)(size_t)(args ? va_arg(*args, void *) : (void *)argsv);
            base = 16;
            goto integer;

        case 'D':
            intsize = 'q';
            [[fallthrough]];
        case 'd':
        case 'i':
            if (vectorize) {
                base = 10;
                goto vector;
            } else {
                IV iv;
                if (args) {
                    switch (intsize) {
                    case 'h':
                        iv = (short)va_arg(*args, int);
                        break;
                    case 'l':
                        iv = va_arg(*args, long);
                        break;
                    case 'V':
                        iv = va_arg(*args, IV);
                        break;
                    case 'q':
                        iv = va_arg(*args, I64);
                        break;
                    default:
                        iv = va_arg(*args, int);
                        break;
                    }
                } else {
                    const IV tiv = SvIV(argsv);
                    iv = intsize == 'h' ? (IV)(short)tiv : tiv;
                }
                if (iv >= 0) {
                    uv = (UV)iv;
                    if (plus)
                        esignbuf[esignlen++] = plus;
                } else {
                    uv = (UV)0 - (UV)iv;
                    esignbuf[esignlen++] = '-';
                }
            }
            base = 10;
            goto integer;

        case 'U':
            intsize = 'q';
            [[fallthrough]];
        case 'u':
            base = 10;
            goto uns_integer;
        case 'B':
        case 'b':
            base = 2;
            goto uns_integer;
        case 'O':
            intsize = 'q';
            [[fallthrough]];
        case 'o':
            base = 8;
            goto uns_integer;
        case 'X':
        case 'x':
            base = 16;
        uns_integer:
            if (vectorize)
                goto vector;
            if (args) {
                switch (intsize) {
                case 'h':
                    uv = (unsigned short)va_arg(*args, unsigned);
                    break;
                case 'l':
                    uv = va_arg(*args, unsigned long);
                    break;
                case 'V':
                    uv = va_arg(*args, UV);
                    break;
                case 'q':
                    uv = va_arg(*args, U64);
                    break;
                default:
                    uv = va_arg(*args, unsigned);
                    break;
                }
            } else {
                const UV tuv = SvIOK(argsv) ? SvUVX(argsv) : Tarn_sv_2uv_flags(argsv, SVarg_GET_MAGIC);
                uv = intsize == 'h' ? (UV)(unsigned short)tuv : tuv;
            }
            goto integer;

        vector:
            /* One number per character of the vector string; the output step comes back here. */
            if (!veclen)
                goto next_directive;
            {
                STRLEN ulen = 1;
                if (vec_utf8) {
                    uv = Tarn_utf8n_to_uvuni(vecstr, veclen, &ulen, FMT_VEC_DECODE_FLAGS);
                    if (ulen == 0 || ulen > veclen)
                        ulen = 1;
                } else {
                    uv = *vecstr;
                }
                vecstr += ulen;
                veclen -= ulen;
            }
            if (plus && (c == 'd' || c == 'i' || c == 'D'))
                esignbuf[esignlen++] = plus;
            plus = 0;

        integer: {
            char *ptr = ebuf + sizeof ebuf;
            const bool nonzero = uv != 0;
            switch (base) {
            case 16: {
                const char *digits = c == 'X' ? TL_hexdigit + 16 : TL_hexdigit;
                do {
                    *--ptr = digits[uv & 15];
                } while (uv >>= 4);
                if (alt && nonzero) {
                    esignbuf[esignlen++] = '0';
                    esignbuf[esignlen++] = c;
                }
                break;
            }
            case 8:
                do {
                    *--ptr = (char)('0' + (uv & 7));
                } while (uv >>= 3);
                if (alt && *ptr != '0')
                    *--ptr = '0';
                break;
            case 2:
                do {
                    *--ptr = (char)('0' + (uv & 1));
                } while (uv >>= 1);
                if (alt && nonzero) {
                    esignbuf[esignlen++] = '0';
                    esignbuf[esignlen++] = c;
                }
                break;
            default:
                ptr = S_uv_2dec(ptr, uv);
                break;
            }
            eptr = ptr;
            elen = (STRLEN)(ebuf + sizeof ebuf - ptr);
            if (has_precis) {
                if (precis > elen)
                    zeros = precis - elen;
                else if (precis == 0 && elen == 1 && *eptr == '0' && !(alt && base == 8))
                    elen = 0;
                fill = ' ';
            }
            break;
        }

        case 'F':
            c = 'f';
            [[fallthrough]];
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            if (vectorize || intsize == 'h')
                goto unknown;
            long double nv;
            if (args)
                nv = intsize == 'q' ? va_arg(*args, long double) : (long double)va_arg(*args, double);
            else
                nv = (long double)SvNV(argsv);

            /* Fixed point with up to 19 digits after the point and a magnitude below 2^64 is exact
               integer work, done here; the sign goes in front of any zero fill, as the platform puts it. */
            if (c == 'f' && intsize != 'q' && (has_precis ? precis : 6) <= FMT_FIXED_MAX_PRECIS &&
                ((has_precis && !precis && !alt) || S_radix_is_point())) {
                bool neg;
                eptr = S_fixed_2buf((NV)nv, (unsigned)(has_precis ? precis : 6), alt, ebuf + sizeof ebuf, &elen,
                                    &neg);
                if (eptr) {
                    if (neg)
                        esignbuf[esignlen++] = '-';
                    else if (plus)
                        esignbuf[esignlen++] = plus;
                    break;
                }
            }

            /* Room: the integer digits of an f/g conversion, then the precision and the width, which
               every conversion prints (so %.60e fits as well as %.60f). */
            STRLEN need = 0;
            if (c != 'e' && c != 'E' && nv * 0 == 0) {
                int i = INT_MIN;
                (void)frexpl(nv, &i);
                if (i == INT_MIN)
                    Tarn_die("%s", "panic: frexp");
                if (i > 0)
                    need = (STRLEN)(i * 146) / 485 + 1;
            }
            const STRLEN digits = has_precis ? precis : 6;
            /* The platform formatter cannot produce more than an int's worth of text. */
            if (digits > (STRLEN)INT_MAX - 64 || width > (STRLEN)INT_MAX - 64 || need + digits > (STRLEN)INT_MAX - 64)
                Tarn_croak("%s", TL_memory_wrap);
            need += digits;
            if (need < width)
                need = width;
            need += 20;
            if (TL_efloatsize < need) {
                Safefree(TL_efloatbuf);
                TL_efloatsize = need + 20;
                Newx(TL_efloatbuf, TL_efloatsize, char);
                TL_efloatbuf[0] = '\0';
            }

            /* %.Ng alone is the significant-digit conversion (%.0f alone was done above). */
            if (!width && !left && !plus && !alt && fill != '0' && has_precis && intsize != 'q' && c == 'g' &&
                precis) {
                elen = S_gconvert((double)nv, (int)precis, TL_efloatbuf, TL_efloatsize);
                if (elen) {
                    eptr = TL_efloatbuf;
                    break;
                }
            }

            char fmt[48];
            char *f = fmt;
            *f++ = '%';
            if (alt)
                *f++ = '#';
            if (plus)
                *f++ = plus;
            if (left)
                *f++ = '-';
            if (fill == '0')
                *f++ = '0';
            if (width)
                f = S_cat_decimal(f, width);
            if (has_precis) {
                *f++ = '.';
                f = S_cat_decimal(f, precis);
            }
            if (intsize == 'q')
                *f++ = 'L';
            *f++ = c;
            *f = '\0';
            const int len = intsize == 'q' ? snprintf(TL_efloatbuf, TL_efloatsize, fmt, nv)
                                           : snprintf(TL_efloatbuf, TL_efloatsize, fmt, (double)nv);
            if (len < 0 || (STRLEN)len >= TL_efloatsize)
                Tarn_croak("%s", "panic: my_snprintf buffer overflow");
            elen = (STRLEN)len;
            eptr = TL_efloatbuf;
            break;
        }

        case 'n': {
            if (vectorize)
                goto unknown;
            /* The count of bytes this call has appended, as a 32-bit int. */
            const I32 i = (I32)(U32)(SvCUR(sv) - origlen);
            if (args) {
                switch (intsize) {
                case 'h':
                    *va_arg(*args, short *) = (short)i;
                    break;
                case 'l':
                    *va_arg(*args, long *) = i;
                    break;
                case 'V':
                    *va_arg(*args, IV *) = i;
                    break;
                case 'q':
                    *va_arg(*args, I64 *) = i;
                    break;
                default:
                    *va_arg(*args, int *) = i;
                    break;
                }
            } else {
                Tarn_sv_setuv_mg(argsv, (UV)(IV)i);
            }
            goto next_directive;
        }

        default:
        unknown:
            if (!args && TL_op && (TL_op->op_type == OP_SPRINTF || TL_op->op_type == OP_PRTF) &&
                Tarn_ckwarn(WARN_PRINTF)) {
                SV *msg = Tarn_sv_newmortal();
                Tarn_sv_setpvf(msg, "Invalid conversion in %sprintf: ", TL_op->op_type == OP_SPRINTF ? "s" : "");
                if (fmtstart < patend) {
                    const char *fend = q < patend ? q : patend;
                    Tarn_sv_catpvn_flags(msg, "\"%", 2, 0);
                    for (const char *f = fmtstart; f < fend; f++) {
                        if (isPRINT(*f))
                            Tarn_sv_catpvn_flags(msg, f, 1, 0);
                        else
                            Tarn_sv_catpvf(msg, "\\%03lo", (unsigned long)(U8)*f);
                    }
                    Tarn_sv_catpvn_flags(msg, "\"", 1, 0);
                } else {
                    Tarn_sv_catpvn_flags(msg, STR_WITH_LEN("end of string"), 0);
                }
                Tarn_warner(WARN_PRINTF, "%-p", msg);
            }
            /* The directive goes out as it was written; a NUL that stopped it stays in the pattern as
               literal text. */
            if (q > fmtstart && q[-1] == '\0')
                q--;
            eptr = fmtstart - 1;
            elen = (STRLEN)(q - eptr);
            svix = osvix;
            width = zeros = esignlen = 0;
            left = vectorize = false;
            fill = ' ';
            is_utf8 = pat_utf8;
            break;
        }

        /* An item and the target must agree on UTF-8. */
        if (is_utf8 != has_utf8) {
            if (is_utf8) {
                if (SvCUR(sv))
                    Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 0);
            } else if (!S_is_invariant(eptr, elen)) {
                if (!nsv)
                    nsv = Tarn_sv_newmortal();
                Tarn_sv_setpvn(nsv, eptr, elen);
                SvUTF8_off(nsv);
                Tarn_sv_utf8_upgrade_flags_grow(nsv, 0, 0);
                if (width)
                    width += SvCUR(nsv) - elen;
                eptr = SvPVX_const(nsv);
                elen = SvCUR(nsv);
            }
            is_utf8 = true;
        }
        {
            const STRLEN have = esignlen + zeros + elen;
            if (have < zeros || have < elen)
                Tarn_croak("%s", TL_memory_wrap);
            const STRLEN need = have > width ? have : width;
            const STRLEN gap = need - have;
            const STRLEN cur = SvCUR(sv);
            if (cur + dotstrlen + 1 >= FMT_SIZE_MAX || need >= FMT_SIZE_MAX - cur - dotstrlen - 1)
                Tarn_croak("%s", TL_memory_wrap);
            char *d = SvGROW(sv, cur + need + dotstrlen + 1) + cur;
            if (fill == '0') {
                for (STRLEN i = 0; i < esignlen; i++)
                    *d++ = esignbuf[i];
                if (gap && !left) {
                    memset(d, '0', gap);
                    d += gap;
                }
            } else {
                if (gap && !left) {
                    memset(d, fill, gap);
                    d += gap;
                }
                for (STRLEN i = 0; i < esignlen; i++)
                    *d++ = esignbuf[i];
            }
            if (zeros) {
                memset(d, '0', zeros);
                d += zeros;
            }
            if (elen) {
                memcpy(d, eptr, elen);
                d += elen;
            }
            if (gap && left) {
                memset(d, ' ', gap);
                d += gap;
            }
            if (vectorize) {
                if (veclen) {
                    memcpy(d, dotstr, dotstrlen);
                    d += dotstrlen;
                } else {
                    vectorize = false;
                }
            }
            if (is_utf8)
                has_utf8 = true;
            if (has_utf8)
                SvUTF8_on(sv);
            *d = '\0';
            SvCUR_set(sv, (STRLEN)(d - SvPVX(sv)));
            SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
        }
        if (vectorize) {
            esignlen = 0;
            zeros = 0;
            goto vector;
        }

    next_directive:
        p = q;
    }
}

void Tarn_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted)
{
    Tarn_sv_setpvn(sv, "", 0);
    Tarn_sv_vcatpvfn(sv, pat, patlen, args, svargs, svmax, maybe_tainted);
}

static void S_setmagic(SV *sv)
{
    if (SvSMAGICAL(sv))
        (void)Tarn_mg_set(sv);
}

void Tarn_sv_vsetpvf(SV *sv, const char *pat, va_list *args)
{
    Tarn_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Tarn_sv_vsetpvf_mg(SV *sv, const char *pat, va_list *args)
{
    Tarn_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    S_setmagic(sv);
}

void Tarn_sv_vcatpvf(SV *sv, const char *pat, va_list *args)
{
    Tarn_sv_vcatpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Tarn_sv_vcatpvf_mg(SV *sv, const char *pat, va_list *args)
{
    Tarn_sv_vcatpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    S_setmagic(sv);
}

void Tarn_sv_setpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vsetpvf(sv, pat, &args);
    va_end(args);
}

void Tarn_sv_setpvf_mg(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vsetpvf_mg(sv, pat, &args);
    va_end(args);
}

void Tarn_sv_catpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

void Tarn_sv_catpvf_mg(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vcatpvf_mg(sv, pat, &args);
    va_end(args);
}

SV *Tarn_sv_setpviv(SV *sv, IV iv)
{
    char buf[TARN_UIV_BUFSIZE];
    char *end;
    const char *p = S_uiv_2buf(buf, iv, 0, 0, &end);
    Tarn_sv_setpvn(sv, p, (STRLEN)(end - p));
    return sv;
}

SV *Tarn_sv_setpviv_mg(SV *sv, IV iv)
{
    Tarn_sv_setpviv(sv, iv);
    S_setmagic(sv);
    return sv;
}
