// test_op_pattern.cpp: the pattern ops at compile time: the flags the hints give a pattern op, a constant
// pattern compiled now, a run-time pattern's regcomp op, and the replacement of a substitution judged
// constant, variable or per-match.
#include "opbuild_testutil.h"
#include "regexp.h"

class OpPattern : public OpBuildTest {
  protected:
    /* The pattern op over expr (and, for a substitution, the replacement) as the grammar hands them on. */
    PMOP *Build(I32 type, OP *expr, OP *repl = nullptr, I32 flags = 0)
    {
        PMOP *const pm = (PMOP *)Tarn_newPMOP(type, flags);
        OP *const list = Tarn_newLISTOP(OP_LIST, 0, expr, repl);
        return (PMOP *)Tarn_pmruntime((OP *)pm, list, true);
    }
    void TearDown() override
    {
        for (PMOP *pm : built_)
            Tarn_op_free((OP *)pm);
        TL_cv_has_eval = false;
        OpBuildTest::TearDown();
    }
    PMOP *Keep(PMOP *pm)
    {
        built_.push_back(pm);
        return pm;
    }
    std::vector<PMOP *> built_;
};

TEST_F(OpPattern, TheHintsGiveThePatternOpItsFlags)
{
    TL_hints = HINT_RE_TAINT | HINT_LOCALE;
    PMOP *const pm = (PMOP *)Tarn_newPMOP(OP_MATCH, OPf_SPECIAL | (3 << 8));
    EXPECT_EQ(pm->op_pmflags & (PMf_RETAINT | PMf_LOCALE), (U32)(PMf_RETAINT | PMf_LOCALE));
    EXPECT_TRUE(pm->op_flags & OPf_SPECIAL);
    EXPECT_EQ(pm->op_private, 3);
    Tarn_op_free((OP *)pm);
}

TEST_F(OpPattern, AConstantPatternIsCompiledNow)
{
    PMOP *const pm = Keep(Build(OP_MATCH, ConstPV("ab")));
    ASSERT_NE(pm->op_pmregexp, nullptr);
    EXPECT_EQ(std::string(SvPVX(pm->op_pmregexp), SvCUR(pm->op_pmregexp)), "(?-xism:ab)");
    EXPECT_FALSE(pm->op_flags & OPf_KIDS) << "the constant is gone";
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE);

    /* The modifiers reach the compiler; the split pattern op asks for the split flags. */
    PMOP *const fold = (PMOP *)Tarn_newPMOP(OP_MATCH, 0);
    fold->op_pmflags |= PMf_FOLD;
    Keep((PMOP *)Tarn_pmruntime((OP *)fold, Tarn_newLISTOP(OP_LIST, 0, ConstPV("x"), nullptr), true));
    EXPECT_EQ(std::string(SvPVX(fold->op_pmregexp), SvCUR(fold->op_pmregexp)), "(?i-xsm:x)");
    PMOP *const split = Keep(Build(OP_PUSHRE, ConstPV(" "), nullptr, OPf_SPECIAL));
    EXPECT_TRUE(RX_BODY(split->op_pmregexp)->extflags & RXf_SKIPWHITE);
}

TEST_F(OpPattern, AWidePatternUnderTheBytesHintIsCompiledFromItsBytes)
{
    SV *const sv = Tarn_newSVpvn("\xC4\x80", 2);
    SvUTF8_on(sv);
    const U32 saved = CopHINTS(TL_curcop);
    CopHINTS(TL_curcop) = saved | HINT_BYTES;
    PMOP *const pm = Keep(Build(OP_MATCH, ConstSV(sv)));
    CopHINTS(TL_curcop) = saved;
    EXPECT_FALSE(SvUTF8(pm->op_pmregexp));
    EXPECT_EQ(std::string(RX_PRECOMP(pm->op_pmregexp), RX_PRELEN(pm->op_pmregexp)), "\xC4\x80");
}

TEST_F(OpPattern, AVariablePatternIsCompiledAtRunTime)
{
    const PADOFFSET x = Lexical("$x");
    PMOP *const pm = Keep(Build(OP_MATCH, Pad(OP_PADSV, x)));
    EXPECT_EQ(pm->op_pmregexp, nullptr);
    std::vector<OP *> kids = Kids((OP *)pm);
    ASSERT_EQ(kids.size(), 1u);
    LOGOP *const rc = (LOGOP *)kids[0];
    ASSERT_EQ(rc->op_type, OP_REGCOMP);
    EXPECT_EQ(rc->op_other, (OP *)pm);
    /* Without code blocks allowed the expression is wrapped, and the wrapper runs first. */
    ASSERT_EQ(rc->op_first->op_type, OP_REGCRESET);
    EXPECT_EQ(rc->op_next, rc->op_first);
    EXPECT_EQ(cUNOPx(rc->op_first)->op_first->op_next, (OP *)rc);
    EXPECT_FALSE(rc->op_flags & OPf_SPECIAL);
    EXPECT_TRUE(TL_cv_has_eval);

    /* With code blocks allowed the expression runs straight into the regcomp op. */
    TL_hints |= HINT_RE_EVAL;
    PMOP *const pm2 = Keep(Build(OP_MATCH, Pad(OP_PADSV, x)));
    LOGOP *const rc2 = (LOGOP *)cLISTOPx(pm2)->op_first;
    ASSERT_EQ(rc2->op_type, OP_REGCOMP);
    EXPECT_EQ(rc2->op_first->op_type, OP_PADSV);
    EXPECT_EQ(rc2->op_next, rc2->op_first);
    EXPECT_EQ(rc2->op_first->op_next, (OP *)rc2);
    EXPECT_TRUE(rc2->op_flags & OPf_SPECIAL);
}

TEST_F(OpPattern, TheReplacementOfASubstitution)
{
    /* A constant replacement is computed once. */
    PMOP *pm = Keep(Build(OP_SUBST, ConstPV("a"), ConstPV("b")));
    EXPECT_TRUE(pm->op_pmflags & PMf_CONST);
    EXPECT_EQ(cLISTOPx(pm)->op_first->op_type, OP_CONST);

    /* A lexical with a constant pattern: still once. (An interpolated replacement is a string op over its
       parts, as the lexer makes it.) */
    const PADOFFSET y = Lexical("$y");
    pm = Keep(Build(OP_SUBST, ConstPV("a"), Tarn_newUNOP(OP_STRINGIFY, 0, Pad(OP_PADSV, y))));
    EXPECT_TRUE(pm->op_pmflags & PMf_CONST);

    /* A match variable: for every match, through the substitution continuation. */
    pm = Keep(Build(OP_SUBST, ConstPV("(a)"), Package(OP_RV2SV, "1")));
    EXPECT_FALSE(pm->op_pmflags & (PMf_CONST | PMf_MAYBE_CONST));
    OP *const cont = pm->op_pmreplrootu.op_pmreplroot;
    ASSERT_NE(cont, nullptr);
    EXPECT_EQ(cont->op_type, OP_SUBSTCONT);
    EXPECT_EQ(cLOGOPx(cont)->op_other, (OP *)pm);
    EXPECT_EQ(cont->op_next, nullptr);
    EXPECT_NE(pm->op_pmstashstartu.op_pmreplstart, nullptr);

    /* A lexical with a run-time pattern: maybe constant, decided when it runs. */
    const PADOFFSET p = Lexical("$p");
    pm = Keep(Build(OP_SUBST, Pad(OP_PADSV, p), Tarn_newUNOP(OP_STRINGIFY, 0, Pad(OP_PADSV, y))));
    EXPECT_TRUE(pm->op_pmflags & PMf_MAYBE_CONST);
    EXPECT_FALSE(pm->op_pmflags & PMf_CONST);

    /* With the e modifier the replacement is code run for every match. */
    PMOP *const e = (PMOP *)Tarn_newPMOP(OP_SUBST, 0);
    e->op_pmflags |= PMf_EVAL;
    Keep((PMOP *)Tarn_pmruntime((OP *)e, Tarn_newLISTOP(OP_LIST, 0, ConstPV("a"), ConstPV("b")), true));
    EXPECT_FALSE(e->op_pmflags & PMf_CONST);
    EXPECT_NE(e->op_pmreplrootu.op_pmreplroot, nullptr);
}
