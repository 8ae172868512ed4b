// test_trans.cpp: transliteration tables: the byte table with its complement tail, and the Unicode mapping list.
#include <vector>

#include "toke_fixture.h"

/* A transliteration op as the scanner leaves it: a zeroed table of 256 or 258 entries and the modifier bits. */
class TransTest : public TokeTest {
protected:
    PVOP op{};
    SV *tsv = nullptr, *rsv = nullptr;

    void Make(U8 mods, const std::string &t, const std::string &r)
    {
        op.op_type = OP_TRANS;
        op.op_private = mods;
        const size_t n = (mods & OPpTRANS_COMPLEMENT) && !(mods & OPpTRANS_DELETE) ? 258 : 256;
        Newxz(op.op_pv, n * sizeof(short), char);
        tsv = Tarn_newSVpvn(t.data(), t.size());
        rsv = Tarn_newSVpvn(r.data(), r.size());
    }
    short *Tbl() { return (short *)op.op_pv; }
    /* Builds the table of tr/t/r/ with the modifier bits. */
    ScanRun Build(U8 mods, const std::string &t, const std::string &r)
    {
        Drop();
        Make(mods, t, r);
        return Scan([&]() { Tarn_pmtrans_table((OP *)&op, tsv, rsv); });
    }
    void Drop()
    {
        if (!(op.op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)))
            Safefree(op.op_pv);
        op.op_pv = nullptr;
        if (tsv)
            SvREFCNT_dec(tsv);
        if (rsv)
            SvREFCNT_dec(rsv);
        tsv = rsv = nullptr;
    }
    void TearDown() override
    {
        Drop();
        TokeTest::TearDown();
    }
};

static std::string Range(char a, char z)
{
    std::string s;
    for (int c = (U8)a; c <= (U8)z; c++)
        s += (char)c;
    return s;
}

TEST_F(TransTest, AnEmptyReplacementOnlyCounts)
{
    ScanRun r = Build(0, Range('a', 'z'), "");
    TOKE_OK(r, "tr/a-z//");
    EXPECT_TRUE(op.op_private & OPpTRANS_IDENTICAL);
    EXPECT_EQ(Tbl()['a'], 'a');
    EXPECT_EQ(Tbl()['z'], 'z');
    EXPECT_EQ(Tbl()['A'], TRANS_KEEP);
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE);
}

TEST_F(TransTest, ByteTables)
{
    struct {
        const char *what;
        U8 mods;
        std::string t, r;
        std::vector<std::pair<int, short>> want;
    } cases[] = {
        {"the last replacement repeats", 0, "abc", "xy", {{'a', 'x'}, {'b', 'y'}, {'c', 'y'}, {'d', TRANS_KEEP}}},
        {"delete without replacement", OPpTRANS_DELETE, "abc", "xy", {{'a', 'x'}, {'b', 'y'}, {'c', TRANS_DELETE}}},
        {"the first occurrence wins", 0, "aa", "xy", {{'a', 'x'}}},
        {"high bytes", 0, "\xe9", "e", {{0xe9, 'e'}}},
        {"complement", OPpTRANS_COMPLEMENT, Range('a', 'z'), "xy",
         {{0, 'x'}, {1, 'y'}, {'A', 'y'}, {'a', TRANS_KEEP}, {0xff, 'y'}, {256, 1}, {257, 'y'}}},
        {"complement and delete", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, Range('a', 'z'), "x",
         {{0, 'x'}, {1, TRANS_DELETE}, {'a', TRANS_KEEP}}},
        {"complement without replacement", OPpTRANS_COMPLEMENT, "a", "", {{0, 0}, {'b', 'b'}, {'a', TRANS_KEEP}, {256, 0}}},
    };
    for (auto &c : cases) {
        ScanRun r = Build(c.mods, c.t, c.r);
        TOKE_OK(r, c.what);
        for (auto &w : c.want)
            EXPECT_EQ(Tbl()[w.first], w.second) << c.what << " entry " << w.first;
    }
}

TEST_F(TransTest, AComplementKeepsTheUnusedReplacementsAsItsTail)
{
    /* every byte but 0 and 1 is in the search list, so two of five replacements are used */
    ScanRun r = Build(OPpTRANS_COMPLEMENT, Range(2, (char)0xff), "vwxyz");
    TOKE_OK(r, "tail");
    EXPECT_EQ(Tbl()[0], 'v');
    EXPECT_EQ(Tbl()[1], 'w');
    EXPECT_EQ(Tbl()[256], 3);
    EXPECT_EQ(Tbl()[257], 'x');
    EXPECT_EQ(Tbl()[258], 'y');
    EXPECT_EQ(Tbl()[259], 'z');
}

TEST_F(TransTest, FlagsOfByteTables)
{
    struct {
        const char *what;
        U8 mods;
        std::string t, r;
        U8 set, clear;
        const char *warning;
    } cases[] = {
        {"same lists count only", 0, "abc", "abc", OPpTRANS_IDENTICAL, 0, ""},
        {"squash never only counts", OPpTRANS_SQUASH, "abc", "", 0, OPpTRANS_IDENTICAL, ""},
        {"a high replacement for a low byte grows", 0, "a", "\xe9", OPpTRANS_GROWS, 0, ""},
        {"a longer replacement warns", 0, "ab", "xyz", 0, 0, "Replacement list is longer than search list"},
        {"a useless /d warns", OPpTRANS_DELETE, "ab", "xy", 0, 0,
         "Useless use of /d modifier in transliteration operator"},
    };
    for (auto &c : cases) {
        ScanRun r = Build(c.mods, c.t, c.r);
        TOKE_OK(r, c.what);
        EXPECT_EQ(op.op_private & c.set, c.set) << c.what;
        EXPECT_EQ(op.op_private & c.clear, 0) << c.what;
        EXPECT_WARNED(r, c.warning, c.what);
    }
}

/* ---- The Unicode mapping list ---- */

TEST_F(TokeTest, MappingListsOfUtf8Transliterations)
{
    struct {
        const char *what;
        U8 mods;
        std::string t, r;
        const char *listing;
        UV max;
        bool final;
        UV final_cp;
    } cases[] = {
        {"a range against one character", 0, "a\xff" "c", "x", "# comment\n0061\t\t0078\n0062\t0063\tXXXX\n", 0x78,
         true, 0x78},
        {"overlapping ranges", 0, "\xc4\x80\xff\xc4\x82", "a\xff" "b", "# comment\n0100\t0101\t0061\n0102\t\tXXXX\n",
         0x62, true, 0x62},
        {"one to one", 0, "ab", "\xc4\x80\xc4\x81", "# comment\n0061\t\t0100\n0062\t\t0101\n", 0x101, false, 0},
        {"a complement", OPpTRANS_COMPLEMENT, "b", "x",
         "# comment\n0000\t\t0078\n0001\t0061\tXXXX\n0063\t7fffffff\tXXXX\n", 0x78, true, 0x78},
    };
    for (auto &c : cases) {
        U8 priv = c.mods;
        UV max = 0, final = 0;
        bool have_final = false;
        SV *list = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked,
                 list = Tarn_trans_swash_listing((const U8 *)c.t.data(), c.t.size(), (const U8 *)c.r.data(), c.r.size(),
                                              &priv, &max, &final, &have_final));
        ASSERT_FALSE(croaked) << c.what << ": " << err;
        EXPECT_EQ(Str(list), c.listing) << c.what;
        EXPECT_EQ(max, c.max) << c.what;
        EXPECT_EQ(have_final, c.final) << c.what;
        if (c.final) {
            EXPECT_EQ(final, c.final_cp) << c.what;
        }
        SvREFCNT_dec(list);
    }
}

TEST_F(TokeTest, AUtf8MappingThatLengthensGrows)
{
    U8 priv = 0;
    UV max, final;
    bool have_final;
    SV *list = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked,
             list = Tarn_trans_swash_listing((const U8 *)"a", 1, (const U8 *)"\xe2\x98\xba", 3, &priv, &max, &final,
                                          &have_final));
    ASSERT_FALSE(croaked) << err;
    EXPECT_TRUE(priv & OPpTRANS_GROWS);
    EXPECT_FALSE(priv & OPpTRANS_IDENTICAL);
    SvREFCNT_dec(list);
}

TEST(TransCompare, RangesSortByFirstThenLast)
{
    UV a[2] = {1, 5}, b[2] = {1, 7}, c[2] = {2, 0};
    EXPECT_EQ(Tarn_trans_uvcompare(a, b), -1);
    EXPECT_EQ(Tarn_trans_uvcompare(b, a), 1);
    EXPECT_EQ(Tarn_trans_uvcompare(b, c), -1);
    EXPECT_EQ(Tarn_trans_uvcompare(a, a), 0);
}
