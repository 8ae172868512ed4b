// unit.cpp: the translator's string buffers, hash table and copying helpers, which no translation shows.
#include "awkconv.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

// Exercises the helpers directly, without translating a program. One string record is followed
// through numbers, text, appending and recycling; the hash tests replace a key, fill buckets until
// the table splits, and tell two long keys apart; the last test gives the quote copiers and instr
// their edge cases. The hash tests store strbuf records as values, so they rely on the string
// functions as well.
TEST(AwkconvStr, TextOfNumbersAndEmpty)
{
    strbuf *s = str_new(0);
    EXPECT_STREQ(str_2ptr(s), "");
    EXPECT_TRUE(s->text_ok);
    const struct {
        double d;
        const char *text;
    } cases[] = {{3, "3"}, {0.5, "0.5"}, {-12, "-12"}, {1e21, "1e+21"}};
    for (auto &c : cases) {
        str_numset(s, c.d);
        EXPECT_STREQ(str_2ptr(s), c.text);
        EXPECT_EQ(str_len(s), (int)strlen(c.text));
    }
    str_set(s, "ab");
    str_cat(s, "cd");
    str_ncat(s, "efg", 2);
    EXPECT_STREQ(str_2ptr(s), "abcdef");
    str_free(s);
    /* A recycled record keeps its buffer and comes back empty. */
    strbuf *t = str_new(0);
    // The free list is last in, first out, so the record just freed is the one handed back.
    EXPECT_EQ(t, s);
    EXPECT_STREQ(str_2ptr(t), "");
    str_free(t);
}

TEST(AwkconvHash, StoreReplaceAndSplit)
{
    hashtab *t = hnew();
    // A new key returns 0, and storing under an existing key returns 1.
    EXPECT_EQ(hstore(t, "k", str_make("1")), 0);
    EXPECT_EQ(hstore(t, "k", str_make("2")), 1);
    EXPECT_STREQ(str_2ptr((strbuf *)hfetch(t, "k")), "2");
    EXPECT_EQ(hfetch(t, "nothere"), nullptr);
    EXPECT_EQ(hfetch(nullptr, "k"), nullptr);
    hfree(t);

    /* Keys that each land in an empty bucket: the fourth leaves 8 buckets (400/8 = 50), the fifth
       splits them (500/8 = 62). */
    t = hnew();
    int stored = 0;
    for (int i = 0; stored < 5 && i < 1000; i++) {
        std::string key = "key" + std::to_string(i);
        int before = t->fill;
        int mask = t->mask;
        hstore(t, key.c_str(), str_make("x"));
        // A key that falls into an occupied bucket changes neither fill nor mask and is not
        // counted; mask is compared too because a split rearranges the buckets.
        if (t->fill > before || t->mask != mask) {
            stored++;
            EXPECT_EQ(t->mask, stored == 5 ? 15 : 7) << "after the key that filled bucket " << stored;
        }
    }
    EXPECT_EQ(stored, 5);
    for (int i = 0; i < 1000; i++) {
        std::string key = "key" + std::to_string(i);
        if (hfetch(t, key.c_str())) {
            EXPECT_STREQ(str_2ptr((strbuf *)hfetch(t, key.c_str())), "x");
        }
    }
    hfree(t);
}

TEST(AwkconvHash, KeysLongerThanTheMultiplierTable)
{
    hashtab *t = hnew();
    std::string a(300, 'a'), b(300, 'a');
    // The two keys differ only in their 300th character.
    b[299] = 'b';
    hstore(t, a.c_str(), str_make("A"));
    hstore(t, b.c_str(), str_make("B"));
    EXPECT_STREQ(str_2ptr((strbuf *)hfetch(t, a.c_str())), "A");
    EXPECT_STREQ(str_2ptr((strbuf *)hfetch(t, b.c_str())), "B");
    hfree(t);
}

TEST(AwkconvUtil, QuotedCopiesAndSearch)
{
    char buf[64];
    char q1[] = "x$y\"rest";
    char *end = cpy2(buf, q1, '"');
    EXPECT_STREQ(buf, "x\\$y");
    // Index 3 of x$y"rest is the quote: the copiers return where they stopped, not past it.
    EXPECT_EQ(end, q1 + 3);
    char q2[] = "a\\\"b\"";
    end = cpy2(buf, q2, '"');
    EXPECT_STREQ(buf, "a\\\"b");
    EXPECT_EQ(*end, '"');
    // A lone backslash at the end stops the copy and is left out of it.
    char q3[] = "ab\\";
    end = cpy2(buf, q3, '"');
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(*end, '\\');

    // The escaped quote loses its backslash, while the doubled backslash stays a pair, so the
    // quote after it ends the copy.
    char t1[] = "a\\'b\\\\'c";
    end = cpytill(buf, t1, '\'');
    EXPECT_STREQ(buf, "a'b\\\\");
    EXPECT_EQ(*end, '\'');
    EXPECT_STREQ(end + 1, "c");

    char empty[] = "", text[] = "abc";
    EXPECT_EQ(instr(empty, ""), nullptr);
    EXPECT_EQ(instr(text, ""), text);
    EXPECT_EQ(instr(text, "bc"), text + 1);
    EXPECT_EQ(instr(text, "x"), nullptr);
}
