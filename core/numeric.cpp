// numeric.cpp: reading numbers out of text: decimal classification, binary, octal and hexadecimal digit
// strings, decimal-to-double conversion, and float-to-integer casts that clamp instead of trapping.
#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include "tarn.h"

/* ---- Casts. A double outside the target's range is undefined behaviour for a plain C++ cast, so every
   range is tested first; the upper half of an unsigned range is reached by subtracting its top bit. ---- */

#define NV_2_31 2147483648.0
#define NV_2_32 4294967296.0

U32 Tarn_cast_ulong(NV f)
{
    if (f != f)
        return 0;
    if (f < 0.0)
        return f < -NV_2_31 ? (U32)0x80000000U : (U32)(I32)f;
    if (f < NV_2_31)
        return (U32)f;
    if (f < NV_2_32)
        return (U32)(f - NV_2_31) | 0x80000000U;
    return U32_MAX;
}

I32 Tarn_cast_i32(NV f)
{
    if (f != f)
        return 0;
    if (f < -NV_2_31)
        return I32_MIN;
    if (f < NV_2_31)
        return (I32)f;
    if (f < NV_2_32)
        return (I32)((U32)(f - NV_2_31) | 0x80000000U);
    return -1;
}

IV Tarn_cast_iv(NV f)
{
    if (f != f)
        return 0;
    if (f < -NV_2_63)
        return IV_MIN;
    if (f < NV_2_63)
        return (IV)f;
    if (f < NV_2_64)
        return (IV)((UV)(f - NV_2_63) | ((UV)1 << 63));
    return -1;
}

UV Tarn_cast_uv(NV f)
{
    if (f != f)
        return 0;
    if (f < 0.0)
        return f < -NV_2_63 ? (UV)IV_MIN : (UV)(IV)f;
    if (f < NV_2_63)
        return (UV)f;
    if (f < NV_2_64)
        return (UV)(f - NV_2_63) | ((UV)1 << 63);
    return UV_MAX;
}

int Tarn_signbit(NV f)
{
    return f < 0.0;
}

/* ---- Binary, octal and hexadecimal. ---- */

/* The three readers differ only in prefix, digit set, shift and messages. */
struct S_radix_desc {
    int shift;                 /* bits per digit */
    char prefix;               /* 'b' or 'x'; 0 for octal, which takes no prefix */
    const char *overflow_msg;
    const char *illegal_msg;
    const char *portable_msg;
};

static const S_radix_desc S_bin_desc = {1, 'b', "Integer overflow in binary number",
                                        "Illegal binary digit '%c' ignored",
                                        "Binary number > 0b11111111111111111111111111111111 non-portable"};
static const S_radix_desc S_oct_desc = {3, 0, "Integer overflow in octal number", "Illegal octal digit '%c' ignored",
                                        "Octal number > 037777777777 non-portable"};
static const S_radix_desc S_hex_desc = {4, 'x', "Integer overflow in hexadecimal number",
                                        "Illegal hexadecimal digit '%c' ignored",
                                        "Hexadecimal number > 0xffffffff non-portable"};

/* The value of c as a digit of the radix, or -1. */
static inline int S_digit_value(const S_radix_desc *d, char c)
{
    switch (d->shift) {
    case 1:
        return (c == '0' || c == '1') ? c - '0' : -1;
    case 3:
        return (c >= '0' && c <= '7') ? c - '0' : -1;
    default: {
        if (!c)
            return -1;
        const char *hit = strchr(TL_hexdigit, c);
        return hit ? (int)((hit - TL_hexdigit) & 15) : -1;
    }
    }
}

static UV S_grok_radix(const S_radix_desc *d, const char *start, STRLEN *len_p, I32 *flags, NV *result)
{
    const char *s = start;
    STRLEN len = *len_p;
    UV value = 0;
    NV value_nv = 0;
    const UV max_before_shift = UV_MAX >> d->shift;
    const NV nv_mult = (NV)(1 << d->shift);
    const bool allow_underscores = (*flags & SCANf_UNDERSCORES) != 0;
    bool overflowed = false;

    if (d->prefix && !(*flags & SCANf_NO_PREFIX) && len >= 1) {
        if (s[0] == d->prefix) {
            s++;
            len--;
        } else if (len >= 2 && s[0] == '0' && s[1] == d->prefix) {
            s += 2;
            len -= 2;
        }
    }

    for (; len-- && *s; s++) {
        int digit = S_digit_value(d, *s);
        if (digit < 0 && *s == '_' && len && allow_underscores && (digit = S_digit_value(d, s[1])) >= 0) {
            --len;
            ++s;
        }
        if (digit >= 0) {
            if (!overflowed) {
                if (value <= max_before_shift) {
                    value = (value << d->shift) | (UV)digit;
                    continue;
                }
                if (Tarn_ckwarn_d(WARN_OVERFLOW))
                    Tarn_warner(WARN_OVERFLOW, "%s", d->overflow_msg);
                overflowed = true;
                value_nv = (NV)value;
            }
            /* Past 64 bits the low digits cannot survive in a double anyway; they are added for the
               rounding they may still cause. */
            value_nv = value_nv * nv_mult + (NV)digit;
            continue;
        }
        /* Octal complains only about 8 and 9; any other byte ends it silently. */
        bool complain = d->shift != 3 || *s == '8' || *s == '9';
        if (complain && !(*flags & SCANf_QUIET_DIGITS) && Tarn_ckwarn(WARN_DIGIT))
            Tarn_warner(WARN_DIGIT, d->illegal_msg, *s);
        break;
    }

    if ((overflowed && value_nv > 4294967295.0) || (!overflowed && value > 0xffffffffU)) {
        if (Tarn_ckwarn(WARN_PORTABLE))
            Tarn_warner(WARN_PORTABLE, "%s", d->portable_msg);
    }
    *len_p = (STRLEN)(s - start);
    if (!overflowed) {
        *flags = 0;
        return value;
    }
    *flags = SCANf_OVER_UV;
    if (result)
        *result = value_nv;
    return UV_MAX;
}

UV Tarn_grok_bin(const char *start, STRLEN *len_p, I32 *flags, NV *result)
{
    return S_grok_radix(&S_bin_desc, start, len_p, flags, result);
}

UV Tarn_grok_oct(const char *start, STRLEN *len_p, I32 *flags, NV *result)
{
    return S_grok_radix(&S_oct_desc, start, len_p, flags, result);
}

UV Tarn_grok_hex(const char *start, STRLEN *len_p, I32 *flags, NV *result)
{
    return S_grok_radix(&S_hex_desc, start, len_p, flags, result);
}

static NV S_scan_radix(const S_radix_desc *d, const char *start, STRLEN len, STRLEN *retlen)
{
    NV rnv = 0;
    I32 flags = *retlen ? SCANf_UNDERSCORES : 0;
    const UV ruv = S_grok_radix(d, start, &len, &flags, &rnv);
    *retlen = len;
    return (flags & SCANf_OVER_UV) ? rnv : (NV)ruv;
}

NV Tarn_scan_bin(const char *start, STRLEN len, STRLEN *retlen)
{
    return S_scan_radix(&S_bin_desc, start, len, retlen);
}

NV Tarn_scan_oct(const char *start, STRLEN len, STRLEN *retlen)
{
    return S_scan_radix(&S_oct_desc, start, len, retlen);
}

NV Tarn_scan_hex(const char *start, STRLEN len, STRLEN *retlen)
{
    return S_scan_radix(&S_hex_desc, start, len, retlen);
}

/* ---- Decimal. ---- */

/* The locale pragma: the statement's hints at run time, the hints being compiled while compiling. */
static inline bool S_in_locale(void)
{
    if (TL_curcop == &TL_compiling)
        return (TL_hints & HINT_LOCALE) != 0;
    return TL_curcop && (CopHINTS(TL_curcop) & HINT_LOCALE);
}

bool Tarn_grok_numeric_radix(const char **sp, const char *send)
{
    if (TL_numeric_radix_sv && S_in_locale()) {
        SV *rsv = TL_numeric_radix_sv;
        const char *radix = SvPVX_const(rsv);
        const STRLEN len = SvCUR(rsv);
        if (len && send > *sp && (STRLEN)(send - *sp) >= len && memEQ(*sp, radix, len)) {
            *sp += len;
            return true;
        }
    }
    /* The standard point also counts under a locale with another radix. */
    if (*sp < send && **sp == '.') {
        ++*sp;
        return true;
    }
    return false;
}

int Tarn_grok_number(const char *pv, STRLEN len, UV *valuep)
{
    const char *s = pv;
    const char *const send = pv + len;
    const UV max_div_10 = UV_MAX / 10;
    const char max_mod_10 = (char)(UV_MAX % 10);
    int numtype = 0;

    /* Most numbers read from text are nothing but a few digits: up to 19 of them always fit. */
    if (len && len <= 19 && isDIGIT(*s)) {
        UV value = 0;
        while (s < send && isDIGIT(*s))
            value = value * 10 + (UV)(*s++ - '0');
        if (s == send) {
            if (valuep)
                *valuep = value;
            return NUMf_IN_UV;
        }
        s = pv;
    }

    while (s < send && isSPACE(*s))
        s++;
    if (s == send)
        return 0;
    if (*s == '-') {
        s++;
        numtype = NUMf_NEG;
    } else if (*s == '+') {
        s++;
    }
    if (s == send)
        return 0;

    if (isDIGIT(*s)) {
        /* Nine decimal digits always fit; only later digits need the overflow test. */
        UV value = (UV)(*s++ - '0');
        int fast = 8;
        while (fast-- && s < send && isDIGIT(*s))
            value = value * 10 + (UV)(*s++ - '0');
        bool over = false;
        while (s < send && isDIGIT(*s)) {
            const char digit = (char)(*s - '0');
            if (value < max_div_10 || (value == max_div_10 && digit <= max_mod_10)) {
                value = value * 10 + (UV)digit;
                s++;
            } else {
                over = true;
                do
                    s++;
                while (s < send && isDIGIT(*s));
                break;
            }
        }
        if (over) {
            numtype |= NUMf_OVER_UV;
        } else {
            numtype |= NUMf_IN_UV;
            if (valuep)
                *valuep = value;
        }
        if (Tarn_grok_numeric_radix(&s, send)) {
            numtype |= NUMf_NOT_INT;
            while (s < send && isDIGIT(*s))
                s++;
        }
    } else if (Tarn_grok_numeric_radix(&s, send)) {
        numtype |= NUMf_NOT_INT | NUMf_IN_UV;
        if (!(s < send && isDIGIT(*s)))
            return 0;
        do
            s++;
        while (s < send && isDIGIT(*s));
        if (valuep)
            *valuep = 0;
    } else {
        /* The words inf, infinity and nan, in any case. */
        static const char inf_word[] = "infinity";
        static const char nan_word[] = "nan";
        const char *word;
        STRLEN need, full;
        int kind;
        if ((*s | 0x20) == 'i') {
            word = inf_word, need = 3, full = 8, kind = NUMf_INF;
        } else if ((*s | 0x20) == 'n') {
            word = nan_word, need = 3, full = 3, kind = NUMf_NAN;
        } else {
            return 0;
        }
        STRLEN i = 0;
        for (; i < need; i++, s++)
            if (s == send || (*s | 0x20) != word[i])
                return 0;
        /* "inf" followed by an i must be the whole of "infinity". */
        if (full > need && s < send && (*s | 0x20) == 'i') {
            for (; i < full; i++, s++)
                if (s == send || (*s | 0x20) != word[i])
                    return 0;
        }
        numtype &= NUMf_NEG;
        numtype |= kind | NUMf_NOT_INT;
        goto trailing;
    }

    if (s < send && (*s == 'e' || *s == 'E')) {
        numtype &= NUMf_NEG;
        numtype |= NUMf_NOT_INT;
        s++;
        if (s < send && (*s == '-' || *s == '+'))
            s++;
        if (!(s < send && isDIGIT(*s)))
            return 0;
        do
            s++;
        while (s < send && isDIGIT(*s));
    }

trailing:
    while (s < send && isSPACE(*s))
        s++;
    if (s >= send)
        return numtype;
    if (len == 10 && memEQ(pv, "0 but true", 10)) {
        if (valuep)
            *valuep = 0;
        return NUMf_IN_UV;
    }
    return 0;
}

/* Exponents beyond this can only give infinity or zero; capping them keeps the arithmetic in range. */
#define ATOF_EXP_CAP 100000000

/* The significant digits handed to the conversion. Past this many (more than any double's exact decimal
   expansion needs), the digits dropped can only decide which way a tie breaks: one non-zero digit in
   their place keeps that decision. */
#define ATOF_MAX_DIGITS 800

/* Powers of ten that a double holds exactly. */
static const NV S_exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* The text is only read here: which bytes form the number follows the language's grammar (a locale's
   radix point, an exponent after at least one digit, whatever follows left alone). The value must be the
   double nearest to the number. When its digits and its power of ten are both exact doubles, one
   multiplication or division rounds once and gives it; otherwise the C library's correctly rounded
   conversion gets the number rewritten as "[-]DIGITSeEXPONENT": with no radix point in it, every locale
   reads it alike. */
char *Tarn_my_atof2(const char *orig, NV *value)
{
    const char *s = orig;
    /* A point that is the text's last byte is not a radix point: the radix test stops before it. */
    const STRLEN olen = strlen(orig);
    const char *const send = orig + (olen ? olen - 1 : 0);
    char buf[ATOF_MAX_DIGITS + 32];
    char *d = buf;
    int ndigits = 0;
    /* The digits kept, as an integer while there are few enough for one. */
    U64 mantissa = 0;
    bool dropped_nonzero = false;
    /* The power of ten of the last digit kept: integer digits dropped count up, fraction digits down. */
    I64 scale = 0;
    I64 exponent = 0;
    bool negative = false;
    bool seen_digit = false;
    bool seen_dp = false;

    while (isSPACE(*s))
        ++s;
    if (*s == '-') {
        negative = true;
        ++s;
    } else if (*s == '+') {
        ++s;
    }

    /* Infinity and NaN words are the platform's business. */
    if (*s == 'n' || *s == 'N' || *s == 'i' || *s == 'I') {
        const char *p = negative ? s - 1 : s;
        char *endp;
        const NV rslt = strtod(p, &endp);
        if (endp != p) {
            *value = rslt;
            return endp;
        }
    }

    if (negative)
        *d++ = '-';
    for (;;) {
        if (isDIGIT(*s)) {
            seen_digit = true;
            const char digit = *s++;
            if (ndigits < ATOF_MAX_DIGITS) {
                /* Leading zeros are not significant; in the fraction they still move the point. */
                if (ndigits || digit != '0') {
                    *d++ = digit;
                    if (++ndigits <= 19)
                        mantissa = mantissa * 10 + (U64)(digit - '0');
                }
                if (seen_dp)
                    --scale;
            } else {
                dropped_nonzero |= digit != '0';
                if (!seen_dp)
                    ++scale;
            }
        } else if (!seen_dp && Tarn_grok_numeric_radix(&s, send)) {
            seen_dp = true;
        } else {
            break;
        }
    }
    if (dropped_nonzero) {
        *d++ = '1';
        --scale;
    }

    if (seen_digit && (*s == 'e' || *s == 'E')) {
        bool expnegative = false;
        ++s;
        if (*s == '-') {
            expnegative = true;
            ++s;
        } else if (*s == '+') {
            ++s;
        }
        while (isDIGIT(*s)) {
            if (exponent < ATOF_EXP_CAP)
                exponent = exponent * 10 + (*s - '0');
            ++s;
        }
        if (expnegative)
            exponent = -exponent;
    }

    if (!ndigits) {
        *value = negative ? -0.0 : 0.0;
        return (char *)s;
    }
    const I64 power = exponent + scale;
    if (ndigits <= 15 && power >= -22 && power <= 22) {
        const NV m = (NV)mantissa;
        const NV v = power < 0 ? m / S_exact_pow10[-power] : m * S_exact_pow10[power];
        *value = negative ? -v : v;
        return (char *)s;
    }

    /* The exponent's digits, written backwards into a scratch area and then copied after an "e". */
    *d++ = 'e';
    U64 magnitude = power < 0 ? (U64)0 - (U64)power : (U64)power;
    if (power < 0)
        *d++ = '-';
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (n)
        *d++ = digits[--n];
    *d = '\0';
    /* Overflow and underflow give infinity and zero; they are no error of the program's. */
    const int saved_errno = errno;
    *value = strtod(buf, nullptr);
    errno = saved_errno;
    return (char *)s;
}

NV Tarn_my_atof(const char *s)
{
    NV x = 0.0;
    if (TL_numeric_local && S_in_locale()) {
        NV y;
        Tarn_my_atof2(s, &x);
        Tarn_set_numeric_standard();
        Tarn_my_atof2(s, &y);
        Tarn_set_numeric_local();
        /* Of the two readings, the one larger in magnitude read more of the text. */
        if ((y < 0 && y < x) || (y > 0 && y > x))
            x = y;
    } else {
        Tarn_my_atof2(s, &x);
    }
    return x;
}
