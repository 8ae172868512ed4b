// sv_fmt.cpp: the formatted-output engine: printf-like patterns with vectors, explicit argument indexes and
// embedded values, appended to a value from a C argument list or an array of values; its set/append wrappers.
#include <float.h>
#include <limits.h>
#include <langinfo.h>
#include <math.h>

#include "tarn.h"
#include "toke.h"
#include "op_build.h"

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

/* ---- the engine ---- */

/* The state of one call: the target, the pattern, where the arguments come from, and whether the target
   has become UTF-8. */
struct fmt_call {
    SV *sv;
    const char *patend;
    va_list *args;
    SV **svargs;
    I32 svmax;
    I32 svix;       /* the next argument of the array */
    STRLEN origlen; /* the target's length before the call, for %n */
    bool in_bytes;
    bool has_utf8;  /* the target is, or is to become, UTF-8 */
    bool pat_utf8;
    SV *nsv;        /* scratch value for upgrades, made on first use */
    char ebuf[FMT_EBUF_SIZE];
};

/* One directive: what was parsed from it, its argument, and the item it formats to. */
struct fmt_directive {
    bool alt, left, vectorize, vectorarg, has_precis, asterisk, vec_invalid;
    bool is_utf8; /* the item is UTF-8 */
    bool vec_utf8;
    char fill, plus, intsize, c;
    STRLEN width, precis;
    I32 efix, ewix, evix; /* explicit indexes of the argument, the width, the vector's join string */
    const char *dotstr;   /* the vector's join string */
    STRLEN dotstrlen;
    const U8 *vecstr; /* what is left of the vector string */
    STRLEN veclen;
    SV *argsv;
    UV uv;
    unsigned base;
    /* the item: sign and prefix, zeros, then the text */
    char esignbuf[4];
    STRLEN esignlen, zeros;
    const char *eptr;
    STRLEN elen;
};

/* What a conversion step leaves to do. */
enum fmt_next {
    FMT_OUTPUT,  /* the item is ready to be written */
    FMT_UNKNOWN, /* the directive is invalid: it goes out as written */
    FMT_SKIP     /* nothing to write (an empty vector, %n) */
};

/* Two patterns that are pure copies, and the script's common %.Ng and %.0f of one number. Returns true when
   the whole call was done here. */
static bool S_fmt_shortcut(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                           char *ebuf)
{
    const char *const patend = pat + patlen;
    if (patlen == 2 && pat[0] == '%' && pat[1] == 's') {
        if (args) {
            const char *s = va_arg(*args, const char *);
            Tarn_sv_catpv(sv, s ? s : "(null)");
        } else if (svmax > 0) {
            Tarn_sv_catsv_flags(sv, svargs[0], SVarg_GET_MAGIC);
        }
        return true;
    }
    if (args && patlen == 3 && pat[0] == '%' && pat[1] == '-' && pat[2] == 'p') {
        Tarn_sv_catsv_flags(sv, va_arg(*args, SV *), SVarg_GET_MAGIC);
        return true;
    }
    if (!args && patlen <= 5 && pat[0] == '%' && pat[1] == '.' &&
        (pat[patlen - 1] == 'f' || pat[patlen - 1] == 'g')) {
        const char *pp = pat + 2;
        int digits = 0;
        while (pp < patend - 1 && isDIGIT(*pp))
            digits = digits * 10 + (*pp++ - '0');
        if (pp == patend - 1) {
            if (svmax <= 0)
                return true;
            const NV nv = SvNV(svargs[0]);
            if (*pp == 'g') {
                if (digits > 0 && digits < 102) {
                    const STRLEN n = S_gconvert(nv, digits, ebuf, FMT_EBUF_SIZE);
                    if (n) {
                        Tarn_sv_catpvn_flags(sv, ebuf, n, 0);
                        return true;
                    }
                }
            } else if (digits == 0) {
                STRLEN n;
                const char *s = S_F0convert(nv, ebuf + FMT_EBUF_SIZE, &n);
                if (s) {
                    Tarn_sv_catpvn_flags(sv, s, n, 0);
                    return true;
                }
            }
        }
    }
    return false;
}

/* %-p is a value, %-<num>p a value cut to num bytes; %<num>p is still a pointer, but warns. Returns true
   when the directive was a value, with *qp past it. */
static bool S_fmt_value_directive(struct fmt_call *fc, struct fmt_directive *d, const char **qp)
{
    const char *r = *qp;
    const bool minus = r < fc->patend && *r == '-';
    if (minus)
        r++;
    const I32 n = S_expect_number(&r, fc->patend);
    if (r >= fc->patend || *r != 'p')
        return false;
    if (!minus) {
        if (n)
            Tarn_ck_warner_d(WARN_INTERNAL, "internal %%%dp might conflict with future printf extensions", (int)n);
        return false;
    }
    SV *argsv = va_arg(*fc->args, SV *);
    /* A value formatted into itself is read from a copy: the target's buffer moves as it grows. The same holds
       for every value argument below. */
    if (argsv == fc->sv)
        argsv = Tarn_sv_mortalcopy(argsv);
    d->argsv = argsv;
    if (argsv) {
        d->eptr = SvPV(argsv, d->elen);
        d->is_utf8 = SvUTF8(argsv) && !fc->in_bytes;
    } else {
        d->eptr = "";
    }
    if (n) {
        d->precis = (STRLEN)n;
        d->has_precis = true;
    }
    *qp = r + 1;
    return true;
}

/* The value of a '*' width or precision: the next int of the argument list; from an array, argument ewix
   when one was named (and exists), else the next argument when one is left; 0 otherwise, without a
   warning. An argument is an int as a width written in the pattern is: one beyond its range croaks as an
   overlong written width does, rather than asking for gigabytes of padding. */
static IV S_star_value(struct fmt_call *fc, I32 ewix)
{
    if (fc->args)
        return va_arg(*fc->args, int);
    SV *asv = nullptr;
    if (ewix) {
        if (ewix <= fc->svmax)
            asv = fc->svargs[ewix - 1];
    } else if (fc->svix < fc->svmax) {
        asv = fc->svargs[fc->svix++];
    }
    if (!asv)
        return 0;
    const IV i = SvIV(asv);
    /* beyond the integers, a number's integer value has wrapped: an unsigned one above the largest signed
       one, or a float whose integer part no integer holds */
    const bool wrapped = SvIOK(asv) ? SvIsUV(asv) : SvNOK(asv) && (SvNVX(asv) <= (NV)I32_MIN - 1 ||
                                                                 SvNVX(asv) >= (NV)I32_MAX + 1);
    if (wrapped || i > I32_MAX || i < I32_MIN)
        Tarn_croak("Integer overflow in format string for %s", S_op_name());
    return i;
}

/* The vector flag's join string (from an argument with "*v") and the string whose characters are the
   numbers to print. A version object prints as the version string it was parsed from. */
static void S_fmt_vector_args(struct fmt_call *fc, struct fmt_directive *d)
{
    if (d->vectorarg) {
        SV *vecsv;
        if (fc->args)
            vecsv = va_arg(*fc->args, SV *);
        else if (d->evix)
            vecsv = (d->evix > 0 && d->evix <= fc->svmax) ? fc->svargs[d->evix - 1] : S_vcatpvfn_missing_argument();
        else
            vecsv = fc->svix < fc->svmax ? fc->svargs[fc->svix++] : S_vcatpvfn_missing_argument();
        if (vecsv == fc->sv)
            vecsv = Tarn_sv_mortalcopy(vecsv);
        d->dotstr = SvPV(vecsv, d->dotstrlen);
        if (SvUTF8(vecsv) && !fc->in_bytes) {
            d->is_utf8 = true;
        } else if (fc->has_utf8) {
            vecsv = Tarn_sv_mortalcopy(vecsv);
            Tarn_sv_utf8_upgrade_flags_grow(vecsv, 0, 0);
            d->dotstr = SvPV(vecsv, d->dotstrlen);
            d->is_utf8 = true;
        }
    }
    SV *vecsv = nullptr;
    const I32 efix = d->efix;
    if (fc->args)
        vecsv = va_arg(*fc->args, SV *);
    else if (efix ? (efix > 0 && efix <= fc->svmax) : fc->svix < fc->svmax)
        vecsv = fc->svargs[efix ? efix - 1 : fc->svix++];
    if (vecsv == fc->sv)
        vecsv = Tarn_sv_mortalcopy(vecsv);
    if (!vecsv) {
        d->vecstr = (const U8 *)"";
        d->veclen = 0;
        return;
    }
    /* Only a blessed reference can be a version object: a plain string that happens to name the class is
       text. */
    if (SvROK(vecsv) && SvOBJECT(SvRV(vecsv)) && Tarn_sv_derived_from(vecsv, "version")) {
        if (hv_exists(MUTABLE_HV(SvRV(vecsv)), "alpha", 5)) {
            Tarn_ck_warner(WARN_INTERNAL, "%s", "vector argument not supported with alpha versions");
            d->vec_invalid = true;
        } else {
            STRLEN vlen;
            const char *vs = SvPV(vecsv, vlen);
            SV *copy = Tarn_newSVpvn_flags(vs, vlen, SVs_TEMP);
            SV *vsv = Tarn_sv_newmortal();
            (void)Tarn_scan_vstring(SvPVX_const(copy), SvPVX_const(copy) + vlen, vsv);
            vecsv = vsv;
        }
    }
    d->vecstr = (const U8 *)SvPV(vecsv, d->veclen);
    d->vec_utf8 = SvUTF8(vecsv) && !fc->in_bytes;
}

/* Flags. A ' ' does not replace a '+'; a '+' replaces a ' '. */
static const char *S_fmt_flags(struct fmt_directive *d, const char *q, const char *patend)
{
    for (; q < patend; q++) {
        if (*q == ' ' || *q == '+') {
            if (d->plus != '+')
                d->plus = *q;
        } else if (*q == '-') {
            d->left = true;
        } else if (*q == '0') {
            d->fill = '0';
        } else if (*q == '#') {
            d->alt = true;
        } else {
            break;
        }
    }
    return q;
}

/* Asterisks (with their explicit indexes) and the vector flag, in either order; "*" before "v" takes the
   vector's join string from an argument. False for an index without its "$" or a second "v". */
static bool S_fmt_star_vector(struct fmt_directive *d, const char **qp, const char *patend)
{
    const char *q = *qp;
    for (;;) {
        if (q < patend && *q == '*') {
            q++;
            if ((d->ewix = S_expect_number(&q, patend))) {
                if (q < patend && *q == '$') {
                    q++;
                } else {
                    if (q < patend)
                        q++;
                    *qp = q;
                    return false;
                }
            }
            d->asterisk = true;
        }
        if (q < patend && *q == 'v') {
            q++;
            if (d->vectorize) {
                *qp = q;
                return false;
            }
            if (d->asterisk) {
                d->vectorarg = true;
                d->evix = d->ewix;
                d->ewix = 0;
                d->asterisk = false;
            }
            d->vectorize = true;
            continue;
        }
        break;
    }
    *qp = q;
    return true;
}

/* The precision: digits, or "*" for the next argument (a negative one means none). False for "*" with an
   index. */
static bool S_fmt_precision(struct fmt_call *fc, struct fmt_directive *d, const char **qp)
{
    const char *const patend = fc->patend;
    const char *q = *qp;
    if (q < patend && *q == '.') {
        q++;
        if (q < patend && *q == '*') {
            q++;
            if (S_expect_number(&q, patend)) {
                if (q < patend)
                    q++;
                *qp = q;
                return false;
            }
            const IV i = S_star_value(fc, d->ewix);
            d->has_precis = i >= 0;
            d->precis = d->has_precis ? (STRLEN)i : 0;
        } else {
            while (q < patend && *q == '0')
                q++;
            d->precis = (STRLEN)S_expect_number(&q, patend);
            d->has_precis = true;
        }
    }
    *qp = q;
    return true;
}

/* The size of an integer or float argument: h, l, ll (or q, L) and V. */
static const char *S_fmt_size(struct fmt_directive *d, const char *q, const char *patend)
{
    if (q >= patend)
        return q;
    switch (*q) {
    case 'L':
    case 'q':
        d->intsize = 'q';
        q++;
        break;
    case 'l':
        q++;
        if (q < patend && *q == 'l') {
            q++;
            d->intsize = 'q';
        } else {
            d->intsize = 'l';
        }
        break;
    case 'h':
    case 'V':
        d->intsize = *q++;
        break;
    default:
        break;
    }
    return q;
}

/* What parsing a directive found. */
enum fmt_parsed {
    FMT_CONVERSION, /* flags, sizes and a conversion character */
    FMT_VALUE,      /* a %-p value, its item ready */
    FMT_INVALID     /* a directive that goes out as written */
};

/* Parses a directive from the character after its "%" up to and including its conversion character, reading
   the vector's and the asterisks' arguments; *qp is left after what was read. */
static enum fmt_parsed S_fmt_parse(struct fmt_call *fc, struct fmt_directive *d, const char **qp)
{
    const char *const patend = fc->patend;
    const char *q = *qp;
    if (fc->args && S_fmt_value_directive(fc, d, &q)) {
        *qp = q;
        return FMT_VALUE;
    }

    /* An explicit argument index, or the width (and then no flags follow). */
    const I32 n = S_expect_number(&q, patend);
    if (n && !(q < patend && *q == '$')) {
        d->width = (STRLEN)n;
    } else {
        if (n) {
            q++;
            d->efix = n;
        }
        q = S_fmt_flags(d, q, patend);
        if (!S_fmt_star_vector(d, &q, patend)) {
            *qp = q;
            return FMT_INVALID;
        }
        if (!d->asterisk) {
            if (q < patend && *q == '0') {
                d->fill = '0';
                q++;
            }
            d->width = (STRLEN)S_expect_number(&q, patend);
        }
        if (d->vectorize)
            S_fmt_vector_args(fc, d);
        if (d->asterisk) {
            const IV i = S_star_value(fc, d->ewix);
            if (i < 0) {
                d->left = true;
                d->width = (STRLEN)((UV)0 - (UV)i);
            } else {
                d->width = (STRLEN)i;
            }
        }
    }

    if (!S_fmt_precision(fc, d, &q)) {
        *qp = q;
        return FMT_INVALID;
    }
    q = S_fmt_size(d, q, patend);
    d->c = q < patend ? *q++ : '\0';
    *qp = q;
    return FMT_CONVERSION;
}

/* The argument of a directive from the array: the one its index names, else the next. */
static void S_fmt_fetch_arg(struct fmt_call *fc, struct fmt_directive *d)
{
    if (d->efix)
        d->argsv = (d->efix > 0 && d->efix <= fc->svmax) ? fc->svargs[d->efix - 1] : S_vcatpvfn_missing_argument();
    else
        d->argsv = fc->svix < fc->svmax ? fc->svargs[fc->svix++] : S_vcatpvfn_missing_argument();
}

/* A precision cuts a string item. */
static enum fmt_next S_fmt_string_item(struct fmt_directive *d)
{
    if (d->has_precis && d->precis < d->elen)
        d->elen = d->precis;
    return FMT_OUTPUT;
}

/* %c: a code point above 255 (or above 127 into a UTF-8 target) becomes a UTF-8 character. */
static enum fmt_next S_fmt_char(struct fmt_call *fc, struct fmt_directive *d)
{
    if (d->vectorize)
        return FMT_UNKNOWN;
    const UV code = fc->args ? (UV)(IV)va_arg(*fc->args, int) : (UV)SvIV(d->argsv);
    if ((code > 255 || (code >= 128 && SvUTF8(fc->sv))) && !fc->in_bytes) {
        d->eptr = fc->ebuf;
        d->elen = (STRLEN)((char *)Tarn_uvuni_to_utf8_flags((U8 *)fc->ebuf, code, 0) - fc->ebuf);
        d->is_utf8 = true;
        /* The width counts characters. */
        if (d->width)
            d->width += d->elen - 1;
    } else {
        fc->ebuf[0] = (char)(U8)code;
        d->eptr = fc->ebuf;
        d->elen = 1;
    }
    return S_fmt_string_item(d);
}

/* %s: a C string, or the string of a value. */
static enum fmt_next S_fmt_string(struct fmt_call *fc, struct fmt_directive *d)
{
    if (d->vectorize)
        return FMT_UNKNOWN;
    if (fc->args) {
        d->eptr = va_arg(*fc->args, const char *);
        if (d->eptr) {
            d->elen = strlen(d->eptr);
        } else {
            d->eptr = "(null)";
            d->elen = 6;
        }
        return S_fmt_string_item(d);
    }
    SV *argsv = d->argsv;
    if (argsv == fc->sv)
        argsv = Tarn_sv_mortalcopy(argsv);
    d->eptr = SvPV(argsv, d->elen);
    if (SvUTF8(argsv) && !fc->in_bytes) {
        /* Precision and width count characters: both become byte counts. The width grows by the bytes beyond
           one per character of what is kept (a precision above the character count keeps all of them). */
        const STRLEN ulen = Tarn_utf8_length((const U8 *)d->eptr, (const U8 *)d->eptr + d->elen);
        STRLEN kept = ulen;
        if (d->has_precis && d->precis < d->elen) {
            kept = d->precis < ulen ? d->precis : ulen;
            I32 pos = (I32)kept;
            Tarn_sv_pos_u2b(argsv, &pos, nullptr);
            d->precis = (STRLEN)pos < d->elen ? (STRLEN)pos : d->elen;
            if (d->width)
                d->width += d->precis - kept;
        } else if (d->width) {
            d->width += d->elen - ulen;
        }
        d->is_utf8 = true;
    }
    return S_fmt_string_item(d);
}

/* The digits of d->uv in d->base, with the "0x", "0b" or leading-zero prefix of the alternate form and the
   zeros a precision asks for. */
static void S_fmt_integer(struct fmt_call *fc, struct fmt_directive *d)
{
    char *const ebuf_end = fc->ebuf + FMT_EBUF_SIZE;
    char *ptr = ebuf_end;
    UV uv = d->uv;
    const bool nonzero = uv != 0;
    switch (d->base) {
    case 16: {
        const char *digits = d->c == 'X' ? TL_hexdigit + 16 : TL_hexdigit;
        do {
            *--ptr = digits[uv & 15];
        } while (uv >>= 4);
        if (d->alt && nonzero) {
            d->esignbuf[d->esignlen++] = '0';
            d->esignbuf[d->esignlen++] = d->c;
        }
        break;
    }
    case 8:
        do {
            *--ptr = (char)('0' + (uv & 7));
        } while (uv >>= 3);
        if (d->alt && *ptr != '0')
            *--ptr = '0';
        break;
    case 2:
        do {
            *--ptr = (char)('0' + (uv & 1));
        } while (uv >>= 1);
        if (d->alt && nonzero) {
            d->esignbuf[d->esignlen++] = '0';
            d->esignbuf[d->esignlen++] = d->c;
        }
        break;
    default:
        ptr = S_uv_2dec(ptr, uv);
        break;
    }
    d->eptr = ptr;
    d->elen = (STRLEN)(ebuf_end - ptr);
    if (d->has_precis) {
        if (d->precis > d->elen)
            d->zeros = d->precis - d->elen;
        else if (d->precis == 0 && d->elen == 1 && *d->eptr == '0' && !(d->alt && d->base == 8))
            d->elen = 0;
        d->fill = ' ';
    }
}

/* The next number of a vector: one character of the vector string (a sign flag counts for the first one
   only). False when the vector is used up. */
static bool S_fmt_vector_element(struct fmt_directive *d)
{
    if (!d->veclen)
        return false;
    STRLEN ulen = 1;
    if (d->vec_utf8) {
        d->uv = Tarn_utf8n_to_uvuni(d->vecstr, d->veclen, &ulen, FMT_VEC_DECODE_FLAGS);
        if (ulen == 0 || ulen > d->veclen)
            ulen = 1;
    } else {
        d->uv = *d->vecstr;
    }
    d->vecstr += ulen;
    d->veclen -= ulen;
    if (d->plus && (d->c == 'd' || d->c == 'i' || d->c == 'D'))
        d->esignbuf[d->esignlen++] = d->plus;
    d->plus = 0;
    return true;
}

/* An integer item, or the first number of a vector. */
static enum fmt_next S_fmt_number(struct fmt_call *fc, struct fmt_directive *d)
{
    if (d->vectorize && !S_fmt_vector_element(d))
        return FMT_SKIP;
    S_fmt_integer(fc, d);
    return FMT_OUTPUT;
}

/* %d and %i (and %D): a signed argument of the directive's size. */
static enum fmt_next S_fmt_signed(struct fmt_call *fc, struct fmt_directive *d)
{
    d->base = 10;
    if (d->vectorize)
        return S_fmt_number(fc, d);
    IV iv;
    if (fc->args) {
        switch (d->intsize) {
        case 'h':
            iv = (short)va_arg(*fc->args, int);
            break;
        case 'l':
            iv = va_arg(*fc->args, long);
            break;
        case 'V':
            iv = va_arg(*fc->args, IV);
            break;
        case 'q':
            iv = va_arg(*fc->args, I64);
            break;
        default:
            iv = va_arg(*fc->args, int);
            break;
        }
    } else {
        const IV tiv = SvIV(d->argsv);
        iv = d->intsize == 'h' ? (IV)(short)tiv : tiv;
    }
    if (iv >= 0) {
        d->uv = (UV)iv;
        if (d->plus)
            d->esignbuf[d->esignlen++] = d->plus;
    } else {
        d->uv = (UV)0 - (UV)iv;
        d->esignbuf[d->esignlen++] = '-';
    }
    return S_fmt_number(fc, d);
}

/* %u, %o, %x, %X, %b, %B (and %U, %O): an unsigned argument of the directive's size, in base. */
static enum fmt_next S_fmt_unsigned(struct fmt_call *fc, struct fmt_directive *d, unsigned base)
{
    d->base = base;
    if (d->vectorize)
        return S_fmt_number(fc, d);
    if (fc->args) {
        switch (d->intsize) {
        case 'h':
            d->uv = (unsigned short)va_arg(*fc->args, unsigned);
            break;
        case 'l':
            d->uv = va_arg(*fc->args, unsigned long);
            break;
        case 'V':
            d->uv = va_arg(*fc->args, UV);
            break;
        case 'q':
            d->uv = va_arg(*fc->args, U64);
            break;
        default:
            d->uv = va_arg(*fc->args, unsigned);
            break;
        }
    } else {
        SV *const argsv = d->argsv;
        const UV tuv = SvIOK(argsv) ? SvUVX(argsv) : Tarn_sv_2uv_flags(argsv, SVarg_GET_MAGIC);
        d->uv = d->intsize == 'h' ? (UV)(unsigned short)tuv : tuv;
    }
    return S_fmt_number(fc, d);
}

/* The C format a float conversion hands to the platform: the directive's flags, width, precision and size. */
static void S_fmt_float_format(const struct fmt_directive *d, char *fmt)
{
    char *f = fmt;
    *f++ = '%';
    if (d->alt)
        *f++ = '#';
    if (d->plus)
        *f++ = d->plus;
    if (d->left)
        *f++ = '-';
    if (d->fill == '0')
        *f++ = '0';
    if (d->width)
        f = S_cat_decimal(f, d->width);
    if (d->has_precis) {
        *f++ = '.';
        f = S_cat_decimal(f, d->precis);
    }
    if (d->intsize == 'q')
        *f++ = 'L';
    *f++ = d->c;
    *f = '\0';
}

/* %e, %E, %f, %F, %g, %G: exact fixed point where it can be done here, else the platform's formatter into
   the interpreter's float buffer. */
static enum fmt_next S_fmt_float(struct fmt_call *fc, struct fmt_directive *d)
{
    if (d->c == 'F')
        d->c = 'f';
    if (d->vectorize || d->intsize == 'h')
        return FMT_UNKNOWN;
    long double nv;
    if (fc->args)
        nv = d->intsize == 'q' ? va_arg(*fc->args, long double) : (long double)va_arg(*fc->args, double);
    else
        nv = (long double)SvNV(d->argsv);
    const char c = d->c;

    /* Fixed point with up to 19 digits after the point and a magnitude below 2^64 is exact integer work, done
       here; the sign goes in front of any zero fill, as the platform puts it. */
    if (c == 'f' && d->intsize != 'q' && (d->has_precis ? d->precis : 6) <= FMT_FIXED_MAX_PRECIS &&
        ((d->has_precis && !d->precis && !d->alt) || S_radix_is_point())) {
        bool neg;
        d->eptr = S_fixed_2buf((NV)nv, (unsigned)(d->has_precis ? d->precis : 6), d->alt,
                               fc->ebuf + FMT_EBUF_SIZE, &d->elen, &neg);
        if (d->eptr) {
            if (neg)
                d->esignbuf[d->esignlen++] = '-';
            else if (d->plus)
                d->esignbuf[d->esignlen++] = d->plus;
            return FMT_OUTPUT;
        }
    }

    /* Room: the integer digits of an f/g conversion, then the precision and the width, which every conversion
       prints (so %.60e fits as well as %.60f). */
    STRLEN need = 0;
    if (c != 'e' && c != 'E' && nv * 0 == 0) {
        int i = INT_MIN;
        (void)frexpl(nv, &i);
        if (i == INT_MIN)
            Tarn_die("%s", "panic: frexp");
        if (i > 0)
            need = (STRLEN)(i * 146) / 485 + 1;
    }
    const STRLEN digits = d->has_precis ? d->precis : 6;
    /* The platform formatter cannot produce more than an int's worth of text. */
    if (digits > (STRLEN)INT_MAX - 64 || d->width > (STRLEN)INT_MAX - 64 || need + digits > (STRLEN)INT_MAX - 64)
        Tarn_croak("%s", TL_memory_wrap);
    need += digits;
    if (need < d->width)
        need = d->width;
    need += 20;
    if (TL_efloatsize < need) {
        Safefree(TL_efloatbuf);
        TL_efloatsize = need + 20;
        Newx(TL_efloatbuf, TL_efloatsize, char);
        TL_efloatbuf[0] = '\0';
    }

    /* %.Ng alone is the significant-digit conversion (%.0f alone was done before the main loop). */
    if (!d->width && !d->left && !d->plus && !d->alt && d->fill != '0' && d->has_precis && d->intsize != 'q' &&
        c == 'g' && d->precis) {
        d->elen = S_gconvert((double)nv, (int)d->precis, TL_efloatbuf, TL_efloatsize);
        if (d->elen) {
            d->eptr = TL_efloatbuf;
            return FMT_OUTPUT;
        }
    }

    char fmt[48];
    S_fmt_float_format(d, fmt);
    const int len = d->intsize == 'q' ? snprintf(TL_efloatbuf, TL_efloatsize, fmt, nv)
                                      : snprintf(TL_efloatbuf, TL_efloatsize, fmt, (double)nv);
    if (len < 0 || (STRLEN)len >= TL_efloatsize)
        Tarn_croak("%s", "panic: my_snprintf buffer overflow");
    d->elen = (STRLEN)len;
    d->eptr = TL_efloatbuf;
    return FMT_OUTPUT;
}

/* %n: the count of bytes this call has appended, as a 32-bit int, stored through the argument. */
static enum fmt_next S_fmt_count(struct fmt_call *fc, struct fmt_directive *d)
{
    if (d->vectorize)
        return FMT_UNKNOWN;
    const I32 i = (I32)(U32)(SvCUR(fc->sv) - fc->origlen);
    if (fc->args) {
        switch (d->intsize) {
        case 'h':
            *va_arg(*fc->args, short *) = (short)i;
            break;
        case 'l':
            *va_arg(*fc->args, long *) = i;
            break;
        case 'V':
            *va_arg(*fc->args, IV *) = i;
            break;
        case 'q':
            *va_arg(*fc->args, I64 *) = i;
            break;
        default:
            *va_arg(*fc->args, int *) = i;
            break;
        }
    } else {
        Tarn_sv_setuv_mg(d->argsv, (UV)(IV)i);
    }
    return FMT_SKIP;
}

/* The item of a conversion character. */
static enum fmt_next S_fmt_convert(struct fmt_call *fc, struct fmt_directive *d)
{
    switch (d->c) {
    case 'c':
        return S_fmt_char(fc, d);
    case 's':
        return S_fmt_string(fc, d);
    case 'p':
        if (d->alt || d->vectorize)
            return FMT_UNKNOWN;
        d->uv = (UV)(size_t)(fc->args ? va_arg(*fc->args, void *) : (void *)d->argsv);
        d->base = 16;
        S_fmt_integer(fc, d);
        return FMT_OUTPUT;
    case 'D':
        d->intsize = 'q';
        [[fallthrough]];
    case 'd':
    case 'i':
        return S_fmt_signed(fc, d);
    case 'U':
        d->intsize = 'q';
        [[fallthrough]];
    case 'u':
        return S_fmt_unsigned(fc, d, 10);
    case 'B':
    case 'b':
        return S_fmt_unsigned(fc, d, 2);
    case 'O':
        d->intsize = 'q';
        [[fallthrough]];
    case 'o':
        return S_fmt_unsigned(fc, d, 8);
    case 'X':
    case 'x':
        return S_fmt_unsigned(fc, d, 16);
    case 'F':
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        return S_fmt_float(fc, d);
    case 'n':
        return S_fmt_count(fc, d);
    default:
        return FMT_UNKNOWN;
    }
}

/* An invalid directive goes out as it was written (with a warning under sprintf and printf), and the
   arguments it took are given back. */
static void S_fmt_unknown(struct fmt_call *fc, struct fmt_directive *d, const char *fmtstart, const char **qp,
                          I32 osvix)
{
    const char *q = *qp;
    const char *const patend = fc->patend;
    if (!fc->args && TL_op && (TL_op->op_type == OP_SPRINTF || TL_op->op_type == OP_PRTF) &&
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
    /* A NUL that stopped the directive stays in the pattern as literal text. */
    if (q > fmtstart && q[-1] == '\0')
        q--;
    d->eptr = fmtstart - 1;
    d->elen = (STRLEN)(q - d->eptr);
    fc->svix = osvix;
    d->width = d->zeros = d->esignlen = 0;
    d->left = d->vectorize = false;
    d->fill = ' ';
    d->is_utf8 = fc->pat_utf8;
    *qp = q;
}

/* Writes the item: the item and the target first agree on UTF-8, then come the fill, the sign or prefix,
   the zeros, the text and the fill of a left-justified item, and a vector's join string while numbers are
   left. */
static void S_fmt_output(struct fmt_call *fc, struct fmt_directive *d)
{
    SV *const sv = fc->sv;
    if (d->is_utf8 != fc->has_utf8) {
        if (d->is_utf8) {
            if (SvCUR(sv))
                Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 0);
        } else if (!S_is_invariant(d->eptr, d->elen)) {
            if (!fc->nsv)
                fc->nsv = Tarn_sv_newmortal();
            SV *const nsv = fc->nsv;
            Tarn_sv_setpvn(nsv, d->eptr, d->elen);
            SvUTF8_off(nsv);
            Tarn_sv_utf8_upgrade_flags_grow(nsv, 0, 0);
            if (d->width)
                d->width += SvCUR(nsv) - d->elen;
            d->eptr = SvPVX_const(nsv);
            d->elen = SvCUR(nsv);
        }
        d->is_utf8 = true;
    }
    const STRLEN have = d->esignlen + d->zeros + d->elen;
    if (have < d->zeros || have < d->elen)
        Tarn_croak("%s", TL_memory_wrap);
    const STRLEN need = have > d->width ? have : d->width;
    const STRLEN gap = need - have;
    const STRLEN cur = SvCUR(sv);
    if (cur + d->dotstrlen + 1 >= FMT_SIZE_MAX || need >= FMT_SIZE_MAX - cur - d->dotstrlen - 1)
        Tarn_croak("%s", TL_memory_wrap);
    char *dst = SvGROW(sv, cur + need + d->dotstrlen + 1) + cur;
    if (d->fill == '0') {
        for (STRLEN i = 0; i < d->esignlen; i++)
            *dst++ = d->esignbuf[i];
        if (gap && !d->left) {
            memset(dst, '0', gap);
            dst += gap;
        }
    } else {
        if (gap && !d->left) {
            memset(dst, d->fill, gap);
            dst += gap;
        }
        for (STRLEN i = 0; i < d->esignlen; i++)
            *dst++ = d->esignbuf[i];
    }
    if (d->zeros) {
        memset(dst, '0', d->zeros);
        dst += d->zeros;
    }
    if (d->elen) {
        memcpy(dst, d->eptr, d->elen);
        dst += d->elen;
    }
    if (gap && d->left) {
        memset(dst, ' ', gap);
        dst += gap;
    }
    if (d->vectorize) {
        if (d->veclen) {
            memcpy(dst, d->dotstr, d->dotstrlen);
            dst += d->dotstrlen;
        } else {
            d->vectorize = false;
        }
    }
    if (d->is_utf8)
        fc->has_utf8 = true;
    if (fc->has_utf8)
        SvUTF8_on(sv);
    *dst = '\0';
    SvCUR_set(sv, (STRLEN)(dst - SvPVX(sv)));
    SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
}

/* One directive, from the character after its "%"; returns where the pattern goes on. */
static const char *S_fmt_directive(struct fmt_call *fc, const char *fmtstart)
{
    struct fmt_directive d;
    memset(&d, 0, sizeof d);
    d.fill = ' ';
    d.dotstr = ".";
    d.dotstrlen = 1;
    d.base = 10;
    const char *q = fmtstart;
    const I32 osvix = fc->svix;

    enum fmt_next next;
    switch (S_fmt_parse(fc, &d, &q)) {
    case FMT_VALUE:
        next = S_fmt_string_item(&d);
        break;
    case FMT_INVALID:
        next = FMT_UNKNOWN;
        break;
    default:
        if (d.c == '%') {
            if (d.vectorize) {
                next = FMT_UNKNOWN;
            } else {
                d.eptr = "%";
                d.elen = 1;
                next = S_fmt_string_item(&d);
            }
            break;
        }
        if (!d.vectorize && !fc->args)
            S_fmt_fetch_arg(fc, &d);
        next = d.vec_invalid ? FMT_UNKNOWN : S_fmt_convert(fc, &d);
        break;
    }
    if (next == FMT_UNKNOWN) {
        S_fmt_unknown(fc, &d, fmtstart, &q, osvix);
        next = FMT_OUTPUT;
    }
    if (next == FMT_SKIP)
        return q;
    S_fmt_output(fc, &d);
    /* A vector writes one number per character of its string. */
    while (d.vectorize) {
        d.esignlen = 0;
        d.zeros = 0;
        if (!S_fmt_vector_element(&d))
            break;
        S_fmt_integer(fc, &d);
        S_fmt_output(fc, &d);
    }
    return q;
}

void Tarn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted)
{
    TARN_UNUSED(maybe_tainted);
    struct fmt_call fc;
    fc.sv = sv;
    fc.patend = pat + patlen;
    fc.args = args;
    fc.svargs = svargs;
    fc.svmax = svmax;
    fc.svix = 0;
    fc.in_bytes = IN_BYTES;
    fc.has_utf8 = SvUTF8(sv) && !fc.in_bytes;
    fc.pat_utf8 = fc.has_utf8;
    fc.nsv = nullptr;

    if ((SvFLAGS(sv) & (SVf_POK | SVf_READONLY | SVf_FAKE | SVf_ROK)) == SVf_POK)
        fc.origlen = SvCUR(sv);
    else
        (void)Tarn_sv_pvn_force_flags(sv, &fc.origlen, SVarg_GET_MAGIC);

    if (patlen == 0 || S_fmt_shortcut(sv, pat, patlen, args, svargs, svmax, fc.ebuf))
        return;

    if (!args && svmax > 0 && SvUTF8(svargs[0]) && !fc.in_bytes)
        fc.has_utf8 = true;

    /* One growth for the common case, instead of one per directive. */
    if (SvLEN(sv) < fc.origlen + patlen + 1)
        (void)Tarn_sv_grow(sv, fc.origlen + patlen + 64);

    const char *p = pat;
    while (p < fc.patend) {
        /* Literal text up to the next directive. */
        const char *q = (const char *)memchr(p, '%', (size_t)(fc.patend - p));
        if (!q)
            q = fc.patend;
        if (q > p) {
            if (fc.has_utf8 && !fc.pat_utf8)
                S_cat_upgraded(sv, p, (STRLEN)(q - p), &fc.nsv);
            else
                Tarn_sv_catpvn_flags(sv, p, (STRLEN)(q - p), 0);
            p = q;
        }
        if (p >= fc.patend)
            break;
        p = S_fmt_directive(&fc, p + 1);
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
