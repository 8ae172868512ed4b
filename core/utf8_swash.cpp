// utf8_swash.cpp: character classes, case mapping and caseless comparison beyond the Latin-1 rules, answered
// from the property tables (swashes) that the script library's loader builds, one block of code points at a time.
#include "tarn.h"
#include "op_build.h"
#include "scriptlib.h"

extern "C" {

/* ---- Creating a swash. ---- */

/* Sets the compiling statement's hints from TL_hints again: the loader ran code that may have changed them. */
static void S_restore_compiling_hints(void)
{
    if (TL_curcop == &TL_compiling)
        TL_compiling.cop_hints = TL_hints;
}

SV *Tarn_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none)
{
    const STRLEN pkglen = strlen(pkg);
    HV *const stash = Tarn_gv_stashpvn(pkg, (U32)pkglen, 0);
    Tarn_push_stackinfo(TARNSI_MAGIC);
    ENTER;
    SAVEHINTS();
    Tarn_save_matchkit_context();
    if (!stash || !Tarn_gv_fetchmeth(stash, SCRIPTLIB_SWASHNEW, sizeof SCRIPTLIB_SWASHNEW - 1, -1)) {
        /* Loading the package must not leave its own error value behind when it succeeds. */
        ENTER;
        SV *const errsv_save = Tarn_sv_2mortal(Tarn_newSVsv(ERRSV));
        SAVEBOOL(TL_tainted);
        TL_tainted = false;
        Tarn_load_module(TARN_LOADMOD_NOIMPORT, Tarn_newSVpvn(pkg, pkglen), nullptr, nullptr);
        if (!SvTRUE(ERRSV))
            Tarn_sv_setsv_flags(ERRSV, errsv_save, 0);
        LEAVE;
    }
    SV **sp = TL_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, 5);
    *++sp = Tarn_newSVpvn_flags(pkg, pkglen, SVs_TEMP);
    *++sp = Tarn_newSVpvn_flags(name, strlen(name), SVs_TEMP);
    *++sp = listsv;
    *++sp = Tarn_sv_2mortal(Tarn_newSViv(minbits));
    *++sp = Tarn_sv_2mortal(Tarn_newSViv(none));
    TL_stack_sp = sp;
    SV *const errsv_save = Tarn_sv_2mortal(Tarn_newSVsv(ERRSV));
    SV *retval = &TL_sv_undef;
    if (Tarn_call_method(SCRIPTLIB_SWASHNEW, G_SCALAR))
        retval = Tarn_newSVsv(*TL_stack_sp--);
    if (!SvTRUE(ERRSV))
        Tarn_sv_setsv_flags(ERRSV, errsv_save, 0);
    LEAVE;
    Tarn_pop_stackinfo();
    S_restore_compiling_hints();
    if (!SvROK(retval) || SvTYPE(SvRV(retval)) != SVt_PVHV) {
        if (retval != &TL_sv_undef)
            (void)Tarn_sv_2mortal(retval);
        /* the loader's answer for a property of the script whose definition includes itself */
        if (SvROK(retval) && SvTYPE(SvRV(retval)) < SVt_PVAV && SvPOK(SvRV(retval)))
            Tarn_croak("User-defined property \"%-p\" includes itself", SvRV(retval));
        if (SvPOK(retval))
            Tarn_croak("Can't find Unicode property definition \"%-p\"", retval);
        Tarn_croak("SWASHNEW didn't return an HV ref");
    }
    return retval;
}

/* ---- Building a swatch: the entries of one block of code points. ---- */

/* An entry of a value swatch, most significant byte first. */
static void S_swatch_put(U8 *s, UV offset, UV val, STRLEN octets)
{
    U8 *const d = s + offset * octets;
    for (STRLEN i = 0; i < octets; i++)
        d[i] = (U8)(val >> (8 * (octets - 1 - i)));
}

static UV S_swatch_entry(const U8 *s, UV offset, STRLEN bits)
{
    if (bits == 1)
        return (s[offset >> 3] >> (offset & 7)) & 1;
    const STRLEN octets = bits >> 3;
    const U8 *const e = s + offset * octets;
    UV val = 0;
    for (STRLEN i = 0; i < octets; i++)
        val = (val << 8) | e[i];
    return val;
}

static SV *S_swash_key(HV *hv, const char *key)
{
    SV **const svp = hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

/* The next number of a list line: a hexadecimal number at l (no prefix, no warnings); *found tells whether
   there was one. */
static UV S_list_number(const U8 **lp, const U8 *lend, bool *found)
{
    STRLEN numlen = (STRLEN)(lend - *lp);
    I32 flags = SCANf_NO_PREFIX | SCANf_QUIET_DIGITS;
    NV ignored;
    const UV n = numlen ? Tarn_grok_hex((const char *)*lp, &numlen, &flags, &ignored) : 0;
    *found = numlen != 0;
    *lp += numlen;
    return n;
}

static bool S_list_blank(const U8 *l, const U8 *lend)
{
    return l < lend && (*l == ' ' || *l == '\t');
}

/* The swatch of the block [start, start + span) of a swash: a new mortal string. */
static SV *S_swash_get(SV *swash, UV start, UV span)
{
    HV *const hv = (HV *)SvRV(swash);
    SV *const typesv = S_swash_key(hv, SCRIPTLIB_SWASH_TYPE);
    SV *const bitssv = S_swash_key(hv, SCRIPTLIB_SWASH_BITS);
    SV *const nonesv = S_swash_key(hv, SCRIPTLIB_SWASH_NONE);
    SV *const listsv = S_swash_key(hv, SCRIPTLIB_SWASH_LIST);
    SV *const extrassv = S_swash_key(hv, SCRIPTLIB_SWASH_EXTRAS);
    const char *const typestr = typesv ? SvPV_nolen(typesv) : "";
    const bool typeto = typestr[0] == 'T' && typestr[1] == 'o';
    const STRLEN bits = bitssv ? (STRLEN)SvUV(bitssv) : 0;
    const UV none = nonesv ? SvUV(nonesv) : 0;
    if (bits != 1 && bits != 8 && bits != 16 && bits != 32)
        Tarn_croak("panic: swash_get doesn't expect bits %lu", (unsigned long)bits);
    const STRLEN octets = bits >> 3;

    const STRLEN scur = octets ? (STRLEN)span * octets : (STRLEN)(span + 7) / 8;
    SV *const swatch = Tarn_sv_2mortal(Tarn_newSV(scur));
    SvPOK_on(swatch);
    U8 *const s = (U8 *)SvPVX(swatch);
    if (octets && none) {
        for (UV i = 0; i < span; i++)
            S_swatch_put(s, i, none, octets);
    }
    else
        memset(s, 0, scur);
    SvCUR_set(swatch, scur);
    s[scur] = '\0';

    STRLEN lcur = 0;
    const U8 *l = listsv ? (const U8 *)SvPV(listsv, lcur) : (const U8 *)"";
    const U8 *const lend = l + lcur;
    while (l < lend) {
        const U8 *const nl = (const U8 *)memchr(l, '\n', (size_t)(lend - l));
        const U8 *const eol = nl ? nl : lend;
        const U8 *const next = nl ? nl + 1 : lend;
        bool found;
        const UV min = S_list_number(&l, lend, &found);
        if (!found) {
            l = next;
            continue;
        }
        UV max = min, val = 0;
        bool have_val = false;
        if (S_list_blank(l, lend)) {
            ++l;
            max = S_list_number(&l, lend, &found);
            if (!found)
                max = min;
            if (octets && S_list_blank(l, lend)) {
                ++l;
                /* a transliteration's code points without replacement take the value after none */
                if (eol - l == 4 && memcmp(l, "XXXX", 4) == 0) {
                    val = none + 1;
                    l = eol;
                }
                else
                    val = S_list_number(&l, lend, &found);
                have_val = true;
            }
        }
        if (octets && !have_val && typeto)
            Tarn_croak("%s: illegal mapping '%.*s'", typestr, (int)(eol - l), (const char *)l);
        l = next;
        if (max < start)
            continue;
        /* the lines need not be in order (a class lists its members as they are written), so a line past
           the block ends only that line */
        if (min >= start && min - start >= span)
            continue;
        UV key = min < start ? start : min;
        if (octets) {
            if (min < start && (!none || val < none))
                val += start - min;
            for (; key <= max; key++) {
                if (key - start >= span)
                    break;
                S_swatch_put(s, key - start, val, octets);
                if (!none || val < none)
                    ++val;
            }
        }
        else {
            for (; key <= max; key++) {
                if (key - start >= span)
                    break;
                s[(key - start) >> 3] |= (U8)(1 << ((key - start) & 7));
            }
        }
    }

    STRLEN xcur = 0;
    const U8 *x = extrassv ? (const U8 *)SvPV(extrassv, xcur) : (const U8 *)"";
    const U8 *const xend = x + xcur;
    while (x < xend) {
        const U8 opc = *x++;
        const U8 *const nl = (const U8 *)memchr(x, '\n', (size_t)(xend - x));
        const U8 *const eol = nl ? nl : xend;
        const U8 *const name = x;
        x = nl ? nl + 1 : xend;
        if (opc != '+' && opc != '!' && opc != '-' && opc != '&')
            continue;
        SV **const othersvp = hv_fetch(hv, (const char *)name, (I32)(eol - name), 0);
        if (!othersvp || !SvROK(*othersvp) || SvTYPE(SvRV(*othersvp)) != SVt_PVHV)
            Tarn_croak("panic: swash_get got improper swatch");
        SV *const othersv = *othersvp;
        SV *const otherbitssv = S_swash_key((HV *)SvRV(othersv), SCRIPTLIB_SWASH_BITS);
        const STRLEN otherbits = otherbitssv ? (STRLEN)SvUV(otherbitssv) : 0;
        if (bits < otherbits)
            Tarn_croak("panic: swash_get found swatch size mismatch");
        SV *const other = S_swash_get(othersv, start, span);
        STRLEN olen;
        const U8 *const o = (const U8 *)SvPV(other, olen);
        if (!olen)
            Tarn_croak("panic: swash_get got improper swatch");
        if (bits == 1 && otherbits == 1) {
            if (scur != olen)
                Tarn_croak("panic: swash_get found swatch length mismatch");
            for (STRLEN i = 0; i < scur; i++) {
                switch (opc) {
                case '+': s[i] |= o[i]; break;
                case '!': s[i] |= (U8)~o[i]; break;
                case '-': s[i] &= (U8)~o[i]; break;
                default: s[i] &= o[i]; break;
                }
            }
        }
        else {
            for (UV offset = 0; offset < span; offset++) {
                const UV otherval = S_swatch_entry(o, offset, otherbits);
                if (opc == '+' && otherval)
                    S_swatch_put(s, offset, otherval, octets);
                else if (opc == '!' && !otherval)
                    S_swatch_put(s, offset, 1, octets);
                else if ((opc == '-' && otherval) || (opc == '&' && !otherval))
                    S_swatch_put(s, offset, 0, octets);
            }
        }
    }
    return swatch;
}

/* ---- Looking a character up. ---- */

UV Tarn_swash_fetch(SV *swash, const U8 *ptr, bool do_utf8)
{
    HV *const hv = (HV *)SvRV(swash);
    U8 upgraded[2];
    if (!do_utf8 && !UTF8_IS_INVARIANT(*ptr)) {
        upgraded[0] = UTF8_EIGHT_BIT_HI(*ptr);
        upgraded[1] = UTF8_EIGHT_BIT_LO(*ptr);
        ptr = upgraded;
    }
    const STRLEN klen = UTF8SKIP(ptr) - 1;
    /* A stray continuation byte starts no character: it has no entry in any table. */
    if (klen == 0 && !UTF8_IS_INVARIANT(*ptr))
        return 0;
    const UV span = klen ? 64 : 128;
    const UV off = klen ? (UV)(ptr[klen] & 0x3f) : (UV)ptr[0];

    const U8 *tmps;
    STRLEN slen;
    if (hv == TL_last_swash_hv && klen == TL_last_swash_klen && (!klen || memcmp(ptr, TL_last_swash_key, klen) == 0)) {
        tmps = TL_last_swash_tmps;
        slen = TL_last_swash_slen;
    }
    else {
        SV **svp = hv_fetch(hv, (const char *)ptr, (I32)klen, 0);
        if (!svp || !SvPOK(*svp) || !SvPVX(*svp)) {
            const UV code = Tarn_utf8n_to_uvuni(ptr, UTF8_MAXBYTES, nullptr,
                                                ckWARN(WARN_UTF8) ? 0 : UTF8dec_OK_ANY);
            SV *const swatch = S_swash_get(swash, klen ? code & ~(UV)0x3f : 0, span);
            S_restore_compiling_hints();
            svp = hv_store(hv, (const char *)ptr, (I32)klen, SvREFCNT_inc(swatch), 0);
            if (!svp)
                SvREFCNT_dec(swatch);
        }
        if (!svp || !SvPOK(*svp) || !SvPVX(*svp) || SvCUR(*svp) * 8 < span)
            Tarn_croak("panic: swash_get got improper swatch");
        tmps = (const U8 *)SvPVX(*svp);
        slen = SvCUR(*svp);
        TL_last_swash_hv = hv;
        TL_last_swash_klen = (U8)klen;
        memcpy(TL_last_swash_key, ptr, klen);
        TL_last_swash_tmps = tmps;
        TL_last_swash_slen = slen;
    }

    switch ((slen * 8) / span) {
    case 1:
    case 8:
    case 16:
    case 32:
        return S_swatch_entry(tmps, off, (slen * 8) / span);
    }
    Tarn_croak("panic: swash_fetch got swatch of unexpected bit width");
}

/* ---- Class tests. ---- */

static bool S_is_utf8_common(const U8 *p, SV **swash, const char *prop)
{
    if (!Tarn_is_utf8_char(p))
        return false;
    if (!*swash)
        *swash = Tarn_swash_init(SCRIPTLIB_UTF8_PACKAGE, prop, &TL_sv_undef, 1, 0);
    return Tarn_swash_fetch(*swash, p, true) != 0;
}

#define S_UTF8_CLASS(name, prop) \
    bool Tarn_is_utf8_##name(const U8 *p) { return S_is_utf8_common(p, &TL_utf8_##name, prop); }
S_UTF8_CLASS(alnum, "IsWord")
S_UTF8_CLASS(alpha, "IsAlpha")
S_UTF8_CLASS(ascii, "IsAscii")
S_UTF8_CLASS(space, "IsSpaceTarn")
S_UTF8_CLASS(tarn_space, "IsTarnSpace")
S_UTF8_CLASS(tarn_word, "IsTarnWord")
S_UTF8_CLASS(digit, "IsDigit")
S_UTF8_CLASS(posix_digit, "IsPosixDigit")
S_UTF8_CLASS(upper, "IsUppercase")
S_UTF8_CLASS(lower, "IsLowercase")
S_UTF8_CLASS(cntrl, "IsCntrl")
S_UTF8_CLASS(graph, "IsGraph")
S_UTF8_CLASS(print, "IsPrint")
S_UTF8_CLASS(punct, "IsPunct")
S_UTF8_CLASS(xdigit, "IsXDigit")
S_UTF8_CLASS(mark, "IsM")
S_UTF8_CLASS(X_begin, "_X_Begin")
S_UTF8_CLASS(X_extend, "_X_Extend")
S_UTF8_CLASS(X_prepend, "GCB=Prepend")
S_UTF8_CLASS(X_non_hangul, "HST=Not_Applicable")
S_UTF8_CLASS(X_L, "GCB=L")
S_UTF8_CLASS(X_LV, "GCB=LV")
S_UTF8_CLASS(X_LVT, "GCB=LVT")
S_UTF8_CLASS(X_T, "GCB=T")
S_UTF8_CLASS(X_V, "GCB=V")
S_UTF8_CLASS(X_LV_LVT_V, "_X_LV_LVT_V")

/* Identifiers: the underscore counts without asking the tables. */
bool Tarn_is_utf8_idfirst(const U8 *p)
{
    return *p == '_' || S_is_utf8_common(p, &TL_utf8_idstart, "IdStart");
}

bool Tarn_is_utf8_idcont(const U8 *p)
{
    return *p == '_' || S_is_utf8_common(p, &TL_utf8_idcont, "IdContinue");
}

/* The code point forms encode the character and ask the UTF-8 test; the locale forms do not consult the
   locale for these. */
#define S_UNI_CLASS(name)                                             \
    bool Tarn_is_uni_##name(UV c)                                     \
    {                                                                 \
        U8 tmpbuf[UTF8_MAXBYTES + 1];                                 \
        (void)Tarn_uvuni_to_utf8_flags(tmpbuf, c, 0);                 \
        return Tarn_is_utf8_##name(tmpbuf);                           \
    }                                                                 \
    bool Tarn_is_uni_##name##_lc(UV c) { return Tarn_is_uni_##name(c); }
S_UNI_CLASS(alnum)
S_UNI_CLASS(idfirst)
S_UNI_CLASS(alpha)
S_UNI_CLASS(ascii)
S_UNI_CLASS(space)
S_UNI_CLASS(digit)
S_UNI_CLASS(upper)
S_UNI_CLASS(lower)
S_UNI_CLASS(cntrl)
S_UNI_CLASS(graph)
S_UNI_CLASS(print)
S_UNI_CLASS(punct)
S_UNI_CLASS(xdigit)

/* ---- Case mapping. ---- */

/* Writes at most UTF8_MAXBYTES_CASE bytes of a special-case value: only whole characters, so that a value
   longer than any mapping the tables hold cannot run past the caller's buffer. */
static STRLEN S_copy_special(U8 *d, const U8 *s, STRLEN len)
{
    STRLEN n = 0;
    while (n < len) {
        const STRLEN clen = UTF8SKIP(s + n);
        if (n + clen > len || n + clen > UTF8_MAXBYTES_CASE)
            break;
        n += clen;
    }
    memmove(d, s, n);
    return n;
}

/* The special-case hash of a mapping. With a place for its glob, the glob found by the first lookup is kept
   (counted) there, so that each character costs one fetch from the hash rather than a symbol lookup. */
static HV *S_special_hv(const char *special, GV **gvp)
{
    if (!gvp)
        return Tarn_get_hv(special, 0);
    if (!*gvp) {
        GV *const gv = Tarn_gv_fetchpvn_flags(special, strlen(special), 0, SVt_PVHV);
        if (!gv)
            return nullptr;
        *gvp = (GV *)SvREFCNT_inc(gv);
    }
    return GvHV(*gvp);
}

/* Counts the case tables made: a table derived from them (the direct fold table below) is stale once this moves. */
static U32 S_case_generation = 1;

static UV S_to_utf8_case(const U8 *p, U8 *ustrp, STRLEN *lenp, SV **swashp, const char *normal, const char *special,
                         GV **special_gvp)
{
    STRLEN len = 0;
    const UV uv = Tarn_utf8_to_uvchr(p, nullptr);
    U8 tmpbuf[UTF8_MAXBYTES + 1];
    U8 *const tend = Tarn_uvuni_to_utf8_flags(tmpbuf, uv, 0);
    if (!*swashp) {
        *swashp = Tarn_swash_init(SCRIPTLIB_UTF8_PACKAGE, normal, &TL_sv_undef, 4, 0);
        if (++S_case_generation == 0)
            S_case_generation = 1;
    }

    if (special && (uv == 0xdf || uv > 0xff)) {
        HV *const hv = S_special_hv(special, special_gvp);
        SV **const svp = hv ? hv_fetch(hv, (const char *)tmpbuf, (I32)(tend - tmpbuf), 0) : nullptr;
        if (svp) {
            STRLEN vlen;
            const U8 *const v = (const U8 *)SvPV(*svp, vlen);
            if (vlen == 1)
                len = (STRLEN)(Tarn_uvuni_to_utf8_flags(ustrp, *v, 0) - ustrp);
            else
                len = S_copy_special(ustrp, v, vlen);
        }
    }
    if (!len) {
        const UV mapped = Tarn_swash_fetch(*swashp, tmpbuf, true);
        if (mapped)
            len = (STRLEN)(Tarn_uvchr_to_utf8(ustrp, mapped) - ustrp);
    }
    if (!len) {
        len = UTF8SKIP(p);
        memmove(ustrp, p, len);
    }
    ustrp[len] = '\0';
    if (lenp)
        *lenp = len;
    return Tarn_utf8_to_uvchr(ustrp, nullptr);
}

UV Tarn_to_utf8_case(const U8 *p, U8 *ustrp, STRLEN *lenp, SV **swashp, const char *normal, const char *special)
{
    return S_to_utf8_case(p, ustrp, lenp, swashp, normal, special, nullptr);
}

/* The four mappings: the property asked for, its swash, its special-case hash and that hash's glob. */
enum { S_CASE_UPPER, S_CASE_TITLE, S_CASE_LOWER, S_CASE_FOLD };
static const struct {
    const char *prop;
    SV **swash;
    const char *special;
    GV **special_gv;
} S_case_maps[] = {
    {"ToUpper", &TL_utf8_toupper, SCRIPTLIB_TO_SPEC_UPPER, &TL_utf8_spec_upper},
    {"ToTitle", &TL_utf8_totitle, SCRIPTLIB_TO_SPEC_TITLE, &TL_utf8_spec_title},
    {"ToLower", &TL_utf8_tolower, SCRIPTLIB_TO_SPEC_LOWER, &TL_utf8_spec_lower},
    {"ToFold", &TL_utf8_tofold, SCRIPTLIB_TO_SPEC_FOLD, &TL_utf8_spec_fold},
};

static UV S_to_utf8_mapped(const U8 *p, U8 *ustrp, STRLEN *lenp, int which)
{
    return S_to_utf8_case(p, ustrp, lenp, S_case_maps[which].swash, S_case_maps[which].prop,
                          S_case_maps[which].special, S_case_maps[which].special_gv);
}

/* Upper, title and lower case of the characters below 0x100 follow the Latin-1 rules, which need no
   Unicode data; the others, and every case fold, go to the tables. */
static UV S_to_utf8_case_latin1(const U8 *p, U8 *ustrp, STRLEN *lenp, int which)
{
    STRLEN clen;
    const UV uv = Tarn_utf8n_to_uvchr(p, UTF8SKIP(p), &clen, UTF8dec_OK_ANY | UTF8dec_QUIET);
    if (clen == (STRLEN)-1 || uv > 0xff)
        return S_to_utf8_mapped(p, ustrp, lenp, which);
    UV to = uv;
    if (which == S_CASE_LOWER)
        to = TL_latin1_lc[uv];
    else if (uv == 0xdf) {
        /* sharp s: two letters, both capital only in full upper case */
        ustrp[0] = 'S';
        ustrp[1] = which == S_CASE_UPPER ? 'S' : 's';
        ustrp[2] = '\0';
        *lenp = 2;
        return 'S';
    }
    else if (uv == 0xff)
        to = 0x178;
    else if (uv == 0xb5)
        to = 0x39c;
    else
        to = TL_mod_latin1_uc[uv];
    U8 *const e = Tarn_uvchr_to_utf8(ustrp, to);
    *e = '\0';
    *lenp = (STRLEN)(e - ustrp);
    return to;
}

UV Tarn_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return S_to_utf8_case_latin1(p, ustrp, lenp, S_CASE_UPPER);
}

UV Tarn_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return S_to_utf8_case_latin1(p, ustrp, lenp, S_CASE_TITLE);
}

UV Tarn_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return S_to_utf8_case_latin1(p, ustrp, lenp, S_CASE_LOWER);
}

UV Tarn_to_utf8_fold(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return S_to_utf8_mapped(p, ustrp, lenp, S_CASE_FOLD);
}

/* The code point forms map in place: the character is written to the buffer, then mapped from there. */
#define S_UNI_CASE(name)                                                 \
    UV Tarn_to_uni_##name(UV c, U8 *p, STRLEN *lenp)                     \
    {                                                                    \
        (void)Tarn_uvchr_to_utf8(p, c);                                  \
        return Tarn_to_utf8_##name(p, p, lenp);                          \
    }
S_UNI_CASE(upper)
S_UNI_CASE(title)
S_UNI_CASE(lower)
S_UNI_CASE(fold)

#define S_UNI_CASE_LC(name)                                              \
    U32 Tarn_to_uni_##name##_lc(U32 c)                                   \
    {                                                                    \
        U8 tmpbuf[UTF8_MAXBYTES_CASE + 1];                               \
        STRLEN len;                                                      \
        return (U32)Tarn_to_uni_##name(c, tmpbuf, &len);                 \
    }
S_UNI_CASE_LC(upper)
S_UNI_CASE_LC(title)
S_UNI_CASE_LC(lower)

/* ---- Caseless comparison. ---- */

/* One side of a comparison: where it is, its limits, and what is left of its current character's fold. */
struct S_fold_side {
    const U8 *p;
    const U8 *end;  /* the in-out end pointer's value, or null */
    const U8 *goal; /* start + length, or null */
    bool utf8;
    U8 fold[UTF8_MAXBYTES_CASE + 1];
    const U8 *q; /* the unused rest of fold */
    STRLEN n;    /* its length */
};

static void S_fold_side_init(struct S_fold_side *side, const char *s, char **pe, UV l, bool u)
{
    side->p = (const U8 *)s;
    side->end = pe ? (const U8 *)*pe : nullptr;
    side->goal = !side->end || (l && l < (UV)(side->end - side->p)) ? side->p + l : nullptr;
    side->utf8 = u;
    side->q = side->fold;
    side->n = 0;
}

static bool S_fold_side_inside(const struct S_fold_side *side)
{
    return (!side->end || side->p < side->end) && (!side->goal || side->p < side->goal);
}

/* The fold of the next character, unless the side stands inside a character or the character's bytes run
   past the side's end (a byte-wise match such as \C can stop inside one): then false, and the sides differ. */
static bool S_fold_side_next(struct S_fold_side *side)
{
    if (side->n)
        return true;
    if (side->utf8) {
        const U8 *const limit = side->end ? side->end : side->goal;
        if ((*side->p & 0xC0) == 0x80 || (limit && (STRLEN)(limit - side->p) < (STRLEN)UTF8SKIP(side->p)))
            return false;
        (void)Tarn_to_utf8_fold(side->p, side->fold, &side->n);
    }
    else {
        U8 natbuf[UTF8_MAXBYTES + 1];
        (void)Tarn_uvuni_to_utf8_flags(natbuf, *side->p, 0);
        (void)Tarn_to_utf8_fold(natbuf, side->fold, &side->n);
    }
    side->q = side->fold;
    return true;
}

I32 Tarn_ibcmp_utf8(const char *s1, char **pe1, UV l1, bool u1, const char *s2, char **pe2, UV l2, bool u2)
{
    struct S_fold_side a, b;
    S_fold_side_init(&a, s1, pe1, l1, u1);
    S_fold_side_init(&b, s2, pe2, l2, u2);
    if ((!a.end && !a.goal) || (!b.end && !b.goal) || (!a.goal && !b.goal))
        return 1;
    while (S_fold_side_inside(&a) && S_fold_side_inside(&b)) {
        if (!S_fold_side_next(&a) || !S_fold_side_next(&b))
            return 1;
        while (a.n && b.n) {
            const STRLEN clen = UTF8SKIP(a.q);
            if (clen != UTF8SKIP(b.q) || clen > a.n || clen > b.n || memcmp(a.q, b.q, clen) != 0)
                return 1;
            a.q += clen;
            a.n -= clen;
            b.q += clen;
            b.n -= clen;
        }
        if (!a.n)
            a.p += a.utf8 ? UTF8SKIP(a.p) : 1;
        if (!b.n)
            b.p += b.utf8 ? UTF8SKIP(b.p) : 1;
    }
    if (a.n || b.n || (a.goal && a.p != a.goal) || (b.goal && b.p != b.goal))
        return 1;
    if (pe1)
        *pe1 = (char *)a.p;
    if (pe2)
        *pe2 = (char *)b.p;
    return 0;
}

/* ---- The direct fold table of the low code points. ---- */

/* The fold of each code point below FOLD_TABLE_SIZE, taken from the case tables once, so that a caseless match
   over mostly Latin text costs a load per character instead of a decode, a swash fetch and a hash lookup; a
   fold of several characters is kept in S_fold_multi (the count, then the code points). The table is complete
   only once S_fold_table_generation names the case tables it was made from. */
static U32 S_fold_table[FOLD_TABLE_SIZE];
static U32 S_fold_multi[32][4];
static U32 S_fold_table_generation;

const U32 *Tarn_fold_table(U32 *generationp)
{
    if (TL_utf8_tofold && S_fold_table_generation == S_case_generation) {
        if (generationp)
            *generationp = S_fold_table_generation;
        return S_fold_table;
    }
    U8 buf[UTF8_MAXBYTES_CASE + 1];
    STRLEN len;
    (void)Tarn_to_uni_fold('A', buf, &len); /* makes the fold tables when there are none yet */
    S_fold_table_generation = 0;
    U32 nmulti = 0;
    for (U32 cp = 0; cp < FOLD_TABLE_SIZE; cp++) {
        (void)Tarn_to_uni_fold(cp, buf, &len);
        U32 chars[4];
        U32 n = 0;
        bool ok = len > 0;
        for (STRLEN i = 0; ok && i < len;) {
            STRLEN clen = 0;
            const UV c = Tarn_utf8n_to_uvuni(buf + i, len - i, &clen, 0);
            if (clen == 0 || clen == (STRLEN)-1 || n == 3 || c >= FOLD_TABLE_MULTI)
                ok = false;
            else
                chars[n++] = (U32)c;
            i += clen;
        }
        if (!ok || (n > 1 && nmulti == sizeof S_fold_multi / sizeof S_fold_multi[0]))
            S_fold_table[cp] = FOLD_TABLE_UNKNOWN;
        else if (n == 1)
            S_fold_table[cp] = chars[0];
        else {
            S_fold_multi[nmulti][0] = n;
            memcpy(&S_fold_multi[nmulti][1], chars, n * sizeof chars[0]);
            S_fold_table[cp] = FOLD_TABLE_MULTI | nmulti++;
        }
    }
    S_fold_table_generation = S_case_generation;
    if (generationp)
        *generationp = S_fold_table_generation;
    return S_fold_table;
}

const U32 *Tarn_fold_table_multi(U32 entry)
{
    return S_fold_multi[entry & ~FOLD_TABLE_MULTI];
}

void Tarn_fold_table_forget(void)
{
    S_fold_table_generation = 0;
    /* what was derived from this interpreter's tables is stale for the next one */
    if (++S_case_generation == 0)
        S_case_generation = 1;
}

}
