// keywords.cpp: the reserved words: their codes, which a user sub may replace, and the feature words.
#include <string.h>

#include "tarn.h"
#include "toke.h"

struct keyword_entry {
    const char *name;
    U8 len;
    bool fixed;          /* never replaced by a user sub: the code comes back positive */
    const char *feature; /* the feature that must be enabled for the word to be a keyword, or null */
};

/* S_keywords, in code order (the code of a word is its index), and KW_FIRST_LOWER, from which on the words
   are in ASCII order, generated from keywords.tbl. */
#include "keyword_tables.inc"

static bool S_match(const struct keyword_entry *k, const char *name, I32 len)
{
    return k->len == (U8)len && memcmp(k->name, name, (size_t)len) == 0;
}

static I32 S_find(const char *name, I32 len)
{
    if (isLOWER(*name)) {
        /* The lower-case words sort in ASCII order by their whole text. */
        I32 lo = KW_FIRST_LOWER, hi = KW_COUNT;
        while (lo <= hi) {
            const I32 mid = (lo + hi) / 2;
            const struct keyword_entry *k = &S_keywords[mid];
            const size_t n = (size_t)(k->len < len ? k->len : len);
            int cmp = memcmp(k->name, name, n);
            if (cmp == 0)
                cmp = (int)k->len - (int)len;
            if (cmp == 0)
                return mid;
            if (cmp < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return 0;
    }
    for (I32 i = 1; i < KW_FIRST_LOWER; i++)
        if (S_match(&S_keywords[i], name, len))
            return i;
    return 0;
}

I32 Tarn_keyword(const char *name, I32 len, bool all_keywords)
{
    if (len < 1 || len > KW_LONGEST)
        return 0;
    const I32 code = S_find(name, len);
    if (!code) {
        if (len == 6 && memEQ(name, "elseif", 6) && Tarn_ckwarn_d(WARN_SYNTAX))
            Tarn_warner(packWARN(WARN_SYNTAX), "elseif should be elsif");
        return 0;
    }
    const char *const feature = S_keywords[code].feature;
    if (feature && !all_keywords &&
        !((TL_hints & HINT_LOCALIZE_HH) && Tarn_toke_feature_is_enabled(feature, strlen(feature))))
        return 0;
    return S_keywords[code].fixed ? code : -code;
}
