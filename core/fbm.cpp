// fbm.cpp: substring search over bytes: plain forward and backward search, search keys compiled with
// their skip tables, the search over a studied string, and comparison up to ASCII case.
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarn.h"

/* How common each byte value is assumed to be, lower meaning rarer: the search over a studied string
   starts from a key's rarest byte. */
const U8 TL_freq[256] = {
    1,   2,   84,  151, 154, 155, 156, 157, 165, 246, 250, 3,   158, 7,   18,  29,
    40,  51,  62,  73,  85,  96,  107, 118, 129, 140, 147, 148, 149, 150, 152, 153,
    255, 182, 224, 205, 174, 176, 180, 217, 233, 232, 236, 187, 235, 228, 234, 226,
    222, 219, 211, 195, 188, 193, 185, 184, 191, 183, 201, 229, 181, 220, 194, 162,
    163, 208, 186, 202, 200, 218, 198, 179, 178, 214, 166, 170, 207, 199, 209, 206,
    204, 160, 212, 216, 215, 192, 175, 173, 243, 172, 161, 190, 203, 189, 164, 230,
    167, 248, 227, 244, 242, 255, 241, 231, 240, 253, 169, 210, 245, 237, 249, 247,
    239, 168, 252, 251, 254, 238, 223, 221, 213, 225, 177, 197, 171, 196, 159, 4,
    5,   6,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  52,  53,  54,  55,  56,  57,
    58,  59,  60,  61,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  86,  87,  88,  89,  90,  91,  92,  93,
    94,  95,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 141, 142, 143, 144, 145, 146,
};

/* ---- Plain search. ---- */

char *Tarn_instr(const char *big, const char *little)
{
    if (!little || !*little)
        return (char *)big;
    const char first = *little++;
    for (; *big; big++) {
        if (*big != first)
            continue;
        const char *s = big + 1;
        const char *x = little;
        while (*x && *s == *x) {
            s++;
            x++;
        }
        if (!*x)
            return (char *)big;
        if (!*s)
            return nullptr;
    }
    return nullptr;
}

char *Tarn_ninstr(const char *big, const char *bigend, const char *little, const char *lend)
{
    if (little >= lend)
        return (char *)big;
    const char first = *little++;
    const STRLEN rest = (STRLEN)(lend - little);
    if (bigend - big <= (SSize_t)rest)
        return nullptr;
    for (const char *last = bigend - rest; big < last; big++) {
        if (*big == first && !memcmp(big + 1, little, rest))
            return (char *)big;
    }
    return nullptr;
}

char *Tarn_rninstr(const char *big, const char *bigend, const char *little, const char *lend)
{
    if (little >= lend)
        return (char *)bigend;
    const char first = *little;
    const STRLEN len = (STRLEN)(lend - little);
    if (bigend - big < (SSize_t)len)
        return nullptr;
    for (const char *s = bigend - len; s >= big; s--) {
        if (*s == first && !memcmp(s + 1, little + 1, len - 1))
            return (char *)s;
        if (s == big)
            break;
    }
    return nullptr;
}

/* ---- Compiled keys. ---- */

/* The compile flags' four kinds of end anchor: any of them makes the key a tail key. */
#define S_FBM_TAIL_BITS 0xFU

void Tarn_fbm_compile(SV *sv, U32 flags)
{
    if (flags & S_FBM_TAIL_BITS) {
        MAGIC *const mg = SvUTF8(sv) && SvMAGICAL(sv) ? Tarn_mg_find(sv, TARN_MAGIC_utf8) : nullptr;
        Tarn_sv_catpvn_flags(sv, "\n", 1, SVarg_GET_MAGIC);
        if (mg && mg->mg_len >= 0)
            mg->mg_len++;
    }
    STRLEN len;
    const U8 *s = (const U8 *)Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
    if (!len)
        return;
    SvUPGRADE(sv, SVt_PVGV);
    SvFLAGS(sv) &= ~(U32)(SVbm_TAIL | SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK);
    SvFLAGS(sv) |= SVbm_VALID;
    if (len > 2) {
        U8 *const table = (U8 *)SvGROW(sv, len + 257) + len + 1;
        s = (const U8 *)SvPVX(sv);
        const U8 m = (U8)(len > 255 ? 255 : len);
        memset(table, m, 256);
        /* from the last byte backwards: each byte keeps its distance from the end to its last occurrence */
        const U8 *p = s + len - 1;
        for (U8 i = 0; i < m; i++, p--)
            if (table[*p] == m)
                table[*p] = i;
    }
    else {
        (void)SvGROW(sv, len + 1);
        s = (const U8 *)SvPVX(sv);
    }
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_bm, nullptr, 0);

    U32 rarest = 0;
    U32 frequency = 256;
    for (U32 i = 0; i < len; i++) {
        if (TL_freq[s[i]] < frequency) {
            rarest = i;
            frequency = TL_freq[s[i]];
        }
    }
    BmPREVIOUS(sv) = rarest;
    BmRARE(sv) = s[rarest];
    BmFLAGS(sv) = (U8)flags;
    BmUSEFUL(sv) = 100;
    if (flags & S_FBM_TAIL_BITS)
        SvFLAGS(sv) |= SVbm_TAIL;
}

/* A compiled tail key: it also matches without its final newline at the very end of the text. */
#define S_IS_TAIL(sv) ((SvFLAGS(sv) & (SVbm_TAIL | SVbm_VALID)) == (SVbm_TAIL | SVbm_VALID))

/* The leftmost place of a key of at least two bytes wholly inside [big, bigend), or null. Two of the key's
   bytes, its rarest (or its first, when the rarest is the last) and its last, are compared at sixteen
   starts at once; only a start where both agree compares the whole key. */
static char *S_find_key(const U8 *big, const U8 *bigend, const U8 *key, SSize_t len, SSize_t rare)
{
    const SSize_t a = rare > 0 && rare < len - 1 ? rare : 0;
    const SSize_t b = len - 1;
    const U8 ca = key[a], cb = key[b];
    const U8 *s = big;
    const U8 *const last = bigend - len; /* the last start with room for the key */
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8((char)ca), vb = _mm_set1_epi8((char)cb);
    for (; last - s >= 15; s += 16) {
        const __m128i x = _mm_loadu_si128((const __m128i *)(s + a));
        const __m128i y = _mm_loadu_si128((const __m128i *)(s + b));
        unsigned mask = (unsigned)_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb)));
        for (; mask; mask &= mask - 1) {
            const U8 *const at = s + __builtin_ctz(mask);
            if (!memcmp(at, key, (size_t)len))
                return (char *)at;
        }
    }
#endif
    for (; s <= last; s++)
        if (s[a] == ca && s[b] == cb && !memcmp(s, key, (size_t)len))
            return (char *)s;
    return nullptr;
}

char *Tarn_fbm_instr(unsigned char *big, unsigned char *bigend, SV *littlestr, U32 flags)
{
    STRLEN l;
    const U8 *little = (const U8 *)SvPV(littlestr, l);
    const SSize_t littlelen = (SSize_t)l;
    const bool tail = S_IS_TAIL(littlestr);
    const bool multiline = flags & 1;

    if (bigend - big < littlelen) {
        if (tail && bigend - big == littlelen - 1
            && (littlelen == 1 || !memcmp(big, little, (size_t)littlelen - 1)))
            return (char *)big;
        return nullptr;
    }

    if (littlelen <= 2) {
        if (littlelen == 1) {
            if (tail && !multiline)
                return (char *)(bigend[-1] == '\n' ? bigend - 1 : bigend);
            U8 *const s = (U8 *)memchr(big, *little, (size_t)(bigend - big));
            if (s)
                return (char *)s;
            return tail ? (char *)bigend : nullptr;
        }
        if (!littlelen)
            return (char *)big;
        if (!tail)
            return S_find_key(big, bigend, little, 2, 0);

        const U8 c1 = little[0], c2 = little[1];
        if (tail && !multiline) {
            if (bigend[-1] == '\n' && bigend[-2] == c1)
                return (char *)(bigend - 2);
            if (bigend[-1] == c1)
                return (char *)(bigend - 1);
            return nullptr;
        }
        U8 *s = big + 1;
        U8 *const end = bigend;
        if (c1 != c2) {
            /* two bytes at a time: a c2 looks back for c1, a c1 looks ahead for c2 */
            while (s < end) {
                if (*s == c2) {
                    if (s[-1] == c1)
                        return (char *)(s - 1);
                    s += 2;
                    continue;
                }
                if (*s == c1 && s + 1 < end && s[1] == c2)
                    return (char *)s;
                s += 2;
            }
        }
        else {
            while (s < end) {
                if (*s == c1) {
                    if (s[-1] == c1)
                        return (char *)(s - 1);
                    if (s + 1 < end && s[1] == c1)
                        return (char *)s;
                    s += 3;
                    continue;
                }
                s += 2;
            }
        }
        if (tail && bigend[-1] == c1)
            return (char *)(bigend - 1);
        return nullptr;
    }

    if (tail && !multiline) {
        U8 *s = bigend - littlelen;
        if (s >= big && bigend[-1] == '\n' && *s == *little
            && !memcmp(s + 1, little + 1, (size_t)littlelen - 2))
            return (char *)s;
        if (s[1] == *little && !memcmp(s + 2, little + 1, (size_t)littlelen - 2))
            return (char *)(s + 1);
        return nullptr;
    }

    if (!(SvFLAGS(littlestr) & SVbm_VALID)) {
        char *const b = Tarn_ninstr((char *)big, (char *)bigend, (const char *)little,
                                    (const char *)little + littlelen);
        if (!b && tail) {
            U8 *const s = bigend - littlelen + 1;
            if (*s == *little && !memcmp(s + 1, little + 1, (size_t)littlelen - 2))
                return (char *)s;
        }
        return b;
    }

    /* A key without an end anchor has one answer, its leftmost place, which the paired-byte scan finds
       faster than the skip table walks to it. */
    if (!(BmFLAGS(littlestr) & S_FBM_TAIL_BITS))
        return S_find_key(big, bigend, little, littlelen, (SSize_t)BmPREVIOUS(littlestr));

    /* Boyer-Moore: the skip table sits after the key and its spare byte */
    const U8 *const table = little + littlelen + 1;
    const U8 *const oldlittle = little;
    little += littlelen; /* one past the key's last byte */
    U8 *s = big + littlelen - 1;
    while (s < bigend) {
        const U8 skip = table[*s];
        if (skip) {
            s += skip;
            continue;
        }
        /* the last byte matches: compare the others backwards */
        U8 *t = s;
        const U8 *k = little - 1;
        while (k > oldlittle && *--t == *--k) {
        }
        if (k == oldlittle && *t == *k)
            return (char *)t;
        s++;
    }
    if (s == bigend && (BmFLAGS(littlestr) & S_FBM_TAIL_BITS)
        && !memcmp(bigend - (littlelen - 1), oldlittle, (size_t)littlelen - 1))
        return (char *)(bigend - (littlelen - 1));
    return nullptr;
}

/* ---- Search over a studied string. ---- */

/* The tail key's text without its newline standing at the very end of the text. */
static char *S_scream_tail(SV *bigstr, SV *littlestr, I32 end_shift)
{
    if (!S_IS_TAIL(littlestr) || end_shift > 0)
        return nullptr;
    const STRLEN keylen = SvCUR(littlestr) - 1;
    char *const bigend = SvPVX(bigstr) + SvCUR(bigstr);
    if (!keylen)
        return bigend;
    if (SvCUR(bigstr) >= keylen && !memcmp(bigend - keylen, SvPVX(littlestr), keylen))
        return bigend - keylen;
    return nullptr;
}

/* Candidates ran out before the scan: only a key whose rarest byte is its final newline can still match. */
static char *S_scream_exhausted(SV *bigstr, SV *littlestr, I32 end_shift)
{
    if (BmRARE(littlestr) == '\n' && BmPREVIOUS(littlestr) == SvCUR(littlestr) - 1)
        return S_scream_tail(bigstr, littlestr, end_shift);
    return nullptr;
}

char *Tarn_screaminstr(SV *bigstr, SV *littlestr, I32 start_shift, I32 end_shift, I32 *old_posp, I32 last)
{
    const I32 previous = (I32)BmPREVIOUS(littlestr);
    const U8 rare = BmRARE(littlestr);
    const I32 littlelen = (I32)SvCUR(littlestr);
    const U8 *const little = (const U8 *)SvPVX(littlestr);
    const U8 *const big = (const U8 *)SvPVX(bigstr);

    I32 pos;
    if (*old_posp == -1) {
        pos = TL_screamfirst[rare];
        if (pos < 0)
            return S_scream_exhausted(bigstr, littlestr, end_shift);
    }
    else {
        pos = *old_posp + TL_screamnext[*old_posp];
        if (!pos)
            return S_scream_exhausted(bigstr, littlestr, end_shift);
    }

    const I32 stop = (I32)SvCUR(bigstr) - end_shift - (littlelen - 1 - previous);
    if (previous + start_shift > stop)
        return nullptr;
    while (pos < previous + start_shift) {
        pos += TL_screamnext[pos];
        if (!pos)
            return S_scream_exhausted(bigstr, littlestr, end_shift);
    }

    bool found = false;
    I32 found_pos = 0;
    for (;;) {
        if (pos >= stop)
            break;
        const U8 *const start = big + pos - previous;
        if (*start == *little && !memcmp(start + 1, little + 1, (size_t)littlelen - 1)) {
            if (!last) {
                *old_posp = pos;
                return (char *)start;
            }
            found = true;
            found_pos = pos;
        }
        pos += TL_screamnext[pos];
        if (!pos)
            break;
    }
    if (found) {
        *old_posp = found_pos;
        return (char *)(big + found_pos - previous);
    }
    return S_scream_tail(bigstr, littlestr, end_shift);
}

/* ---- Comparison up to case. ---- */

static I32 S_ibcmp_with(const U8 *fold, const char *s1, const char *s2, I32 len)
{
    const U8 *a = (const U8 *)s1;
    const U8 *b = (const U8 *)s2;
    for (; len > 0; len--, a++, b++)
        if (*a != *b && *a != fold[*b])
            return 1;
    return 0;
}

I32 Tarn_ibcmp(const char *s1, const char *s2, I32 len)
{
    return S_ibcmp_with(TL_fold, s1, s2, len);
}

I32 Tarn_ibcmp_locale(const char *s1, const char *s2, I32 len)
{
    return S_ibcmp_with(TL_fold_locale, s1, s2, len);
}
