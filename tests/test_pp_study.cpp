// test_pp_study.cpp: the study op's occurrence tables and the one value they belong to.
#include "pp_testutil.h"

// Drives the study op directly and checks the interpreter-wide state it leaves: the two occurrence
// tables, the mark on the value and the counted pointer to it. That state outlives a single call,
// so TearDown must undo it before the next test.
struct Study : PPChain {
    OP o = {};
    OP after = {};
    void TearDown() override
    {
        if (TL_lastscream) {
            // The mark goes first, while the count held here still keeps the value alive.
            SvFLAGS(TL_lastscream) &= ~SVp_SCREAM;
            SvREFCNT_dec(TL_lastscream);
            TL_lastscream = nullptr;
        }
        PPChain::TearDown();
    }
    /* study(sv): whether it answered true */
    bool study(SV *sv)
    {
        TL_stack_sp = TL_stack_base;
        SV **sp = TL_stack_sp;
        XPUSHs(sv);
        // XPUSHs advances only the local copy, so the op would miss its argument without this
        // store.
        TL_stack_sp = sp;
        o = OP{};
        o.op_type = OP_STUDY;
        o.op_next = &after;
        TL_op = &o;
        EXPECT_EQ(Tarn_pp_study(), &after);
        // The answer replaces the argument, so exactly one value remains.
        EXPECT_EQ(TL_stack_sp, TL_stack_base + 1);
        return *TL_stack_sp == &TL_sv_yes;
    }
};

TEST_F(Study, TheTablesOfAString)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn("xyzx", 4));
    ASSERT_TRUE(study(sv));
    EXPECT_EQ(TL_screamfirst['x'], 0);
    EXPECT_EQ(TL_screamfirst['y'], 1);
    EXPECT_EQ(TL_screamfirst['z'], 2);
    for (int ch = 0; ch < 256; ch++)
        if (ch != 'x' && ch != 'y' && ch != 'z')
            EXPECT_EQ(TL_screamfirst[ch], -1) << ch;
    // Each entry is the distance to the same byte's next occurrence, or minus its own position at
    // the last one: x at 0 recurs at 3, giving 3; y at 1 does not, giving -1.
    const I32 next[] = {3, -1, -2, -3};
    for (int p = 0; p < 4; p++)
        EXPECT_EQ(TL_screamnext[p], next[p]) << p;
    EXPECT_TRUE(SvFLAGS(sv) & SVp_SCREAM);
    EXPECT_NE(Tarn_mg_find(sv, TARN_MAGIC_regex_global), nullptr) << "a change through magic is noticed";
    EXPECT_EQ(TL_lastscream, sv);
    EXPECT_EQ(SvREFCNT(sv), 2u) << "the interpreter holds the studied value";
}

TEST_F(Study, OnlyTheLastStudiedValueIsMarked)
{
    SV *const a = Tarn_sv_2mortal(Tarn_newSVpvn("abc", 3));
    SV *const b = Tarn_sv_2mortal(Tarn_newSVpv("a long string, longer than the first by far, and then some more "
                                                "so that the tables grow past their first slack", 0));
    ASSERT_TRUE(study(a));
    const I32 first_size = TL_maxscream;
    /* the same value again answers at once */
    TL_screamfirst['a'] = 99;
    // A rebuild would overwrite the planted 99 with 0, the position of 'a' in "abc".
    EXPECT_TRUE(study(a));
    EXPECT_EQ(TL_screamfirst['a'], 99) << "not rebuilt";
    ASSERT_TRUE(study(b));
    EXPECT_FALSE(SvFLAGS(a) & SVp_SCREAM);
    EXPECT_TRUE(SvFLAGS(b) & SVp_SCREAM);
    // Only the mortal's count is left once b takes over.
    EXPECT_EQ(SvREFCNT(a), 1u);
    EXPECT_EQ(TL_screamfirst['a'], 0);
    EXPECT_GE(TL_maxscream, (I32)SvCUR(b));
    EXPECT_GE(TL_maxscream, first_size);
}

TEST_F(Study, ValuesThatAreNotStudied)
{
    SV *const empty = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    SV *const wide = Tarn_sv_2mortal(Tarn_newSVpvn("\xe2\x98\xba", 3));
    // Without this flag the value would be three plain bytes, as eligible as "abc".
    SvUTF8_on(wide);
    SV *const undef = Tarn_sv_newmortal();
    for (SV *sv : {empty, wide}) {
        EXPECT_FALSE(study(sv));
        EXPECT_FALSE(SvFLAGS(sv) & SVp_SCREAM);
        EXPECT_NE(TL_lastscream, sv);
    }
    ::testing::internal::CaptureStderr();
    // Kept out of the loop so that whatever this prints to stderr is captured and dropped
    // unchecked.
    EXPECT_FALSE(study(undef));
    ::testing::internal::GetCapturedStderr();
}
