// Canonform.cpp: Unicode normalization of UTF-8 strings: the lookups over the generated tables and the Hangul
// arithmetic, decomposition, canonical reordering, composition, the quick checks, and the package functions.
#include "tarn/ext.h"

#include <string.h>

#define TARN_XS_VERSION "1.03"

#include "canontables.inc"

/* ---- Hangul syllables: computed, never in the tables. ---- */

#define Hangul_SBase 0xAC00
#define Hangul_LBase 0x1100
#define Hangul_VBase 0x1161
#define Hangul_TBase 0x11A7
#define Hangul_LCount 19
#define Hangul_VCount 21
#define Hangul_TCount 28
#define Hangul_NCount (Hangul_VCount * Hangul_TCount)
#define Hangul_SCount (Hangul_LCount * Hangul_NCount)
#define Hangul_LFinal (Hangul_LBase + Hangul_LCount - 1)
#define Hangul_VFinal (Hangul_VBase + Hangul_VCount - 1)
#define Hangul_TFirst (Hangul_TBase + 1)
#define Hangul_TFinal (Hangul_TBase + Hangul_TCount - 1)
#define Hangul_IsS(u) ((u) >= Hangul_SBase && (u) < Hangul_SBase + Hangul_SCount)
#define Hangul_IsL(u) ((u) >= Hangul_LBase && (u) <= Hangul_LFinal)
#define Hangul_IsV(u) ((u) >= Hangul_VBase && (u) <= Hangul_VFinal)
#define Hangul_IsT(u) ((u) >= Hangul_TFirst && (u) <= Hangul_TFinal)
#define Hangul_IsLV(u) (Hangul_IsS(u) && ((u) - Hangul_SBase) % Hangul_TCount == 0)

/* The room one encoded character may take, kept free at the end of every output buffer. */
#define UNF_SLACK UTF8_MAXBYTES

/* Copies a short run of bytes: a character or a decomposition, too short for a call to pay. */
static inline U8 *S_copy(U8 *d, const U8 *p, STRLEN len)
{
    if (len > 16) {
        memcpy(d, p, len);
        return d + len;
    }
    while (len--)
        *d++ = *p++;
    return d;
}

/* Encodes uv as UTF-8 at d: the characters below U+10000 here, the others by the core. */
static inline U8 *S_encode(U8 *d, UV uv)
{
    if (uv < 0x80) {
        *d++ = (U8)uv;
    } else if (uv < 0x800) {
        *d++ = (U8)(0xc0 | (uv >> 6));
        *d++ = (U8)(0x80 | (uv & 0x3f));
    } else if (uv < 0x10000) {
        *d++ = (U8)(0xe0 | (uv >> 12));
        *d++ = (U8)(0x80 | ((uv >> 6) & 0x3f));
        *d++ = (U8)(0x80 | (uv & 0x3f));
    } else {
        d = Tarn_uvuni_to_utf8_flags(d, uv, 0);
    }
    return d;
}

/* ---- Lookups: three indexings, no search. ---- */

static U8 getCombinClass(UV uv)
{
    if (uv < UNF_COMBIN_FIRST || uv > 0x10FFFF)
        return 0;
    const U8 *const *plane = UNF_combin[uv >> 16];
    if (!plane)
        return 0;
    const U8 *row = plane[(uv >> 8) & 0xff];
    return row ? row[uv & 0xff] : 0;
}

static const char *S_lookup_string(const char *const *const *const table[17], UV uv)
{
    if (uv > 0x10FFFF)
        return nullptr;
    const char *const *const *plane = table[uv >> 16];
    if (!plane)
        return nullptr;
    const char *const *row = plane[(uv >> 8) & 0xff];
    return row ? row[uv & 0xff] : nullptr;
}

static const char *dec_canonical(UV uv)
{
    return S_lookup_string(UNF_canon, uv);
}

static const char *dec_compat(UV uv)
{
    return S_lookup_string(UNF_compat, uv);
}

/* The primary composite candidate of the pair, or 0; a composite that isExclusion marks must not be used. */
static UV composite_uv(UV uv, UV uv2)
{
    if (uv2 < UNF_COMPOS_SECOND_FIRST || uv > 0x10FFFF || uv2 > 0x10FFFF)
        return 0;
    if (Hangul_IsL(uv) && Hangul_IsV(uv2))
        return Hangul_SBase + ((uv - Hangul_LBase) * Hangul_VCount + (uv2 - Hangul_VBase)) * Hangul_TCount;
    if (Hangul_IsLV(uv) && Hangul_IsT(uv2))
        return uv + (uv2 - Hangul_TBase);
    const UNF_complist *const *const *plane = UNF_compos[uv >> 16];
    if (!plane)
        return 0;
    const UNF_complist *const *row = plane[(uv >> 8) & 0xff];
    const UNF_complist *list = row ? row[uv & 0xff] : nullptr;
    if (!list)
        return 0;
    for (; list->nextchar; list++)
        if (list->nextchar == uv2)
            return list->composite;
    return 0;
}

/* Writes a syllable's jamo (at most 9 bytes) and returns the position after them; nothing for another code. */
static U8 *pv_cat_decompHangul(U8 *d, UV uv)
{
    if (!Hangul_IsS(uv))
        return d;
    const UV s = uv - Hangul_SBase;
    d = S_encode(d, Hangul_LBase + s / Hangul_NCount);
    d = S_encode(d, Hangul_VBase + (s % Hangul_NCount) / Hangul_TCount);
    if (s % Hangul_TCount)
        d = S_encode(d, Hangul_TBase + s % Hangul_TCount);
    return d;
}

/* ---- Reading characters. ---- */

/* The next character of p .. e (surrogates and U+FFFF accepted; a malformed sequence is U+0000, with the
   core's warning) and its length, never beyond e. */
static UV S_next_slow(const U8 *p, const U8 *e, STRLEN *lenp, const char *what)
{
    STRLEN len = 0;
    const UV uv = Tarn_utf8n_to_uvuni(p, (STRLEN)(e - p), &len, UTF8dec_OK_SURROGATE | UTF8dec_OK_FFFF);
    if (len == 0)
        Tarn_croak("panic (Canonform %s): zero-length character", what);
    if (len > (STRLEN)(e - p))
        len = (STRLEN)(e - p);
    *lenp = len;
    return uv;
}

/* Well-formed one-, two- and three-byte characters are read here; the rest by the core's decoder. */
static inline UV S_next(const U8 *p, const U8 *e, STRLEN *lenp, const char *what)
{
    const U8 c = *p;
    if (c < 0x80) {
        *lenp = 1;
        return c;
    }
    if (c >= 0xc2 && c <= 0xdf && e - p >= 2 && (p[1] & 0xc0) == 0x80) {
        *lenp = 2;
        return ((UV)(c & 0x1f) << 6) | (p[1] & 0x3f);
    }
    if ((c & 0xf0) == 0xe0 && e - p >= 3 && (p[1] & 0xc0) == 0x80 && (p[2] & 0xc0) == 0x80) {
        const UV uv = ((UV)(c & 0x0f) << 12) | ((UV)(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
        if (uv >= 0x800) {
            *lenp = 3;
            return uv;
        }
    }
    return S_next_slow(p, e, lenp, what);
}

/* True when the len bytes read as uv are its own encoding, so that they can be copied instead of encoded
   again: every decode that succeeded; a malformed sequence reads as U+0000 from bytes that are not a NUL. */
static inline bool S_as_read(const U8 *p, UV uv)
{
    return uv != 0 || *p == 0;
}

/* The argument's string as UTF-8: a byte string is read from an upgraded mortal copy; the argument itself
   is never changed. */
static const U8 *S_pvunicode(SV *sv, STRLEN *lenp)
{
    const char *s = SvPV(sv, *lenp);
    if (!SvUTF8(sv)) {
        SV *tmp = Tarn_sv_2mortal(Tarn_newSVpvn(s, *lenp));
        Tarn_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
        s = SvPV(tmp, *lenp);
    }
    return (const U8 *)s;
}

/* The one string argument of a function taking src, as UTF-8. */
static const U8 *S_src_arg(CV *cv, I32 items, SV *arg, STRLEN *lenp)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "src");
    return S_pvunicode(arg, lenp);
}

/* A new mortal result with room for len bytes plus the slack and the NUL. */
static SV *S_result(STRLEN len)
{
    SV *sv = Tarn_sv_2mortal(Tarn_newSV(len + UNF_SLACK + 1));
    Tarn_sv_setpvn(sv, "", 0);
    return sv;
}

static void S_finish(SV *sv, const U8 *end)
{
    SvCUR_set(sv, (STRLEN)((const char *)end - SvPVX(sv)));
    *SvEND(sv) = '\0';
    SvUTF8_on(sv);
}

/* ---- Decomposition: into a buffer that grows by what the next character needs. ---- */

/* Makes room for need more bytes at d in dst's buffer, which may move. */
static void S_room(SV *dst, U8 **startp, U8 **dp, STRLEN *capp, STRLEN need)
{
    if ((STRLEN)(*startp + *capp - *dp) >= need)
        return;
    const STRLEN off = (STRLEN)(*dp - *startp);
    *capp += need > *capp / 2 ? need : *capp / 2;
    *startp = (U8 *)SvGROW(dst, *capp + 1);
    *dp = *startp + off;
}

/* Decomposes src into dst (a mortal string value, whose buffer may move) and returns dst's new length. */
static STRLEN pv_utf8_decompose(const U8 *p, STRLEN srclen, SV *dst, bool compat)
{
    const U8 *e = p + srclen;
    STRLEN cap = srclen;
    U8 *start = (U8 *)SvGROW(dst, cap + 1);
    U8 *d = start;
    while (p < e) {
        if (*p < 0x80) {
            const U8 *q = p;
            while (q < e && *q < 0x80)
                q++;
            S_room(dst, &start, &d, &cap, (STRLEN)(q - p));
            d = S_copy(d, p, (STRLEN)(q - p));
            p = q;
            continue;
        }
        STRLEN len;
        const UV uv = S_next(p, e, &len, "decompose");
        if (Hangul_IsS(uv)) {
            S_room(dst, &start, &d, &cap, 9);
            d = pv_cat_decompHangul(d, uv);
        } else if (const char *r = compat ? dec_compat(uv) : dec_canonical(uv)) {
            const STRLEN rlen = strlen(r);
            S_room(dst, &start, &d, &cap, rlen);
            d = S_copy(d, (const U8 *)r, rlen);
        } else if (S_as_read(p, uv)) {
            S_room(dst, &start, &d, &cap, len);
            d = S_copy(d, p, len);
        } else {
            S_room(dst, &start, &d, &cap, UNF_SLACK);
            d = S_encode(d, uv);
        }
        p += len;
    }
    return (STRLEN)(d - start);
}

/* ---- Held-back characters: ten on the stack, then a mortal buffer growing by at least five. ---- */

typedef struct {
    U8 cc;
    UV uv;
    STRLEN pos;
} UNF_cc;

/* Makes room for one more entry of size bytes in *arrayp (whose first capacity was the stack array);
   the heap copy is a mortal string value, so a croak in between leaks nothing. */
static void S_hold_room(void **arrayp, STRLEN *capp, STRLEN count, SV **heapp, size_t size)
{
    if (count < *capp)
        return;
    STRLEN cap = count + 5;
    if (cap < count * 2)
        cap = count * 2;
    if (!*heapp) {
        *heapp = Tarn_sv_2mortal(Tarn_newSV(cap * size));
        memcpy(SvPVX(*heapp), *arrayp, count * size);
    } else {
        SvGROW(*heapp, cap * size);
    }
    *arrayp = SvPVX(*heapp);
    *capp = cap;
}

/* Class ascending, then position ascending: equal classes keep their order. */
static void S_sort_cc(UNF_cc *seq, STRLEN n)
{
    for (STRLEN i = 1; i < n; i++) {
        const UNF_cc item = seq[i];
        STRLEN j = i;
        while (j > 0 && (seq[j - 1].cc > item.cc || (seq[j - 1].cc == item.cc && seq[j - 1].pos > item.pos))) {
            seq[j] = seq[j - 1];
            j--;
        }
        seq[j] = item;
    }
}

/* The non-starters held back since the last starter, in the order read. */
typedef struct {
    UNF_cc *seq; /* the caller's stack array, then a mortal buffer */
    STRLEN cap;
    STRLEN n;
    SV *heap;
} UNF_held;

static void S_held_push(UNF_held *h, U8 cc, UV uv)
{
    void *array = h->seq;
    S_hold_room(&array, &h->cap, h->n, &h->heap, sizeof(UNF_cc));
    h->seq = (UNF_cc *)array;
    h->seq[h->n].cc = cc;
    h->seq[h->n].uv = uv;
    h->seq[h->n].pos = h->n;
    h->n++;
}

static inline U8 *S_put(U8 *d, const U8 *limit, UV uv, const char *what)
{
    if (d > limit)
        Tarn_croak("panic (Canonform %s): longer than source", what);
    return S_encode(d, uv);
}

/* Writes the len bytes at p that were read as uv: copied when they are its encoding, else encoded. */
static inline U8 *S_put_read(U8 *d, const U8 *limit, const U8 *p, STRLEN len, UV uv, const char *what)
{
    if (d > limit)
        Tarn_croak("panic (Canonform %s): longer than source", what);
    if (!S_as_read(p, uv))
        return S_encode(d, uv);
    return S_copy(d, p, len);
}

/* ---- Canonical reordering. ---- */

static U8 *pv_utf8_reorder(const U8 *p, STRLEN srclen, U8 *d, STRLEN cap)
{
    if (cap < srclen + UNF_SLACK)
        Tarn_croak("panic (Canonform %s): target not enough", "reorder");
    const U8 *e = p + srclen;
    const U8 *limit = d + cap - UNF_SLACK;
    UNF_cc stack_seq[10];
    UNF_held held = {stack_seq, 10, 0, nullptr};
    while (p < e) {
        /* A run of ASCII with nothing held back is copied as it is. */
        if (*p < 0x80 && !held.n) {
            const U8 *q = p;
            while (q < e && *q < 0x80)
                q++;
            if (d + (q - p) > limit + UNF_SLACK)
                Tarn_croak("panic (Canonform %s): longer than source", "reorder");
            d = S_copy(d, p, (STRLEN)(q - p));
            p = q;
            continue;
        }
        STRLEN len;
        const U8 *at = p;
        const UV uv = S_next(p, e, &len, "reorder");
        p += len;
        const U8 cc = getCombinClass(uv);
        if (cc != 0) {
            S_held_push(&held, cc, uv);
            if (p < e)
                continue;
        }
        if (held.n) {
            S_sort_cc(held.seq, held.n);
            for (STRLEN i = 0; i < held.n; i++)
                d = S_put(d, limit, held.seq[i].uv, "reorder");
            held.n = 0;
        }
        if (cc == 0)
            d = S_put_read(d, limit, at, len, uv, "reorder");
    }
    return d;
}

/* ---- Composition of decomposed, reordered text. ---- */

static U8 *pv_utf8_compose(const U8 *p, STRLEN srclen, U8 *d, STRLEN cap, bool contiguous)
{
    if (cap < srclen + UNF_SLACK)
        Tarn_croak("panic (Canonform %s): target not enough", "compose");
    const U8 *e = p + srclen;
    const U8 *limit = d + cap - UNF_SLACK;
    UV stack_seq[10];
    UV *seq = stack_seq;
    STRLEN seq_cap = 10, seq_n = 0;
    SV *heap = nullptr;
    UV starter = 0;
    bool have_starter = false;
    U8 pre_cc = 0;
    while (p < e) {
        STRLEN len;
        const UV uv = S_next(p, e, &len, "compose");
        p += len;
        const U8 cc = getCombinClass(uv);
        if (!have_starter) {
            if (cc != 0) {
                d = S_put(d, limit, uv, "compose");
                continue;
            }
            starter = uv;
            have_starter = true;
            if (p < e)
                continue;
        } else {
            const bool blocked = (contiguous && seq_n) || (cc != 0 && cc == pre_cc) || pre_cc > cc;
            bool composed = false;
            if (!blocked) {
                const UV composite = composite_uv(starter, uv);
                if (composite && !isExclusion(composite)) {
                    starter = composite;
                    composed = true;
                    if (p < e)
                        continue;
                }
            }
            if (!composed) {
                pre_cc = cc;
                if (cc != 0 || p >= e) {
                    void *array = seq;
                    S_hold_room(&array, &seq_cap, seq_n, &heap, sizeof(UV));
                    seq = (UV *)array;
                    seq[seq_n++] = uv;
                }
                if (cc != 0 && p < e)
                    continue;
            }
        }
        d = S_put(d, limit, starter, "compose");
        for (STRLEN i = 0; i < seq_n; i++)
            d = S_put(d, limit, seq[i], "compose");
        seq_n = 0;
        starter = uv;
    }
    return d;
}

/* ---- The package functions. ---- */

TARN_XS(XS_Canonform_decompose)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "src, compat = &TL_sv_no");
    STRLEN len;
    const U8 *s = S_pvunicode(ST(0), &len);
    const bool compat = items > 1 && SvTRUE(ST(1));
    SV *dst = S_result(len);
    const STRLEN n = pv_utf8_decompose(s, len, dst, compat);
    S_finish(dst, (U8 *)SvPVX(dst) + n);
    ST(0) = dst;
    XSRETURN(1);
}

TARN_XS(XS_Canonform_reorder)
{
    STRLEN len;
    const U8 *s = S_src_arg(cv, items, ST(0), &len);
    SV *dst = S_result(len);
    S_finish(dst, pv_utf8_reorder(s, len, (U8 *)SvPVX(dst), len + UNF_SLACK));
    ST(0) = dst;
    XSRETURN(1);
}

TARN_XS(XS_Canonform_compose)
{
    dXSI32;
    STRLEN len;
    const U8 *s = S_src_arg(cv, items, ST(0), &len);
    SV *dst = S_result(len);
    S_finish(dst, pv_utf8_compose(s, len, (U8 *)SvPVX(dst), len + UNF_SLACK, ix != 0));
    ST(0) = dst;
    XSRETURN(1);
}

/* The held-back characters, sorted, written at d in dst's buffer (which may move). */
static U8 *S_held_flush(UNF_held *h, SV *dst, U8 **startp, U8 *d, STRLEN *capp)
{
    S_sort_cc(h->seq, h->n);
    for (STRLEN i = 0; i < h->n; i++) {
        S_room(dst, startp, &d, capp, UNF_SLACK);
        d = S_encode(d, h->seq[i].uv);
    }
    h->n = 0;
    return d;
}

/* Decomposition (compatibility when compat) and canonical reordering in one pass, into a new mortal result:
   each character's decomposition is fed to the reordering as it comes, which gives what decompose and then
   reorder give. */
static SV *S_nfd(const U8 *p, STRLEN srclen, bool compat)
{
    SV *dst = S_result(srclen);
    STRLEN cap = srclen + UNF_SLACK;
    U8 *start = (U8 *)SvPVX(dst);
    U8 *d = start;
    const U8 *e = p + srclen;
    UNF_cc stack_seq[10];
    UNF_held held = {stack_seq, 10, 0, nullptr};
    while (p < e) {
        if (*p < 0x80 && !held.n) {
            const U8 *q = p;
            while (q < e && *q < 0x80)
                q++;
            S_room(dst, &start, &d, &cap, (STRLEN)(q - p));
            d = S_copy(d, p, (STRLEN)(q - p));
            p = q;
            continue;
        }
        STRLEN len;
        const U8 *at = p;
        const UV uv = S_next(p, e, &len, "decompose");
        p += len;
        U8 jamo[9];
        const U8 *ds = nullptr, *de = nullptr;
        if (Hangul_IsS(uv)) {
            ds = jamo;
            de = pv_cat_decompHangul(jamo, uv);
        } else if (const char *r = compat ? dec_compat(uv) : dec_canonical(uv)) {
            ds = (const U8 *)r;
            de = ds + strlen(r);
        }
        if (!ds) {
            const U8 cc = getCombinClass(uv);
            if (cc) {
                S_held_push(&held, cc, uv);
                continue;
            }
            if (held.n)
                d = S_held_flush(&held, dst, &start, d, &cap);
            S_room(dst, &start, &d, &cap, UNF_SLACK);
            d = S_as_read(at, uv) ? S_copy(d, at, len) : S_encode(d, uv);
            continue;
        }
        while (ds < de) {
            STRLEN l;
            const UV c = S_next(ds, de, &l, "decompose");
            ds += l;
            const U8 cc = getCombinClass(c);
            if (cc) {
                S_held_push(&held, cc, c);
                continue;
            }
            if (held.n)
                d = S_held_flush(&held, dst, &start, d, &cap);
            S_room(dst, &start, &d, &cap, UNF_SLACK);
            d = S_encode(d, c);
        }
    }
    if (held.n)
        d = S_held_flush(&held, dst, &start, d, &cap);
    S_finish(dst, d);
    return dst;
}

TARN_XS(XS_Canonform_NFD)
{
    dXSI32;
    STRLEN len;
    const U8 *s = S_src_arg(cv, items, ST(0), &len);
    ST(0) = S_nfd(s, len, ix != 0);
    XSRETURN(1);
}

TARN_XS(XS_Canonform_NFC)
{
    dXSI32;
    STRLEN len;
    const U8 *s = S_src_arg(cv, items, ST(0), &len);
    SV *mid = S_nfd(s, len, ix == 1);
    SV *dst = S_result(SvCUR(mid));
    S_finish(dst, pv_utf8_compose((U8 *)SvPVX(mid), SvCUR(mid), (U8 *)SvPVX(dst), SvCUR(mid) + UNF_SLACK, ix == 2));
    ST(0) = dst;
    XSRETURN(1);
}

/* ---- Quick checks: yes, no, or maybe (undefined). ---- */

/* Never in a composed form: an exclusion, a singleton or a decomposition that starts with a non-starter. */
static bool S_comp_ex(UV uv)
{
    return isExclusion(uv) || isSingleton(uv) || isNonStDecomp(uv);
}

/* True when the compatibility decomposition exists and the canonical one is absent or differs from it. */
static bool S_compat_only(UV uv)
{
    const char *compat = dec_compat(uv);
    if (!compat)
        return false;
    const char *canon = dec_canonical(uv);
    return !canon || strcmp(canon, compat) != 0;
}

/* The classes of the first and last characters of uv's canonical decomposition, or uv's own class. */
static void S_fcd_classes(UV uv, U8 *firstp, U8 *lastp)
{
    const char *canon = dec_canonical(uv);
    if (!canon) {
        *firstp = *lastp = getCombinClass(uv);
        return;
    }
    const U8 *cs = (const U8 *)canon;
    const U8 *ce = cs + strlen(canon);
    STRLEN l;
    *firstp = getCombinClass(S_next(cs, ce, &l, "checkFCD or -FCC"));
    const U8 *last = Tarn_utf8_hop(ce, -1);
    if (last < cs)
        Tarn_croak("panic (Canonform): hopping before start");
    *lastp = getCombinClass(S_next(last, ce, &l, "checkFCD or -FCC"));
}

enum { QC_NFD, QC_NFC, QC_FCD };
static const char *const S_qc_names[] = {"checkNFD or -NFKD", "checkNFC or -NFKC", "checkFCD or -FCC"};

/* The quick check of a form family: no at the first character out of canonical order or that the form never
   holds; maybe when a character might compose with what precedes it; else yes. compat selects NFKD or NFKC,
   and FCC instead of FCD. */
static SV *S_quick_check(const U8 *p, const U8 *e, int kind, bool compat)
{
    U8 pre_cc = 0;
    bool maybe = false;
    while (p < e) {
        STRLEN clen;
        const UV uv = S_next(p, e, &clen, S_qc_names[kind]);
        p += clen;
        U8 first_cc, last_cc;
        if (kind == QC_FCD)
            S_fcd_classes(uv, &first_cc, &last_cc);
        else
            first_cc = last_cc = getCombinClass(uv);
        if (first_cc != 0 && first_cc < pre_cc)
            return &TL_sv_no;
        if (kind == QC_NFD) {
            if (Hangul_IsS(uv) || (compat ? dec_compat(uv) : dec_canonical(uv)))
                return &TL_sv_no;
        } else if (kind == QC_FCD ? compat : !Hangul_IsS(uv)) {
            if (S_comp_ex(uv))
                return &TL_sv_no;
            if (isComp2nd(uv))
                maybe = true;
            else if (kind == QC_NFC && compat && S_compat_only(uv))
                return &TL_sv_no;
        }
        pre_cc = last_cc;
    }
    return maybe ? &TL_sv_undef : &TL_sv_yes;
}

TARN_XS(XS_Canonform_checkNFD)
{
    dXSI32;
    STRLEN len;
    const U8 *p = S_src_arg(cv, items, ST(0), &len);
    XSRETURN_SV(S_quick_check(p, p + len, QC_NFD, ix != 0));
}

TARN_XS(XS_Canonform_checkNFC)
{
    dXSI32;
    STRLEN len;
    const U8 *p = S_src_arg(cv, items, ST(0), &len);
    XSRETURN_SV(S_quick_check(p, p + len, QC_NFC, ix != 0));
}

TARN_XS(XS_Canonform_checkFCD)
{
    dXSI32;
    STRLEN len;
    const U8 *p = S_src_arg(cv, items, ST(0), &len);
    XSRETURN_SV(S_quick_check(p, p + len, QC_FCD, ix != 0));
}

/* ---- Single code points. ---- */

static SV *S_yes_no(bool yes)
{
    return yes ? &TL_sv_yes : &TL_sv_no;
}

static UV S_uv_arg(CV *cv, I32 items, SV **args)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "uv");
    return SvUV(args[0]);
}

TARN_XS(XS_Canonform_getCombinClass)
{
    XSRETURN_UV(getCombinClass(S_uv_arg(cv, items, &ST(0))));
}

TARN_XS(XS_Canonform_isExclusion)
{
    XSRETURN_SV(S_yes_no(isExclusion(S_uv_arg(cv, items, &ST(0)))));
}

TARN_XS(XS_Canonform_isSingleton)
{
    XSRETURN_SV(S_yes_no(isSingleton(S_uv_arg(cv, items, &ST(0)))));
}

TARN_XS(XS_Canonform_isNonStDecomp)
{
    XSRETURN_SV(S_yes_no(isNonStDecomp(S_uv_arg(cv, items, &ST(0)))));
}

TARN_XS(XS_Canonform_isComp2nd)
{
    XSRETURN_SV(S_yes_no(isComp2nd(S_uv_arg(cv, items, &ST(0)))));
}

TARN_XS(XS_Canonform_isNFD_NO)
{
    dXSI32;
    const UV uv = S_uv_arg(cv, items, &ST(0));
    const bool no = Hangul_IsS(uv) || (ix ? dec_compat(uv) : dec_canonical(uv));
    XSRETURN_SV(S_yes_no(no));
}

TARN_XS(XS_Canonform_isComp_Ex)
{
    dXSI32;
    const UV uv = S_uv_arg(cv, items, &ST(0));
    const bool ex = S_comp_ex(uv) || (ix && S_compat_only(uv));
    XSRETURN_SV(S_yes_no(ex));
}

TARN_XS(XS_Canonform_getComposite)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "uv, uv2");
    const UV uv = SvUV(ST(0));
    const UV uv2 = SvUV(ST(1));
    const UV composite = composite_uv(uv, uv2);
    if (!composite) {
        ST(0) = &TL_sv_undef;
        XSRETURN(1);
    }
    XSRETURN_UV(composite);
}

TARN_XS(XS_Canonform_getCanon)
{
    dXSI32;
    const UV uv = S_uv_arg(cv, items, &ST(0));
    SV *dst;
    if (Hangul_IsS(uv)) {
        dst = S_result(9);
        S_finish(dst, pv_cat_decompHangul((U8 *)SvPVX(dst), uv));
    } else {
        const char *r = ix ? dec_compat(uv) : dec_canonical(uv);
        if (!r) {
            ST(0) = &TL_sv_undef;
            XSRETURN(1);
        }
        dst = Tarn_newSVpvn_flags(r, strlen(r), SVs_TEMP | SVf_UTF8);
    }
    ST(0) = dst;
    XSRETURN(1);
}

TARN_XS(XS_Canonform_splitOnLastStarter)
{
    STRLEN len;
    const U8 *s = S_src_arg(cv, items, ST(0), &len);
    const U8 *e = s + len;
    const U8 *p = e;
    while (p > s) {
        p = Tarn_utf8_hop(p, -1);
        if (p < s)
            Tarn_croak("panic (Canonform): hopping before start");
        STRLEN l;
        if (getCombinClass(S_next(p, e, &l, "splitOnLastStarter")) == 0)
            break;
    }
    SV *head = Tarn_newSVpvn_flags((const char *)s, (STRLEN)(p - s), SVs_TEMP | SVf_UTF8);
    SV *tail = Tarn_newSVpvn_flags((const char *)p, (STRLEN)(e - p), SVs_TEMP | SVf_UTF8);
    EXTEND(sp, 1);
    ST(0) = head;
    ST(1) = tail;
    XSRETURN(2);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Canonform::decompose", XS_Canonform_decompose, "$;$", 0},
    {"Canonform::reorder", XS_Canonform_reorder, "$", 0},
    {"Canonform::composeContiguous", XS_Canonform_compose, "$", 1},
    {"Canonform::compose", XS_Canonform_compose, "$", 0},
    {"Canonform::NFKD", XS_Canonform_NFD, "$", 1},
    {"Canonform::NFD", XS_Canonform_NFD, "$", 0},
    {"Canonform::NFC", XS_Canonform_NFC, "$", 0},
    {"Canonform::FCC", XS_Canonform_NFC, "$", 2},
    {"Canonform::NFKC", XS_Canonform_NFC, "$", 1},
    {"Canonform::checkNFD", XS_Canonform_checkNFD, "$", 0},
    {"Canonform::checkNFKD", XS_Canonform_checkNFD, "$", 1},
    {"Canonform::checkNFC", XS_Canonform_checkNFC, "$", 0},
    {"Canonform::checkNFKC", XS_Canonform_checkNFC, "$", 1},
    {"Canonform::checkFCD", XS_Canonform_checkFCD, "$", 0},
    {"Canonform::checkFCC", XS_Canonform_checkFCD, "$", 1},
    {"Canonform::getCombinClass", XS_Canonform_getCombinClass, "$", 0},
    {"Canonform::isExclusion", XS_Canonform_isExclusion, "$", 0},
    {"Canonform::isSingleton", XS_Canonform_isSingleton, "$", 0},
    {"Canonform::isNonStDecomp", XS_Canonform_isNonStDecomp, "$", 0},
    {"Canonform::isNFKC_MAYBE", XS_Canonform_isComp2nd, "$", 2},
    {"Canonform::isComp2nd", XS_Canonform_isComp2nd, "$", 0},
    {"Canonform::isNFC_MAYBE", XS_Canonform_isComp2nd, "$", 1},
    {"Canonform::isNFKD_NO", XS_Canonform_isNFD_NO, "$", 1},
    {"Canonform::isNFD_NO", XS_Canonform_isNFD_NO, "$", 0},
    {"Canonform::isNFKC_NO", XS_Canonform_isComp_Ex, "$", 1},
    {"Canonform::isComp_Ex", XS_Canonform_isComp_Ex, "$", 0},
    {"Canonform::isNFC_NO", XS_Canonform_isComp_Ex, "$", 0},
    {"Canonform::getComposite", XS_Canonform_getComposite, "$$", 0},
    {"Canonform::getCanon", XS_Canonform_getCanon, "$", 0},
    {"Canonform::getCompat", XS_Canonform_getCanon, "$", 1},
    {"Canonform::splitOnLastStarter", XS_Canonform_splitOnLastStarter, nullptr, 0},
};

TARN_BOOT(Canonform)
{
    TARN_XS_REGISTER(S_subs, "Canonform");
    TARN_BOOT_DONE;
}
