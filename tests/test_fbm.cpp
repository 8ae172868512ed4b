// test_fbm.cpp: substring search: plain forward and backward search, compiled keys and their skip tables,
// tail keys, the search over a studied string, and comparison up to ASCII case.
#include <string.h>

#include <string>
#include <vector>

#include "testutil.h"

/* The first position of key in text at or after from, by brute force. */
static long S_naive(const std::string &text, const std::string &key)
{
    if (key.size() > text.size())
        return -1;
    for (size_t i = 0; i + key.size() <= text.size(); i++)
        if (!memcmp(text.data() + i, key.data(), key.size()))
            return (long)i;
    return -1;
}

class Fbm : public TarnTemporaries {
  protected:
    SV *Key(const std::string &key, U32 flags)
    {
        SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn(key.data(), key.size()));
        Tarn_fbm_compile(sv, flags);
        return sv;
    }
    /* The position found in text, or -1. */
    long Find(const std::string &text, SV *key, U32 flags = 0)
    {
        unsigned char *const big = (unsigned char *)text.data();
        const char *const at = Tarn_fbm_instr(big, big + text.size(), key, flags);
        return at ? (long)(at - text.data()) : -1;
    }
};

TEST_F(Fbm, EmptyKeysAndPlainSearch)
{
    const char text[] = "abcabc";
    const char *const end = text + 6;
    const char *const empty = "";
    EXPECT_EQ(Tarn_rninstr(text, end, empty, empty), end);
    EXPECT_EQ(Tarn_ninstr(text, end, empty, empty), text);
    EXPECT_EQ(Tarn_instr(text, empty), text);
    EXPECT_EQ(Tarn_instr(text, nullptr), text);

    const char key[] = "bc";
    EXPECT_EQ(Tarn_instr(text, key), text + 1);
    EXPECT_EQ(Tarn_ninstr(text, end, key, key + 2), text + 1);
    EXPECT_EQ(Tarn_rninstr(text, end, key, key + 2), text + 4);
    EXPECT_EQ(Tarn_ninstr(text, text + 2, key, key + 2), nullptr) << "the key must lie wholly in the range";
    EXPECT_EQ(Tarn_rninstr(text + 2, end, key, key + 2), text + 4);
    EXPECT_EQ(Tarn_rninstr(text, text + 1, key, key + 2), nullptr);
    EXPECT_EQ(Tarn_instr(text, "cab"), text + 2);
    EXPECT_EQ(Tarn_instr(text, "cabd"), nullptr);
    const char *const a = "a";
    EXPECT_EQ(Tarn_rninstr(text, end, a, a + 1), text + 3) << "a one-byte key";
    EXPECT_EQ(Tarn_rninstr(text, text + 3, a, a + 1), text) << "the range end is exclusive";
}

TEST_F(Fbm, CompilingMakesASkipTableOfLastOccurrences)
{
    SV *const sv = Key("xyzxyz", 0);
    EXPECT_EQ(SvTYPE(sv), SVt_PVGV);
    EXPECT_TRUE(SvFLAGS(sv) & SVbm_VALID);
    EXPECT_FALSE(SvFLAGS(sv) & SVbm_TAIL);
    EXPECT_FALSE(SvFLAGS(sv) & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK));
    EXPECT_NE(Tarn_mg_find(sv, TARN_MAGIC_bm), nullptr);
    ASSERT_EQ(SvCUR(sv), 6u);
    const U8 *const table = (const U8 *)SvPVX(sv) + 7;
    EXPECT_EQ(table['z'], 0);
    EXPECT_EQ(table['y'], 1);
    EXPECT_EQ(table['x'], 2);
    for (int c : {0, (int)'a', (int)'w', (int)'{', 255})
        EXPECT_EQ(table[c], 6) << c;
    /* z is the rarest of the three bytes; its first place is kept */
    EXPECT_EQ(BmRARE(sv), 'z');
    EXPECT_EQ(BmPREVIOUS(sv), 2u);
    EXPECT_EQ(BmUSEFUL(sv), 100);
    EXPECT_EQ(BmFLAGS(sv), 0);

    /* a long key's table covers its last 255 bytes */
    std::string long_key(300, 'a');
    long_key[10] = 'b';
    long_key[299] = 'c';
    SV *const lsv = Key(long_key, 0);
    const U8 *const ltable = (const U8 *)SvPVX(lsv) + 301;
    EXPECT_EQ(ltable['b'], 255) << "beyond the last 255 bytes";
    EXPECT_EQ(ltable['a'], 1);
    EXPECT_EQ(ltable['c'], 0);
    EXPECT_EQ(ltable['d'], 255);
}

TEST_F(Fbm, ShortAndEmptyKeys)
{
    SV *const empty = Key("", 0);
    EXPECT_LT(SvTYPE(empty), SVt_PVGV) << "an empty key stays a plain string";
    EXPECT_FALSE(SvFLAGS(empty) & SVbm_VALID);
    for (const char *k : {"q", "qr"}) {
        SV *const sv = Key(k, 0);
        EXPECT_TRUE(SvFLAGS(sv) & SVbm_VALID) << k;
        EXPECT_EQ(SvCUR(sv), strlen(k));
        EXPECT_EQ(Find("abqrq", sv), 2) << k;
        EXPECT_EQ(Find("abc", sv), -1) << k;
    }
}

TEST_F(Fbm, CompiledSearchFindsWhatBruteForceFinds)
{
    std::string text;
    unsigned long r = 99;
    for (int i = 0; i < 3000; i++) {
        r = r * 1103515245 + 12345;
        text += (char)('a' + (r >> 16) % 3);
    }
    for (size_t len : {2, 3, 4, 5, 8, 13, 40, 300}) {
        for (size_t at : {0UL, 7UL, 1500UL, 3000UL - len}) {
            const std::string key = text.substr(at, len);
            SV *const sv = Key(key, 0);
            EXPECT_EQ(Find(text, sv), S_naive(text, key)) << "length " << len << " from " << at;
            const std::string shifted = text.substr(1);
            EXPECT_EQ(Find(shifted, sv), S_naive(shifted, key)) << "length " << len << " from " << at;
        }
        const std::string absent(len, 'd');
        EXPECT_EQ(Find(text, Key(absent, 0)), -1) << len;
    }
    /* a pair of equal bytes, and pairs at either end */
    for (const char *pair : {"aa", "ab", "ba"})
        for (const char *t : {"aa", "xaa", "xxaa", "abxx", "xxxba", "bxa", "b", "xyz"}) {
            SV *const sv = Key(pair, 0);
            EXPECT_EQ(Find(t, sv), S_naive(t, pair)) << pair << " in " << t;
        }
}

TEST_F(Fbm, KeysAtEveryPlaceOfBlocksAndEnds)
{
    /* A text with no match, then one copy of the key at each offset: the search compares starts sixteen
       at a time, so the copies fall at every place within a block, across blocks and at the very end. */
    for (const char *k : {"-", "ab", "zz", "q.z", "conn", "Xbbbbbbbbbbbbbbbbbbba", "connection reset"}) {
        const std::string key = k;
        SV *const sv = Key(key, 0);
        for (size_t size : {key.size(), key.size() + 1, (size_t)17, (size_t)40, (size_t)100}) {
            if (size < key.size())
                continue;
            for (size_t at = 0; at + key.size() <= size; at++) {
                std::string text(size, 'b');
                text.replace(at, key.size(), key);
                EXPECT_EQ(Find(text, sv), S_naive(text, key)) << key << " at " << at << " of " << size;
                /* the key cut off by the end of the range is not found there */
                const std::string cut = text.substr(0, at + key.size() - 1);
                EXPECT_EQ(Find(cut, sv), S_naive(cut, key)) << key << " cut at " << at << " of " << size;
            }
        }
    }
    /* candidates where only the two compared bytes agree, and the leftmost of several copies */
    SV *const sv = Key("axxb", 0);
    EXPECT_EQ(Find("ayyb" "azzb" "a__b" "axyb" "ayxb" "axxc" "axxb" "axxb" "axxb", sv), 24);
    EXPECT_EQ(Find(std::string(64, 'a') + "b", Key("ab", 0)), 63);
}

TEST_F(Fbm, TailKeysAlsoMatchWithoutTheirNewlineAtTheEnd)
{
    SV *const nl = Key("", 1);
    ASSERT_EQ(SvCUR(nl), 1u);
    EXPECT_TRUE(SvFLAGS(nl) & SVbm_TAIL);
    EXPECT_EQ(Find("ab\ncd\n", nl), 5) << "the final newline, not the first";
    EXPECT_EQ(Find("ab\ncd", nl), 5) << "else the text end";
    EXPECT_EQ(Find("ab\ncd", nl, 1), 2) << "multiline: the first newline";

    SV *const foo = Key("foo", 2);
    ASSERT_EQ(SvCUR(foo), 4u);
    EXPECT_EQ(std::string(SvPVX(foo), 4), "foo\n");
    EXPECT_EQ(BmFLAGS(foo), 2);
    EXPECT_EQ(Find("xfoo", foo), 1);
    EXPECT_EQ(Find("xfoo\n", foo), 1);
    EXPECT_EQ(Find("foo", foo), 0) << "a text one byte shorter than the key";
    EXPECT_EQ(Find("fox", foo), -1);
    EXPECT_EQ(Find("foo\nxx", foo), -1) << "not at the end";
    EXPECT_EQ(Find("yfoo\nxx", foo, 1), 1) << "multiline: anywhere";
    EXPECT_EQ(Find("yyfoo", foo, 1), 2) << "multiline: at the end without the newline";

    SV *const ab = Key("a", 4);
    EXPECT_EQ(Find("xxa\n", ab), 2);
    EXPECT_EQ(Find("xxa", ab), 2);
    EXPECT_EQ(Find("xax", ab), -1);
}

TEST_F(Fbm, CaseInsensitiveComparison)
{
    EXPECT_EQ(Tarn_ibcmp("ABC", "abc", 3), 0);
    EXPECT_EQ(Tarn_ibcmp("abc", "ABC", 3), 0);
    EXPECT_EQ(Tarn_ibcmp("ABC", "abd", 3), 1);
    EXPECT_EQ(Tarn_ibcmp("\xc9", "\xe9", 1), 1) << "bytes above 127 compare exactly";
    EXPECT_EQ(Tarn_ibcmp("[", "{", 1), 1);
    EXPECT_EQ(Tarn_ibcmp("x", "y", 0), 0);
    EXPECT_EQ(Tarn_ibcmp_locale("ABC", "abc", 3), 0);
}

/* A string studied by hand: the first place of each byte, and for each place the step to the next place of
   the same byte (minus the place itself when there is none). */
class Scream : public Fbm {
  protected:
    I32 first[256];
    std::vector<I32> next;
    I32 *saved_first = nullptr, *saved_next = nullptr;
    SV *text = nullptr;

    void Study(const std::string &s)
    {
        text = Tarn_sv_2mortal(Tarn_newSVpvn(s.data(), s.size()));
        for (int c = 0; c < 256; c++)
            first[c] = -1;
        next.assign(s.size() + 1, 0);
        for (long i = (long)s.size() - 1; i >= 0; i--) {
            const U8 c = (U8)s[i];
            next[i] = first[c] < 0 ? -(I32)i : first[c] - (I32)i;
            first[c] = (I32)i;
        }
        saved_first = TL_screamfirst;
        saved_next = TL_screamnext;
        TL_screamfirst = first;
        TL_screamnext = next.data();
    }
    void TearDown() override
    {
        TL_screamfirst = saved_first;
        TL_screamnext = saved_next;
        Fbm::TearDown();
    }
    long Find(SV *key, I32 *pos, I32 last = 0, I32 start_shift = 0, I32 end_shift = 0)
    {
        const char *const at = Tarn_screaminstr(text, key, start_shift, end_shift, pos, last);
        return at ? (long)(at - SvPVX(text)) : -1;
    }
};

TEST_F(Scream, FindsEachMatchFromTheRarestByte)
{
    Study("xxqabyyqabzqa");
    SV *const key = Key("qab", 0);
    ASSERT_EQ(BmRARE(key), 'q');
    I32 pos = -1;
    EXPECT_EQ(Find(key, &pos), 2);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(Find(key, &pos), 7) << "the next match from the position kept";
    EXPECT_EQ(Find(key, &pos), -1);
    pos = -1;
    EXPECT_EQ(Find(key, &pos, 1), 7) << "the last match";
    pos = -1;
    EXPECT_EQ(Find(key, &pos, 0, 3), 7) << "a start shift skips the first";
    pos = -1;
    EXPECT_EQ(Find(key, &pos, 0, 0, 4), 2) << "an end shift leaves out the last";
    pos = -1;
    EXPECT_EQ(Find(Key("qaz", 0), &pos), -1);
}

TEST_F(Scream, TailKeysAtTheEnd)
{
    Study("zzqa");
    SV *const key = Key("qa", 1); /* qa and a newline */
    I32 pos = -1;
    EXPECT_EQ(Find(key, &pos), 2) << "without the newline at the text's end";
    pos = -1;
    EXPECT_EQ(Find(key, &pos, 0, 0, 1), -1) << "not with an end shift";
}
