// vutil.cpp: version objects: the strict and lax version parser, conversion of any value to a version,
// the decimal, dotted and original printed forms, and the comparison of two versions.
#include "tarn.h"

#include <cfloat>

/* The largest value one component can hold. */
#define VERSION_MAX 0x7FFFFFFF

/* The end of a version's text: end of string, white space, ";" or "}". */
#define VERSION_TERMINATOR(c) (!(c) || isSPACE(c) || (c) == ';' || (c) == '}')

// This returns from the enclosing function, so it works only where s and errstr are in scope.
// Failure is signalled by handing back the unmoved start pointer, and the message is dropped when
// the caller passed no errstr.
#define BADVERSION(msg)      \
    do {                     \
        if (errstr)          \
            *errstr = (msg); \
        return s;            \
    } while (0)

// Checks the text without building anything and returns the position after the version and any
// white space behind it. The out parameters are written only at the end of a successful scan, so
// after a failure the caller's values are unchanged. sqv is also an input: true on entry forces
// the dotted reading of text that begins with a digit.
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

    // Reached in three ways: from a leading "v" and digit, from a caller that forces qv, and from
    // the decimal branch when it meets a second point. In each case d stands at the start of the
    // first component.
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
            // In lax mode a first component with no point is enough, so "v5" is accepted with
            // saw_decimal at 0.
            goto version_prescan_finish;
        }
        {
            // Counts the components after the first. Strict mode needs two of them, so "v1.2.3"
            // passes and "v1.2" fails.
            int parts = 0;
            while (isDIGIT(*d)) {
                int digits = 0;
                parts++;
                while (isDIGIT(*d)) {
                    d++;
                    // The short circuit means digits are counted only in strict mode; lax
                    // components may be of any length.
                    if (strict && ++digits > 3)
                        BADVERSION("Invalid version format (maximum 3 digits between decimals)");
                }
                if (*d == '_') {
                    if (strict)
                        BADVERSION("Invalid version format (no underscores)");
                    if (alpha)
                        BADVERSION("Invalid version format (multiple underscores)");
                    d++;
                    // From here on another underscore or a point is an error, so an underscore can
                    // only stand before the last component, as in "v1.2_3".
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
            // Nothing was consumed, so the text is empty or starts with a terminator. With digits
            // read, a bare integer such as "5" is complete in both modes.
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
                // For "1.2.3" the rescan adds two points to the one already counted, giving 3. A
                // final count of 1 together with qv therefore means a single-point text that was
                // read as dotted from the start, which Tarn_scan_version relies on when it decides
                // whether to prefix "v".
                qv = true;
                goto dotted_decimal_version;
            }
            if (*d == '_') {
                if (strict)
                    BADVERSION("Invalid version format (no underscores)");
                if (alpha)
                    BADVERSION("Invalid version format (multiple underscores)");
                // A decimal underscore must sit between digits, so "1.2_" fails here. The check
                // also guarantees that d is on a digit after the skip, so the loop goes on.
                if (!isDIGIT(d[1]))
                    BADVERSION("Invalid version format (misplaced underscore)");
                d++;
                alpha = true;
            }
        }
    }

version_prescan_finish:
    // Both forms end here. After white space only a digit, the end of the string, ";" or "}" may
    // follow, so "1.2abc" is refused as a whole instead of being cut to "1.2".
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

static SV *S_fetch(HV *hv, const char *key)
{
    SV **const svp = hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

static bool S_exists(HV *hv, const char *key)
{
    return hv_exists(hv, key, (I32)strlen(key));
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
    // The first digit weighs 100, so "5" gives 500, "05" gives 50 and "2_3" gives 230. The weight
    // reaches 0 after three digits, which is why the caller passes fractions in groups of at most
    // three.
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
            // When the group ends just before an underscore, as "123" does in "1.123_4", this
            // steps one past end. The loop must therefore test s < end and not s != end.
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

// Fills rv with a version object parsed from s and returns the position where reading stopped. rv
// is turned into an object before the text is read, so s must not point into rv's own string
// buffer.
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
    // The word "undef" fails the prescan but is let through; it becomes version 0 further down.
    // Other malformed text croaks here, so the code below can rely on the layout that the prescan
    // accepted.
    if (errstr && strNE(s, "undef"))
        Tarn_croak("%s", errstr);

    const char *const start = s;
    if (*s == 'v')
        s++;
    const char *pos = s;

    // The flags are tested by the presence of their key, not by its value, so a key is stored only
    // when the flag is true.
    if (qv)
        S_store(hv, "qv", Tarn_newSViv(1));
    if (alpha)
        S_store(hv, "alpha", Tarn_newSViv(1));
    if (!qv && width < 3)
        S_store(hv, "width", Tarn_newSViv(width));

    while (isDIGIT(*pos))
        pos++;
    // Past the prescan, only "undef" has a letter here. It skips the loop, which leaves s equal to
    // start.
    if (!isALPHA(*pos)) {
        for (;;) {
            // Only the part after the point of a one-point version is weighted. "1.5" becomes 1,
            // 500, while "v1.5" reads the same digits as 1, 5. The test s > start keeps the
            // integer part out.
            const bool fraction = !qv && s > start && saw_decimal == 1;
            Tarn_av_push(av, Tarn_newSViv(S_read_component(s, pos, fraction, &vinf)));
            if (vinf) {
                // Moving to the end found by the prescan drops the components after the overflow,
                // so the caller does not see them as trailing data.
                s = last;
                break;
            }
            if (*pos == '.') {
                s = ++pos;
            } else if ((*pos == '_' || *pos == ',') && isDIGIT(pos[1])) {
                s = ++pos;
            } else if (isDIGIT(*pos)) {
                // No separator stands between the groups of a long fraction: in "1.002003" the
                // group "002" ends directly at the next digit, and the result is 1, 2, 3.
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
                // Underscores inside a group are taken in but not counted, so "2_3" is one group.
                // After three digits the loop stops before an underscore, and the separator branch
                // above then skips it, so "1.002_003" gives 1, 2, 3.
                while ((isDIGIT(*pos) || *pos == '_') && digits < 3) {
                    if (*pos != '_')
                        digits++;
                    pos++;
                }
            }
        }
    }
    if (qv) {
        // Tarn_av_len gives the last index, so this pads to three components: "v1.2" becomes 1, 2,
        // 0.
        while (Tarn_av_len(av) < 2)
            Tarn_av_push(av, Tarn_newSViv(0));
    }

    SV *orig;
    if (vinf) {
        orig = Tarn_newSVpvn("v.Inf", 5);
        S_store(hv, "vinf", Tarn_newSViv(1));
    } else if (s > start) {
        orig = Tarn_newSVpvn(start, (STRLEN)(s - start));
        // Only a caller that forced qv gets here with a single point, as for "1.2". Without the
        // added "v" the stored text would read back as a decimal version.
        if (qv && saw_decimal == 1 && *start != 'v')
            Tarn_sv_insert_flags(orig, 0, 0, "v", 1, 0);
    } else {
        orig = Tarn_newSVpvn("0", 1);
        Tarn_av_push(av, Tarn_newSViv(0));
    }
    S_store(hv, "original", orig);
    // The array is still a temporary with its own pending release, so the reference must add a
    // count of its own.
    S_store(hv, "version", Tarn_newRV((SV *)av));

    if (strEQ(s, "undef"))
        s += 5;
    return s;
}

// Returns a new value that the caller owns and leaves ver as it is. A version object is copied
// component by component, so the two share no array; anything else is copied first and then parsed
// in place by Tarn_upg_version.
SV *Tarn_new_version(SV *ver)
{
    SV *const rv = Tarn_newSV(0);
    /* Only an object can be a version already; a plain string naming the class is parsed as text. */
    if (SvROK(ver) && SvOBJECT(SvRV(ver)) && Tarn_sv_derived_from(ver, "version")) {
        /* A derived-class object that is not a well-formed version has nothing to copy from. */
        if (!Tarn_vverify(ver)) {
            SvREFCNT_dec(rv);
            Tarn_croak("Invalid version object");
        }
        HV *const hv = S_new_version_hv(rv);
        HV *const old = (HV *)SvRV(ver);
        if (S_exists(old, "qv"))
            S_store(hv, "qv", Tarn_newSViv(1));
        if (S_exists(old, "alpha"))
            S_store(hv, "alpha", Tarn_newSViv(1));
        SV *sv = S_fetch(old, "width");
        if (sv)
            S_store(hv, "width", Tarn_newSViv(SvIV(sv)));
        sv = S_fetch(old, "original");
        if (sv)
            S_store(hv, "original", Tarn_newSVsv(sv));
        // The check by Tarn_vverify above guarantees that this key holds an array reference, so
        // the fetch needs no null test.
        AV *const sav = (AV *)SvRV(S_fetch(old, "version"));
        AV *const av = (AV *)Tarn_newSV_type(SVt_PVAV);
        // Unlike in Tarn_scan_version, this array was not made a temporary, so the reference takes
        // over its only count.
        S_store(hv, "version", Tarn_newRV_noinc((SV *)av));
        const I32 top = Tarn_av_len(sav);
        for (I32 key = 0; key <= top; key++) {
            SV **const svp = Tarn_av_fetch(sav, key, 0);
            Tarn_av_push(av, Tarn_newSViv(svp ? SvIV(*svp) : 0));
        }
        return rv;
    }

    /* The parse may croak: until it returns, the new value is a temporary. */
    sv_2mortal(rv);
    const MAGIC *const mg = SvMAGICAL(ver) ? Tarn_mg_find(ver, TARN_MAGIC_vstring) : nullptr;
    if (mg) {
        Tarn_sv_setpvn(rv, mg->mg_ptr, (STRLEN)mg->mg_len);
        // Tarn_upg_version is called with qv false below, so a v-string with one point, such as
        // "1.2", would be read as a decimal without this prefix.
        if (mg->mg_len > 0 && isDIGIT(*mg->mg_ptr))
            Tarn_sv_insert_flags(rv, 0, 0, "v", 1, 0);
    } else {
        Tarn_sv_setsv_flags(rv, ver, SVarg_GET_MAGIC);
    }
    Tarn_upg_version(rv, false);
    // The extra count outlives the release of the temporary and goes to the caller.
    return SvREFCNT_inc(rv);
}

// Converts ver in place and returns the same pointer, with no new count. The text comes from the
// number, from the v-string magic or from the ordinary string value, in that order.
SV *Tarn_upg_version(SV *ver, bool qv)
{
    SV *text;
    const MAGIC *mg;
    // A number that also carries a string of exactly three bytes is left to the branches below, so
    // a string "1.0" keeps its final zero instead of being reformatted to "1".
    if (SvNOK(ver) && !(SvPOK(ver) && SvCUR(ver) == 3)) {
        /* Room for every finite value with nine decimals, so that a huge number parses (and
           overflows) as a version instead of failing to format. */
        char tbuf[DBL_MAX_10_EXP + 16];
        const bool was_standard = TL_numeric_standard;
        // The parser knows only "." as the decimal point, so the number must be formatted under
        // the standard numeric locale. The earlier state is put back right after.
        Tarn_set_numeric_standard();
        int len = Tarn_my_snprintf(tbuf, sizeof tbuf, "%.9f", (double)SvNVX(ver));
        if (!was_standard)
            Tarn_set_numeric_local();
        // Zeros go first and the point second: "1.500000000" becomes "1.5" and "10.000000000"
        // becomes "10". The point stops the loop before it can reach zeros of the integer part.
        while (len > 0 && tbuf[len - 1] == '0')
            len--;
        if (len > 0 && tbuf[len - 1] == '.')
            len--;
        text = Tarn_newSVpvn(tbuf, (STRLEN)len);
    } else if (SvMAGICAL(ver) && (mg = Tarn_mg_find(ver, TARN_MAGIC_vstring))) {
        text = Tarn_newSVpvn(mg->mg_ptr, (STRLEN)mg->mg_len);
        qv = true;
    } else {
        STRLEN len;
        const char *const pv = SvPV(ver, len);
        text = Tarn_newSVpvn(pv, len);
    }
    /* The parse rewrites the value itself and may croak: the text is a temporary copy. */
    sv_2mortal(text);
    const char *const version = SvPVX(text);
    const char *const rest = Tarn_scan_version(version, ver, qv);
    // The rest begins right after the last component read, so "1.2;" gives version 1.2 and a
    // warning that quotes ";".
    if (*rest && ckWARN(WARN_MISC))
        Tarn_warner(packWARN(WARN_MISC), "Version string '%s' contains invalid data; ignoring: '%s'", version,
                    rest);
    return ver;
}

/* The hash of a version object given as the object or a reference to it; null when it is not one. */
static HV *S_version_hv(SV *vs)
{
    if (SvROK(vs))
        vs = SvRV(vs);
    if (SvTYPE(vs) != SVt_PVHV)
        return nullptr;
    // The printing and comparing functions depend on this shape: a "version" key that holds a
    // reference to an array. The class name is not looked at here.
    SV *const sv = S_fetch((HV *)vs, "version");
    if (!sv || !SvROK(sv) || SvTYPE(SvRV(sv)) != SVt_PVAV)
        return nullptr;
    return (HV *)vs;
}

bool Tarn_vverify(SV *vs)
{
    return S_version_hv(vs) != nullptr;
}

// Croaks instead of returning null, so its callers can pass the result straight to S_components,
// which makes no checks.
static HV *S_checked_version_hv(SV *vs)
{
    HV *const hv = S_version_hv(vs);
    if (!hv)
        Tarn_croak("Invalid version object");
    return hv;
}

static AV *S_components(HV *hv)
{
    return (AV *)SvRV(S_fetch(hv, "version"));
}

static IV S_component(AV *av, I32 i)
{
    SV **const svp = Tarn_av_fetch(av, i, 0);
    // A slot with no value counts as 0.
    return svp ? SvIV(*svp) : 0;
}

// Builds the decimal form with three digits for each component after the first: 1, 2, 3 gives
// "1.002003", or "1.002_003" with the alpha flag. A lone 1 gives "1.000" and an empty array gives
// "0".
SV *Tarn_vnumify(SV *vs)
{
    HV *const hv = S_checked_version_hv(vs);
    const bool alpha = S_exists(hv, "alpha");
    SV *const wsv = S_fetch(hv, "width");
    const int width = wsv ? (int)SvIV(wsv) : 3;
    AV *const av = S_components(hv);
    const I32 len = Tarn_av_len(av);
    if (len < 0)
        return Tarn_newSVpvn("0", 1);

    IV digit = S_component(av, 0);
    SV *const sv = Tarn_newSVpvf("%ld.", (long)(digit < 0 ? -digit : digit));
    // The last component is left out of this loop because the alpha underscore has to go in front
    // of it.
    for (I32 i = 1; i < len; i++) {
        digit = S_component(av, i);
        if (width < 3) {
            // A narrower width splits each middle component: 123 prints as "12_3" for width 2 and
            // as "1_23" for width 1.
            const IV denom = width == 2 ? 10 : 100;
            const IV mag = digit < 0 ? -digit : digit;
            Tarn_sv_catpvf(sv, "%0*ld_%ld", width, (long)(mag / denom), (long)(mag % denom));
        } else {
            Tarn_sv_catpvf(sv, "%0*ld", width, (long)digit);
        }
    }
    if (len > 0) {
        digit = S_component(av, len);
        if (alpha && width == 3)
            Tarn_sv_catpvn(sv, "_", 1);
        Tarn_sv_catpvf(sv, "%0*ld", width, (long)digit);
    } else {
        Tarn_sv_catpvn(sv, "000", 3);
    }
    return sv;
}

// Builds the dotted form with at least three components: 1, 2 gives "v1.2.0". A version read from
// "1.5" holds 1, 500 and so prints as "v1.500.0".
SV *Tarn_vnormal(SV *vs)
{
    HV *const hv = S_checked_version_hv(vs);
    const bool alpha = S_exists(hv, "alpha");
    AV *const av = S_components(hv);
    const I32 len = Tarn_av_len(av);
    if (len < 0)
        return Tarn_newSVpvn("", 0);

    SV *const sv = Tarn_newSVpvf("v%ld", (long)S_component(av, 0));
    for (I32 i = 1; i < len; i++)
        Tarn_sv_catpvf(sv, ".%ld", (long)S_component(av, i));
    if (len > 0)
        Tarn_sv_catpvf(sv, alpha ? "_%ld" : ".%ld", (long)S_component(av, len));
    // len is the last index, so a single component gets ".0" twice and two components get it once.
    for (I32 n = len; n < 2; n++)
        Tarn_sv_catpvn(sv, ".0", 2);
    return sv;
}

SV *Tarn_vstringify(SV *vs)
{
    HV *const hv = S_checked_version_hv(vs);
    SV *const orig = S_fetch(hv, "original");
    // The text as it was written wins over a rebuilt form. If the entry is not a string, the
    // result is the shared undef value and not a new one.
    if (orig)
        return SvPOK(orig) ? Tarn_newSVsv(orig) : &TL_sv_undef;
    return S_exists(hv, "qv") ? Tarn_vnormal(vs) : Tarn_vnumify(vs);
}

// Returns -1, 0 or 1 and croaks if either side is not a version object. Components are compared as
// integers, so decimal and dotted versions can be mixed: "1.5" is above "v1.5" because 500 is
// greater than 5.
int Tarn_vcmp(SV *lhv, SV *rhv)
{
    HV *const lh = S_checked_version_hv(lhv);
    HV *const rh = S_checked_version_hv(rhv);
    AV *const lav = S_components(lh);
    AV *const rav = S_components(rh);
    const bool lalpha = S_exists(lh, "alpha");
    const bool ralpha = S_exists(rh, "alpha");
    const I32 l = Tarn_av_len(lav);
    const I32 r = Tarn_av_len(rav);
    // The last index that both arrays have. It is -1 when one is empty, and then the first loop
    // does not run.
    const I32 m = l < r ? l : r;
    int retval = 0;
    IV left = 0, right = 0;
    I32 i = 0;

    while (i <= m && retval == 0) {
        left = S_component(lav, i);
        right = S_component(rav, i);
        if (left < right)
            retval = -1;
        else if (left > right)
            retval = 1;
        // When all shared components are equal, i ends at m + 1, the first extra component, where
        // the loops below carry on.
        i++;
    }
    /* Equal components: a development release sorts before the release it leads to. */
    if (retval == 0 && l == r && left == right && lalpha != ralpha)
        retval = lalpha ? -1 : 1;
    /* Extra components count only when one of them is not zero: v1.2.0 equals v1.2. */
    if (retval == 0 && l != r) {
        // "1.5" holds 1, 500 and "v1.500.1" holds 1, 500, 1; the extra 1 makes the first one
        // lower. Against "v1.500", padded to 1, 500, 0, the result stays 0.
        if (l < r) {
            for (; i <= r && retval == 0; i++)
                if (S_component(rav, i) != 0)
                    retval = -1;
        } else {
            for (; i <= l && retval == 0; i++)
                if (S_component(lav, i) != 0)
                    retval = 1;
        }
    }
    return retval;
}
