// vutil.cpp: version objects: the strict and lax version parser.
#include "tarn.h"

#include <cfloat>

/* The largest value one component can hold. */
#define VERSION_MAX 0x7FFFFFFF

/* The end of a version's text: end of string, white space, ";" or "}". */
#define VERSION_TERMINATOR(c) (!(c) || isSPACE(c) || (c) == ';' || (c) == '}')

#define BADVERSION(msg)      \
    do {                     \
        if (errstr)          \
            *errstr = (msg); \
        return s;            \
    } while (0)

const char *Tarn_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv, int *ssaw_decimal,
                                 int *swidth, bool *salpha)
{
    bool qv = sqv ? *sqv : false;
    int saw_decimal = 0;
    bool alpha = false;
    const char *d = s;

    if (qv && isDIGIT(*d))
        goto dotted_decimal_version;

    if (*d == 'v') {
        d++;
        if (!isDIGIT(*d))
            BADVERSION("Invalid version format (dotted-decimal versions require at least three parts)");
        qv = true;

    dotted_decimal_version:
        if (strict && d[0] == '0' && isDIGIT(d[1]))
            BADVERSION("Invalid version format (no leading zeros)");
        while (isDIGIT(*d))
            d++;
        if (*d == '.') {
            saw_decimal++;
            d++;
        } else if (strict) {
            BADVERSION("Invalid version format (dotted-decimal versions require at least three parts)");
        } else {
            goto version_prescan_finish;
        }
        {
            int parts = 0;
            while (isDIGIT(*d)) {
                int digits = 0;
                parts++;
                while (isDIGIT(*d)) {
                    d++;
                    if (strict && ++digits > 3)
                        BADVERSION("Invalid version format (maximum 3 digits between decimals)");
                }
                if (*d == '_') {
                    if (strict)
                        BADVERSION("Invalid version format (no underscores)");
                    if (alpha)
                        BADVERSION("Invalid version format (multiple underscores)");
                    d++;
                    alpha = true;
                } else if (*d == '.') {
                    if (alpha)
                        BADVERSION("Invalid version format (underscores before decimal)");
                    saw_decimal++;
                    d++;
                } else {
                    break;
                }
            }
            if (strict && parts < 2)
                BADVERSION("Invalid version format (dotted-decimal versions require at least three parts)");
        }
    } else {
        if (strict) {
            if (*d == '.')
                BADVERSION("Invalid version format (0 before decimal required)");
            if (d[0] == '0' && isDIGIT(d[1]))
                BADVERSION("Invalid version format (no leading zeros)");
        }
        while (isDIGIT(*d))
            d++;
        if (*d == '.') {
            saw_decimal++;
            d++;
        } else if (VERSION_TERMINATOR(*d)) {
            if (d == s)
                BADVERSION("Invalid version format (version required)");
            goto version_prescan_finish;
        } else if (d == s) {
            BADVERSION("Invalid version format (non-numeric data)");
        } else if (*d == '_') {
            if (strict)
                BADVERSION("Invalid version format (no underscores)");
            if (isDIGIT(d[1]))
                BADVERSION("Invalid version format (alpha without decimal)");
            BADVERSION("Invalid version format (misplaced underscore)");
        } else {
            BADVERSION("Invalid version format (non-numeric data)");
        }

        /* the fraction after the decimal point */
        if (!isDIGIT(*d) && (strict || !VERSION_TERMINATOR(*d)))
            BADVERSION("Invalid version format (fractional part required)");
        while (isDIGIT(*d)) {
            d++;
            if (*d == '.' && isDIGIT(d[-1])) {
                if (alpha)
                    BADVERSION("Invalid version format (underscores before decimal)");
                if (strict)
                    BADVERSION("Invalid version format (dotted-decimal versions must begin with 'v')");
                /* A second decimal point makes the whole text dotted-decimal; the first point stays
                   counted, so that the parse does not take it for a one-point decimal version. */
                d = s;
                qv = true;
                goto dotted_decimal_version;
            }
            if (*d == '_') {
                if (strict)
                    BADVERSION("Invalid version format (no underscores)");
                if (alpha)
                    BADVERSION("Invalid version format (multiple underscores)");
                if (!isDIGIT(d[1]))
                    BADVERSION("Invalid version format (misplaced underscore)");
                d++;
                alpha = true;
            }
        }
    }

version_prescan_finish:
    while (isSPACE(*d))
        d++;
    if (!isDIGIT(*d) && !(!*d || *d == ';' || *d == '}'))
        BADVERSION("Invalid version format (non-numeric data)");
    if (sqv)
        *sqv = qv;
    if (swidth)
        *swidth = 3;
    if (ssaw_decimal)
        *ssaw_decimal = saw_decimal;
    if (salpha)
        *salpha = alpha;
    return d;
}

#undef BADVERSION

static void S_store(HV *hv, const char *key, SV *val)
{
    (void)hv_store(hv, key, (I32)strlen(key), val, 0);
}

/* Makes the reference point to a new empty hash with shared keys, blessed into "version". */
static HV *S_new_version_hv(SV *rv)
{
    SV *const hv = Tarn_newSVrv(rv, "version");
    Tarn_sv_upgrade(hv, SVt_PVHV);
    HvSHAREKEYS_on(hv);
    return (HV *)hv;
}

/* Reads the digits from s to end as one component: as a fraction of a decimal version (weights 100,
   10, 1, an underscore after a digit skipped) or as an integer. An overflowing component warns and
   gives VERSION_MAX, with *vinf set. The sum is kept in 64 bits so that no step can wrap. */
static I32 S_read_component(const char *s, const char *end, bool fraction, bool *vinf)
{
    IV rev = 0;
    if (fraction) {
        IV mult = 100;
        while (s < end) {
            rev += (IV)(*s - '0') * mult;
            mult /= 10;
            if (rev > VERSION_MAX) {
                if (ckWARN(WARN_OVERFLOW))
                    Tarn_warner(packWARN(WARN_OVERFLOW), "Integer overflow in version %d", VERSION_MAX);
                *vinf = true;
                return VERSION_MAX;
            }
            s++;
            if (*s == '_')
                s++;
        }
    } else {
        for (; s < end; s++) {
            rev = rev * 10 + (*s - '0');
            if (rev > VERSION_MAX) {
                if (ckWARN(WARN_OVERFLOW))
                    Tarn_warner(packWARN(WARN_OVERFLOW), "Integer overflow in version");
                *vinf = true;
                return VERSION_MAX;
            }
        }
    }
    return (I32)rev;
}

const char *Tarn_scan_version(const char *s, SV *rv, bool qv)
{
    const char *errstr = nullptr;
    int saw_decimal = 0;
    int width = 3;
    bool alpha = false;
    bool vinf = false;

    HV *const hv = S_new_version_hv(rv);
    AV *const av = (AV *)Tarn_newSV_type(SVt_PVAV);
    /* Until it is stored, the array belongs to this function: a croak below must not leak it. */
    sv_2mortal((SV *)av);

    while (isSPACE(*s))
        s++;
    const char *const last = Tarn_prescan_version(s, false, &errstr, &qv, &saw_decimal, &width, &alpha);
    if (errstr && strNE(s, "undef"))
        Tarn_croak("%s", errstr);

    const char *const start = s;
    if (*s == 'v')
        s++;
    const char *pos = s;

    if (qv)
        S_store(hv, "qv", Tarn_newSViv(1));
    if (alpha)
        S_store(hv, "alpha", Tarn_newSViv(1));
    if (!qv && width < 3)
        S_store(hv, "width", Tarn_newSViv(width));

    while (isDIGIT(*pos))
        pos++;
    if (!isALPHA(*pos)) {
        for (;;) {
            const bool fraction = !qv && s > start && saw_decimal == 1;
            Tarn_av_push(av, Tarn_newSViv(S_read_component(s, pos, fraction, &vinf)));
            if (vinf) {
                s = last;
                break;
            }
            if (*pos == '.') {
                s = ++pos;
            } else if ((*pos == '_' || *pos == ',') && isDIGIT(pos[1])) {
                s = ++pos;
            } else if (isDIGIT(*pos)) {
                s = pos;
            } else {
                s = pos;
                break;
            }
            if (qv) {
                while (isDIGIT(*pos))
                    pos++;
            } else {
                int digits = 0;
                while ((isDIGIT(*pos) || *pos == '_') && digits < 3) {
                    if (*pos != '_')
                        digits++;
                    pos++;
                }
            }
        }
    }
    if (qv) {
        while (Tarn_av_len(av) < 2)
            Tarn_av_push(av, Tarn_newSViv(0));
    }

    SV *orig;
    if (vinf) {
        orig = Tarn_newSVpvn("v.Inf", 5);
        S_store(hv, "vinf", Tarn_newSViv(1));
    } else if (s > start) {
        orig = Tarn_newSVpvn(start, (STRLEN)(s - start));
        if (qv && saw_decimal == 1 && *start != 'v')
            Tarn_sv_insert_flags(orig, 0, 0, "v", 1, 0);
    } else {
        orig = Tarn_newSVpvn("0", 1);
        Tarn_av_push(av, Tarn_newSViv(0));
    }
    S_store(hv, "original", orig);
    S_store(hv, "version", Tarn_newRV((SV *)av));

    if (strEQ(s, "undef"))
        s += 5;
    return s;
}
