// test_pp_regcomp.cpp: the compile op of run-time patterns: when it compiles and through which engine, the
// taint flag it leaves, what a failed compile leaves, qr objects taken whole, and the compile-once link.
#include <string>

#include "pp_testutil.h"

/* The built-in engine with a compile slot that counts its calls and notes the code-block allowance. */
static int S_compiles;
// TL_reginterp_cnt as it stood during the latest counted compile. SetUp stores -1, which differs
// from both values the tests expect, 0 and I32_MAX.
static I32 S_interp_cnt_seen;
// Declared ahead because the table names the function and the function names the table.
static REGEXP *S_counting_compile(SV *pattern, U32 flags);
// The initialiser is positional, so its order must follow struct reg_engine. The other slots hold
// the built-in functions, so patterns carrying this table still match and are freed the built-in
// way.
static const struct reg_engine S_counting_engine = {
    S_counting_compile,           Tarn_regexec_flags,            Tarn_matchkit_intuit_start,
    Tarn_matchkit_intuit_string,  Tarn_regfree,                  Tarn_reg_numbered_buff_fetch,
    Tarn_reg_numbered_buff_store, Tarn_reg_numbered_buff_length, Tarn_reg_named_buff,
    Tarn_reg_named_buff_iter,     Tarn_reg_qr_package,
};
static REGEXP *S_counting_compile(SV *pattern, U32 flags)
{
    S_compiles++;
    S_interp_cnt_seen = TL_reginterp_cnt;
    REGEXP *const rx = Tarn_matchkit_compile(pattern, flags);
    // The built-in compile does the work; pointing the body at this table makes a later recompile
    // through the previous pattern's engine come back here and be counted.
    RX_BODY(rx)->engine_table = &S_counting_engine;
    return rx;
}

// Holds the ops as members, so the compiled pattern in pm survives from one compile() to the next
// within a test. That lets a test see whether a second run keeps or replaces it.
struct RunTimeCompile : PPChain {
    PMOP pm = {};
    LOGOP rcop = {};
    UNOP reset = {};
    OP after = {};

    void SetUp() override
    {
        PPChain::SetUp();
        tarn_test_main_stash();
        S_compiles = 0;
        S_interp_cnt_seen = -1;
        pm.op_type = OP_MATCH;
    }
    void TearDown() override
    {
        // The fixture owns the reference the op left in pm. It stays null when nothing was
        // compiled or the last compile failed.
        if (pm.op_pmregexp)
            SvREFCNT_dec(pm.op_pmregexp);
        // This is a global, so a test that leaves it raised would change what later tests compile.
        TL_reginterp_cnt = 0;
        PPChain::TearDown();
    }
    /* const(value) then the compile op; returns the chain's first op. */
    OP *chain(SV *value, U8 flags = 0)
    {
        // Starts the chain afresh, as one test may build several.
        nops = 0;
        OP *const first = push(value);
        rcop.op_ppaddr = Tarn_pp_regcomp;
        rcop.op_flags = flags;
        // The op needs its first child for the /o case, where it rewrites that child's op_next to
        // bypass itself.
        rcop.op_first = first;
        rcop.op_other = (OP *)&pm;
        rcop.op_next = &after;
        first->op_next = (OP *)&rcop;
        after.op_ppaddr = Tarn_pp_null;
        after.op_next = nullptr;
        return first;
    }
    void compile(const char *text, U8 flags = 0)
    {
        run(chain(Tarn_sv_2mortal(Tarn_newSVpvn(text, strlen(text))), flags));
    }
    std::string text() const
    {
        // The length is passed explicitly, and "(none)" keeps a missing pattern apart from an
        // empty one, which gives "".
        return pm.op_pmregexp ? std::string(RX_PRECOMP(pm.op_pmregexp), RX_PRELEN(pm.op_pmregexp)) : "(none)";
    }
};

TEST_F(RunTimeCompile, TheSameTextIsNotCompiledAgain)
{
    pm.op_pmregexp = S_counting_compile(Tarn_sv_2mortal(Tarn_newSVpvn("a+", 2)), 0);
    REGEXP *const first = pm.op_pmregexp;
    S_compiles = 0;
    compile("a+");
    EXPECT_EQ(S_compiles, 0);
    EXPECT_EQ(pm.op_pmregexp, first) << "the compiled pattern stays";
    EXPECT_EQ(TL_stack_sp, TL_stack_base) << "the operand is taken off the stack";
}

TEST_F(RunTimeCompile, ChangedTextCompilesThroughThePreviousPatternsEngine)
{
    pm.op_pmregexp = S_counting_compile(Tarn_sv_2mortal(Tarn_newSVpvn("a", 1)), 0);
    S_compiles = 0;
    // "b" is as long as the seeded "a", so comparing lengths alone would wrongly keep the old
    // pattern. The "ab" further down covers the differing length.
    compile("b");
    EXPECT_EQ(S_compiles, 1);
    EXPECT_EQ(text(), "b");
    EXPECT_EQ(RX_BODY(pm.op_pmregexp)->engine_table, &S_counting_engine);
    compile("ab");
    EXPECT_EQ(S_compiles, 2) << "a text of another length";
}

TEST_F(RunTimeCompile, WithoutAPatternTheStatementsHintsChooseTheEngine)
{
    Tarn_reg_engine_register(&S_counting_engine);
    struct refcounted_he *const saved = cop.cop_hints_hash;
    // The hint's value is the address of the engine table, carried as an integer.
    cop.cop_hints_hash = Tarn_refcounted_he_new(nullptr, Tarn_sv_2mortal(Tarn_newSVpvn("regcomp", 7)),
                                                Tarn_sv_2mortal(Tarn_newSViv((IV)(uintptr_t)&S_counting_engine)));
    compile("x");
    // The hints are put back before the checks, because a failing ASSERT returns at once and would
    // leave the test's hints on the statement.
    Tarn_refcounted_he_free(cop.cop_hints_hash);
    cop.cop_hints_hash = saved;
    EXPECT_EQ(S_compiles, 1);
    ASSERT_NE(pm.op_pmregexp, nullptr);
    EXPECT_EQ(RX_BODY(pm.op_pmregexp)->engine_table, &S_counting_engine);

    // The pattern has to go first: while it is there, the next compile would use its engine, the
    // counting one, and the missing hint would prove nothing.
    SvREFCNT_dec(pm.op_pmregexp);
    pm.op_pmregexp = nullptr;
    compile("y");
    EXPECT_EQ(S_compiles, 1) << "no hint: the default choice";
    EXPECT_EQ(RX_BODY(pm.op_pmregexp)->engine_table, &TL_core_reg_engine);
}

TEST_F(RunTimeCompile, AFailedCompileLeavesNoPatternAndTheNextRunCompiles)
{
    // Puts a good pattern in place, so the null found after the failure shows that the old one was
    // dropped too.
    compile("a");
    std::string err;
    nops = 0;
    SV *const bad = Tarn_sv_2mortal(Tarn_newSVpvn("(a", 2));
    // The chain is built outside TARN_CATCH, so only the run itself can die inside it.
    OP *volatile start = chain(bad);
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, run(start));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(level, 2);
    EXPECT_NE(err.find("Unmatched ( in regex"), std::string::npos) << err;
    EXPECT_EQ(pm.op_pmregexp, nullptr);
    compile("(a)");
    EXPECT_EQ(text(), "(a)");
}

TEST_F(RunTimeCompile, CodeBlocksAreAllowedOnlyWhileTheSpecialOpCompiles)
{
    // Seeding with the counting engine sends both later compiles through S_counting_compile, which
    // records the allowance.
    pm.op_pmregexp = S_counting_compile(Tarn_sv_2mortal(Tarn_newSVpvn("a", 1)), 0);
    compile("b", OPf_SPECIAL);
    EXPECT_EQ(S_interp_cnt_seen, I32_MAX);
    EXPECT_EQ(TL_reginterp_cnt, 0) << "set back after the compile";
    compile("c");
    EXPECT_EQ(S_interp_cnt_seen, 0);
}

TEST_F(RunTimeCompile, TheTaintFlagFollowsTheStatementInTaintMode)
{
    const bool saved_tainting = TL_tainting;
    TL_tainting = true;
    TL_tainted = true;
    compile("t");
    EXPECT_TRUE(RX_BODY(pm.op_pmregexp)->extflags & RXf_TAINTED);
    TL_tainted = false;
    compile("t");
    EXPECT_FALSE(RX_BODY(pm.op_pmregexp)->extflags & RXf_TAINTED) << "cleared even when the text is kept";
    TL_tainting = false;
    TL_tainted = true;
    // New text forces a fresh compile while TL_tainted is set, yet the flag stays clear because
    // TL_tainting is off.
    compile("u");
    EXPECT_FALSE(RX_BODY(pm.op_pmregexp)->extflags & RXf_TAINTED) << "untouched outside taint mode";
    TL_tainted = false;
    TL_tainting = saved_tainting;
}

TEST_F(RunTimeCompile, TheResetClearsTheAllowanceAndTheTaint)
{
    TL_reginterp_cnt = 5;
    TL_tainted = true;
    reset.op_ppaddr = Tarn_pp_regcreset;
    reset.op_next = nullptr;
    TL_op = (OP *)&reset;
    (void)Tarn_runops_standard();
    EXPECT_EQ(TL_reginterp_cnt, 0);
    EXPECT_FALSE(TL_tainted);
}

TEST_F(RunTimeCompile, AQrObjectIsTakenWholeAsACopySharingItsProgram)
{
    REGEXP *const qr = Tarn_matchkit_compile(Tarn_sv_2mortal(Tarn_newSVpvn("q+", 2)), RXf_PMf_FOLD);
    // The mortal reference takes over the only count on the qr object, so freeing the reference
    // releases it.
    SV *const ref = Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)qr));
    compile("old");
    const U32 before = SvREFCNT(qr);
    run(chain(ref));
    ASSERT_NE(pm.op_pmregexp, nullptr);
    EXPECT_NE(pm.op_pmregexp, qr);
    EXPECT_EQ(RX_BODY(pm.op_pmregexp)->parent, qr);
    EXPECT_EQ(RX_BODY(pm.op_pmregexp)->program, RX_BODY(qr)->program);
    EXPECT_EQ(SvREFCNT(qr), before + 1) << "the copy holds one reference on the object";
}

// With /o the op points its operand's op_next at its own successor. Later passes then go from the
// constant straight to after and do not reach rcop.
TEST_F(RunTimeCompile, OnceLinksTheFirstChildPastTheCompile)
{
    pm.op_pmflags = PMf_KEEP;
    pm.op_private = OPpRUNTIME;
    OP *const start = chain(Tarn_sv_2mortal(Tarn_newSVpvn("k", 1)));
    run(start);
    EXPECT_EQ(start->op_next, &after);
    EXPECT_FALSE(pm.op_private & OPpRUNTIME);
}

TEST_F(RunTimeCompile, AnEmptyPatternLeavesTheOnceDecisionToTheLastMatch)
{
    PMOP last = {};
    last.op_pmflags = PMf_KEEP;
    PMOP *const saved_curpm = TL_curpm;
    // pm itself has no PMf_KEEP here, so the link can only come from this op. The old value is put
    // back before last goes out of scope.
    TL_curpm = &last;
    OP *const start = chain(Tarn_sv_2mortal(Tarn_newSVpvn("", 0)));
    run(start);
    TL_curpm = saved_curpm;
    EXPECT_EQ(start->op_next, &after) << "the last match has /o";
    EXPECT_EQ(text(), "") << "the empty pattern is compiled and kept";
}
