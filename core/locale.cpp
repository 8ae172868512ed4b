// locale.cpp: locale state: start-up from the environment, the numeric locale and its decimal point,
// the collation locale with its transformed keys, and the case-folding table of the character-type locale.
#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include "tarn.h"

/* Each ASCII letter to the letter of the other case; every other byte to itself. */
#define S_FOLD_ASCII {                                                               \
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,                            \
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,                  \
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,                  \
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,                  \
    64, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,      \
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 91, 92, 93, 94, 95,       \
    96, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,                  \
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 123, 124, 125, 126, 127,             \
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,  \
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,  \
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,  \
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,  \
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,  \
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,  \
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,  \
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,  \
}
const U8 TL_fold[256] = S_FOLD_ASCII;

/* Each byte's other case under the character-type locale; until a locale is set, the standard one's. */
U8 TL_fold_locale[256] = S_FOLD_ASCII;

/* A name the system reported as "NAME=value.codeset\n" is cut down to the value. Names without "=" are
   left alone; anything else with "=" cannot be repaired. */
static char *S_stdize_locale(char *locs)
{
    char *const eq = strchr(locs, '=');
    if (!eq)
        return locs;
    char *const dot = strchr(eq, '.');
    char *const nl = dot ? strchr(dot, '\n') : nullptr;
    if (!nl || nl[1] != '\0') {
        SV *const msv = Tarn_newSVpvn_flags(locs, strlen(locs), SVs_TEMP);
        Safefree(locs);
        Tarn_croak("Can't fix broken locale name \"%s\"", SvPVX(msv));
    }
    /* The newline is not part of the name. */
    const STRLEN len = (STRLEN)(nl - eq - 1);
    memmove(locs, eq + 1, len);
    locs[len] = '\0';
    return locs;
}

static bool S_is_standard_name(const char *name)
{
    return strEQ(name, "C") || strEQ(name, "POSIX");
}

void Tarn_set_numeric_radix(void)
{
    const struct lconv *const lc = localeconv();
    if (lc && lc->decimal_point) {
        if (lc->decimal_point[0] == '.' && lc->decimal_point[1] == '\0') {
            if (TL_numeric_radix_sv)
                SvREFCNT_dec(TL_numeric_radix_sv);
            TL_numeric_radix_sv = nullptr;
        }
        else if (TL_numeric_radix_sv)
            Tarn_sv_setpv(TL_numeric_radix_sv, lc->decimal_point);
        else
            TL_numeric_radix_sv = Tarn_newSVpv(lc->decimal_point, 0);
    }
    else {
        if (TL_numeric_radix_sv)
            SvREFCNT_dec(TL_numeric_radix_sv);
        TL_numeric_radix_sv = nullptr;
    }
}

void Tarn_new_numeric(const char *newnum)
{
    if (!newnum) {
        Safefree(TL_numeric_name);
        TL_numeric_name = nullptr;
        TL_numeric_standard = true;
        TL_numeric_local = true;
        return;
    }
    if (!TL_numeric_name || strNE(TL_numeric_name, newnum)) {
        char *const name = S_stdize_locale(Tarn_savepv(newnum));
        Safefree(TL_numeric_name);
        TL_numeric_name = name;
        TL_numeric_standard = S_is_standard_name(newnum);
        TL_numeric_local = true;
        Tarn_set_numeric_radix();
    }
}

void Tarn_set_numeric_standard(void)
{
    if (!TL_numeric_standard) {
        setlocale(LC_NUMERIC, "C");
        TL_numeric_standard = true;
        TL_numeric_local = false;
        Tarn_set_numeric_radix();
    }
}

void Tarn_set_numeric_local(void)
{
    if (!TL_numeric_local) {
        setlocale(LC_NUMERIC, TL_numeric_name);
        TL_numeric_standard = false;
        TL_numeric_local = true;
        Tarn_set_numeric_radix();
    }
}

void Tarn_new_ctype(const char *newctype)
{
    TARN_UNUSED(newctype);
    for (int i = 0; i < 256; i++) {
        if (isupper(i))
            TL_fold_locale[i] = (U8)tolower(i);
        else if (islower(i))
            TL_fold_locale[i] = (U8)toupper(i);
        else
            TL_fold_locale[i] = (U8)i;
    }
}

void Tarn_new_collate(const char *newcoll)
{
    if (!newcoll) {
        if (TL_collation_name) {
            ++TL_collation_ix;
            Safefree(TL_collation_name);
            TL_collation_name = nullptr;
        }
        TL_collation_standard = true;
        TL_collxfrm_base = 0;
        TL_collxfrm_mult = 2;
        return;
    }
    if (!TL_collation_name || strNE(TL_collation_name, newcoll)) {
        ++TL_collation_ix;
        char *const name = S_stdize_locale(Tarn_savepv(newcoll));
        Safefree(TL_collation_name);
        TL_collation_name = name;
        TL_collation_standard = S_is_standard_name(newcoll);
        /* How long the keys of this locale are: a fixed part and a part per character, from the
           keys of "a" and "ab". */
        char xbuf[100];
        const size_t fa = strxfrm(xbuf, "a", sizeof xbuf);
        const size_t fb = strxfrm(xbuf, "ab", sizeof xbuf);
        const SSize_t mult = (SSize_t)(fb - fa);
        if (mult < 1)
            Tarn_croak("strxfrm() gets absurd");
        TL_collxfrm_base = fa > (size_t)mult ? fa - (size_t)mult : 0;
        TL_collxfrm_mult = (I32)mult;
    }
}

/* The key is the generation word, then the transformation of each NUL-separated piece of the source,
   then a NUL; the length returned counts only the transformed bytes. */
char *Tarn_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen)
{
    const STRLEN prefix = sizeof(TL_collation_ix);
    /* base + len * mult + prefix + 1, refused rather than wrapped */
    const STRLEN mult = (STRLEN)TL_collxfrm_mult;
    if (TL_collxfrm_base > (STRLEN)-1 - prefix - 1 || (mult && len > ((STRLEN)-1 - TL_collxfrm_base - prefix - 1) / mult))
        Tarn_croak_memory_wrap();
    STRLEN xAlloc = TL_collxfrm_base + mult * len + prefix + 1;
    char *xbuf;
    Newx(xbuf, xAlloc, char);
    memcpy(xbuf, &TL_collation_ix, prefix);
    STRLEN xout = prefix;
    char *piece = nullptr;      /* a NUL-terminated copy of a last piece that the source does not end */

    for (STRLEN xin = 0; xin < len;) {
        const char *src = s + xin;
        const char *const nul = (const char *)memchr(src, '\0', len - xin);
        const STRLEN plen = nul ? (STRLEN)(nul - src) : len - xin;
        if (!nul) {
            Newx(piece, plen + 1, char);
            memcpy(piece, src, plen);
            piece[plen] = '\0';
            src = piece;
        }
        size_t xused;
        for (;;) {
            xused = strxfrm(xbuf + xout, src, xAlloc - xout);
            if (xused >= (size_t)I32_MAX)
                goto bad;
            if (xused < xAlloc - xout)
                break;
            if (xAlloc > ((STRLEN)-1 - 1) / 2) {
                Safefree(piece);
                Safefree(xbuf);
                Tarn_croak_memory_wrap();
            }
            xAlloc = 2 * xAlloc + 1;
            Renew(xbuf, xAlloc, char);
        }
        xin += plen + 1;
        xout += xused;
    }
    Safefree(piece);
    xbuf[xout] = '\0';
    *xlen = xout - prefix;
    return xbuf;

bad:
    Safefree(piece);
    Safefree(xbuf);
    *xlen = 0;
    return nullptr;
}

/* Whether a locale name or codeset says UTF-8. */
static bool S_names_utf8(const char *s)
{
    return s && (strncasecmp(s, "UTF-8", 5) == 0 || strncasecmp(s, "UTF8", 4) == 0);
}

/* Start-up messages go to the error log, which at this point of construction is standard error. */
static void S_locale_warn(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *const msv = Tarn_newSVpvn_flags("", 0, SVs_TEMP);
    Tarn_sv_vcatpvf(msv, pat, &args);
    va_end(args);
    Tarn_write_to_stderr(SvPVX(msv), SvCUR(msv));
}

int Tarn_init_i18nl10n(int printwarn)
{
    int ok = 1;
    const char *const lc_all = getenv("LC_ALL");
    const char *const lang = getenv("LANG");
    bool setlocale_failure = false;
    char *curctype = nullptr, *curcoll = nullptr, *curnum = nullptr;

    if (!setlocale(LC_ALL, ""))
        setlocale_failure = true;
    else {
        const char *p;
        if (!(p = setlocale(LC_CTYPE, "")))
            setlocale_failure = true;
        else
            curctype = Tarn_savepv(p);
        if (!(p = setlocale(LC_COLLATE, "")))
            setlocale_failure = true;
        else
            curcoll = Tarn_savepv(p);
        if (!(p = setlocale(LC_NUMERIC, "")))
            setlocale_failure = true;
        else
            curnum = Tarn_savepv(p);
    }

    if (!setlocale_failure) {
        Tarn_new_ctype(curctype);
        Tarn_new_collate(curcoll);
        Tarn_new_numeric(curnum);
    }
    else {
        const char *const badlang = getenv("TARN_BADLANG");
        const bool locwarn = printwarn > 1 || (printwarn && (!badlang || atoi(badlang)));
        if (locwarn) {
            S_locale_warn("tarn: warning: Setting locale failed.\n");
            S_locale_warn("tarn: warning: Please check that your locale settings:\n");
            S_locale_warn("\tLC_ALL = %c%s%c,\n", lc_all ? '"' : '(', lc_all ? lc_all : "unset", lc_all ? '"' : ')');
            for (char **e = environ; e && *e; e++) {
                if (strnEQ(*e, "LC_", 3) && !strnEQ(*e, "LC_ALL=", 7)) {
                    const char *const eq = strchr(*e, '=');
                    if (eq)
                        S_locale_warn("\t%.*s = \"%s\",\n", (int)(eq - *e), *e, eq + 1);
                }
            }
            S_locale_warn("\tLANG = %c%s%c\n", lang ? '"' : '(', lang ? lang : "unset", lang ? '"' : ')');
            S_locale_warn("    are supported and installed on your system.\n");
        }
        if (setlocale(LC_ALL, "C")) {
            if (locwarn)
                S_locale_warn("tarn: warning: Falling back to the standard locale (\"C\").\n");
            ok = 0;
        }
        else {
            if (locwarn)
                S_locale_warn("tarn: warning: Failed to fall back to the standard locale (\"C\").\n");
            ok = -1;
        }
        Safefree(curctype);
        Safefree(curcoll);
        Safefree(curnum);
        const char *p;
        curctype = (p = setlocale(LC_CTYPE, nullptr)) ? Tarn_savepv(p) : nullptr;
        curcoll = (p = setlocale(LC_COLLATE, nullptr)) ? Tarn_savepv(p) : nullptr;
        curnum = (p = setlocale(LC_NUMERIC, nullptr)) ? Tarn_savepv(p) : nullptr;
    }

    /* Is the character-type locale a UTF-8 one? The codeset says so when the system reports one;
       otherwise the names do, each present one overriding the ones before. */
    {
        const char *const codeset = nl_langinfo(CODESET);
        bool utf8locale = false;
        if (codeset && *codeset)
            utf8locale = S_names_utf8(codeset);
        else {
            if (lang)
                utf8locale = S_names_utf8(lang);
            if (curctype)
                utf8locale = S_names_utf8(curctype);
            if (lc_all)
                utf8locale = S_names_utf8(lc_all);
        }
        if (utf8locale)
            TL_utf8locale = true;
    }

    {
        const char *p = getenv("TARN_UNICODE");
        TL_unicode = p ? Tarn_parse_unicode_opts(&p) : 0;
        if (TL_unicode & 0x100 /* check the position cache */)
            TL_utf8cache = -1;
    }

    Safefree(curctype);
    Safefree(curcoll);
    Safefree(curnum);
    return ok;
}
