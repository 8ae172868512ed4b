// test_pp_subst.cpp: the match state a substitution keeps across its replacement code: what a save takes from
// the pattern, growth for a pattern with more groups, and its release.
#include "testutil.h"

class RxresState : public TarnTemporaries {
  protected:
    /* A pattern matched against text, with a private copy of the subject. */
    REGEXP *Matched(const char *pattern, const char *text)
    {
        REGEXP *const rx = Tarn_pregcomp(Tarn_sv_2mortal(Tarn_newSVpvn(pattern, strlen(pattern))), 0);
        SV *const subject = Tarn_sv_2mortal(Tarn_newSVpvn(text, strlen(text)));
        char *const s = SvPVX(subject);
        EXPECT_TRUE(RX_BODY(rx)->engine_table->exec(rx, s, s + SvCUR(subject), s, 0, subject, nullptr,
                                                    EXECf_SAVE_SUBJECT));
        return rx;
    }
};

TEST_F(RxresState, ASaveTakesOverTheSubjectCopyAndRecordsEveryGroup)
{
    REGEXP *const rx = Matched("(b)(c)", "abcd");
    struct regexp *const r = RX_BODY(rx);
    ASSERT_TRUE(r->extflags & RXf_COPY_DONE);
    char *const copy = r->subbeg;
    void *state = nullptr;
    Tarn_rxres_save(&state, rx);
    const UV *const p = (const UV *)state;
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(r->extflags & RXf_COPY_DONE) << "the copy belongs to the saved state now";
    EXPECT_EQ(p[0], (UV)(uintptr_t)copy);
    EXPECT_EQ(p[1], 2u);
    EXPECT_EQ(p[2], (UV)(uintptr_t)copy);
    EXPECT_EQ(p[3], 4u);
    const I32 want[] = {1, 3, 1, 2, 2, 3};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ((I32)(IV)p[4 + i], want[i]) << "word " << 4 + i;
    Tarn_rxres_free(&state);
    EXPECT_EQ(state, nullptr);
    r->subbeg = nullptr;
    SvREFCNT_dec(rx);
}

TEST_F(RxresState, APatternWithMoreGroupsGrowsTheState)
{
    REGEXP *const few = Matched("b", "abc");
    REGEXP *const many = Matched("(a)(b)(c)(d)", "xabcd");
    void *state = nullptr;
    Tarn_rxres_save(&state, few);
    EXPECT_EQ(((const UV *)state)[1], 0u);
    /* hand the first copy back as a restore would, so that the state owns none */
    Safefree((char *)(uintptr_t)((UV *)state)[0]);
    ((UV *)state)[0] = 0;
    RX_BODY(few)->subbeg = nullptr;
    Tarn_rxres_save(&state, many);
    const UV *const p = (const UV *)state;
    EXPECT_EQ(p[1], 4u);
    EXPECT_EQ((I32)(IV)p[4 + 2 * 4], 4) << "the last group's start";
    EXPECT_EQ((I32)(IV)p[5 + 2 * 4], 5) << "the last group's end";
    Tarn_rxres_free(&state);
    EXPECT_EQ(state, nullptr);
    RX_BODY(many)->subbeg = nullptr;
    SvREFCNT_dec(few);
    SvREFCNT_dec(many);
}

TEST_F(RxresState, FreeingNoStateDoesNothing)
{
    void *state = nullptr;
    Tarn_rxres_free(&state);
    EXPECT_EQ(state, nullptr);
}
