// test_fold.cpp: constant folding: which operators are run at compile time, what replaces them, and
// that a failing run leaves the operator as written with the interpreter's state as it was.
#include "opbuild_testutil.h"
#include "toke.h"

namespace {

// S_ck_target writes both and TheResultIsTakenFromTheTargetSlot reads them; a check routine can
// return nothing but the op, so the slot and its SV travel through globals.
PADOFFSET g_targ;
SV *g_target_sv;

/* A check routine that gives the op its target at once, so that the test knows the slot. */
OP *S_ck_target(OP *o)
{
    // The slot index and the SV in it are noted before the new op can be folded, because a fold
    // empties the slot and the SV could not be found there afterwards.
    g_targ = o->op_targ = Tarn_pad_alloc(o->op_type, SVs_PADTMP);
    g_target_sv = TL_curpad[g_targ];
    return o;
}

/* An operand that leaves its run as an exit does, without unwinding anything. */
OP *S_pp_jump_exit(void)
{
    // The jump does not come back, so no return follows. The last test sees this exit code as the
    // 2 in the panic text.
    JMPENV_JUMP(JE_LEVEL_EXIT);
}

OP *g_folded;

// SetUp notes the depth of four stacks and TearDown compares them, so each test also proves that
// its folds, finished or abandoned, left the interpreter balanced.
class FoldTest : public OpBuildTest {
  protected:
    void SetUp() override
    {
        OpBuildTest::SetUp();
        if (!TL_errgv)
            TL_errgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV));
        // A glob may exist without a scalar, and both the reset below and Errsv() need one.
        if (!GvSV(TL_errgv))
            Tarn_gv_add_by_type(TL_errgv, SVt_PV);
        Tarn_sv_setpvn(GvSV(TL_errgv), "", 0);
        // Depths are kept as offsets, not pointers, since a stack that grows may move in memory.
        sp0 = TL_stack_sp - TL_stack_base;
        mark0 = TL_markstack_ptr - TL_markstack;
        scope0 = TL_scopestack_ix;
        cx0 = cxstack_ix;
    }
    void TearDown() override
    {
        EXPECT_EQ(TL_stack_sp - TL_stack_base, sp0) << "the argument stack is as it was";
        EXPECT_EQ(TL_markstack_ptr - TL_markstack, mark0);
        EXPECT_EQ(TL_scopestack_ix, scope0);
        EXPECT_EQ(cxstack_ix, cx0) << "no eval record is left behind";
        EXPECT_EQ(TL_curcop, &TL_compiling);
        EXPECT_EQ(TL_warnhook, nullptr);
        OpBuildTest::TearDown();
    }
    static OP *Num(NV nv) { return ConstSV(Tarn_newSVnv(nv)); }
    static OP *Bin(I32 type, OP *a, OP *b) { return Tarn_newBINOP(type, 0, a, b); }
    // Returns null, after a failed expectation, when the op was not folded. The SV still belongs
    // to the op, so use it before freeing the op.
    static SV *Value(OP *o)
    {
        EXPECT_EQ(o->op_type, (unsigned)OP_CONST);
        return o->op_type == OP_CONST ? cSVOPx(o)->op_sv : nullptr;
    }
    // The "?" keeps an error variable without a string apart from an empty one, which is what the
    // tests expect.
    static std::string Errsv() { return SvPOK(ERRSV) ? std::string(SvPVX_const(ERRSV), SvCUR(ERRSV)) : "?"; }

    SSize_t sp0 = 0, mark0 = 0;
    I32 scope0 = 0, cx0 = 0;
};

TEST_F(FoldTest, OperatorsOverConstantsBecomeTheirResult)
{
    OP *o = Bin(OP_ADD, Const(1), Const(2));
    EXPECT_EQ(SvIV(Value(o)), 3);
    Tarn_op_free(o);

    // The inner add is built first and is already the constant 3 when the multiply sees it, giving
    // 3 * 4 = 12.
    o = Bin(OP_MULTIPLY, Bin(OP_ADD, Const(1), Const(2)), Const(4));
    EXPECT_EQ(SvIV(Value(o)), 12) << "an inner fold makes the outer one foldable";
    Tarn_op_free(o);

    o = Bin(OP_CONCAT, ConstPV("ab"), ConstPV("cd"));
    EXPECT_STREQ(SvPV_nolen(Value(o)), "abcd");
    Tarn_op_free(o);

    o = Tarn_newUNOP(OP_NEGATE, 0, Const(5));
    EXPECT_EQ(SvIV(Value(o)), -5);
    Tarn_op_free(o);

    /* a result that belongs to no target: the op takes a reference of its own */
    o = Bin(OP_EQ, Const(4), Const(4));
    // Freeing the op must drop only the reference it took; the shared yes value has to survive, as
    // the last line checks.
    EXPECT_EQ(Value(o), &TL_sv_yes);
    Tarn_op_free(o);
    EXPECT_TRUE(SvTRUE(&TL_sv_yes));
}

TEST_F(FoldTest, TheResultIsTakenFromTheTargetSlot)
{
    TL_check[OP_ADD] = S_ck_target;
    OP *const o = Bin(OP_ADD, Const(20), Const(22));
    SV *const sv = Value(o);
    // The constant takes over the pad's SV itself. The slot gets undef in exchange, the temporary
    // flags go and the count is 1, so the op is the sole owner.
    EXPECT_EQ(sv, g_target_sv) << "no copy";
    EXPECT_EQ(SvIV(sv), 42);
    EXPECT_EQ(TL_curpad[g_targ], &TL_sv_undef) << "the slot gave up its value";
    EXPECT_FALSE(SvFLAGS(sv) & (SVs_PADTMP | SVs_TEMP));
    EXPECT_EQ(SvREFCNT(sv), 1u);
    Tarn_op_free(o);
}

TEST_F(FoldTest, ADieWhileFoldingLeavesTheOperator)
{
    OP *const one = Const(1);
    OP *o = Bin(OP_DIVIDE, one, Const(0));
    ASSERT_EQ(o->op_type, (unsigned)OP_DIVIDE);
    // The attempt had to thread the operands to run them; after the die, op_next must lead to the
    // first operand, so that the operator can still be linked into the program.
    EXPECT_EQ(o->op_next, one) << "threaded from its first operand again";
    EXPECT_EQ(Errsv(), "") << "the error is not kept";
    Tarn_op_free(o);

    /* a die handler is not called */
    SV *const handler = Tarn_newSVpvn("not a sub", 9);
    TL_diehook = handler;
    o = Bin(OP_DIVIDE, Const(2), Const(0));
    EXPECT_EQ(o->op_type, (unsigned)OP_DIVIDE);
    EXPECT_EQ(TL_diehook, handler) << "the handler is back afterwards";
    // Cleared before the handler is released, so that the hook does not point at a freed SV.
    TL_diehook = nullptr;
    SvREFCNT_dec(handler);
    Tarn_op_free(o);
}

TEST_F(FoldTest, AWarningCancelsTheFoldWhenItsCategoryIsOn)
{
    std::string out;
    // "abc" is not a number, so running the add would warn. The whole fold is dropped instead.
    TARN_WARNINGS(out, g_folded = Bin(OP_ADD, ConstPV("abc"), Const(1)));
    EXPECT_EQ(g_folded->op_type, (unsigned)OP_ADD) << "the warning is left for run time";
    EXPECT_EQ(out, "") << "and not given now";
    EXPECT_EQ(Errsv(), "");
    Tarn_op_free(g_folded);

    // With warnings off nothing stands in the way: "abc" counts as 0, and 0 + 1 folds to 1.
    TL_compiling.cop_warnings = pWARN_NONE;
    TARN_WARNINGS(out, g_folded = Bin(OP_ADD, ConstPV("abc"), Const(1)));
    EXPECT_EQ(SvIV(Value(g_folded)), 1);
    EXPECT_EQ(out, "");
    Tarn_op_free(g_folded);
}

TEST_F(FoldTest, OperandsThatAreNotPlainConstantsAreNotRun)
{
    struct Case {
        const char *what;
        OP *(*build)(FoldTest *);
    } const cases[] = {
        {"a variable", [](FoldTest *) { return Bin(OP_ADD, Pad(OP_PADSV, Lexical("$v")), Const(1)); }},
        {"a bareword",
         [](FoldTest *) {
             OP *const bare = ConstPV("word");
             // Apart from this flag the operand is an ordinary string constant, which would fold
             // to "wordx".
             bare->op_private |= OPpCONST_BARE;
             return Bin(OP_CONCAT, bare, ConstPV("x"));
         }},
        {"a package variable", [](FoldTest *) { return Bin(OP_ADD, Package(OP_RV2SV, "main::fold_v"), Const(1)); }},
    };
    for (const Case &c : cases) {
        OP *const o = c.build(this);
        EXPECT_NE(o->op_type, (unsigned)OP_CONST) << c.what;
        Tarn_op_free(o);
    }
}

TEST_F(FoldTest, TheIntegerPragmaChoosesTheIntegerVariant)
{
    TL_hints |= HINT_INTEGER;
    OP *o = Bin(OP_ADD, Num(1.5), Num(1.5));
    // Either outcome is accepted, but a folded value must be 1 + 1 = 2 and not the 3 of a
    // floating-point add.
    if (o->op_type == OP_CONST)
        EXPECT_EQ(SvIV(Value(o)), 2) << "integer addition of the operands' integer parts";
    else
        EXPECT_EQ(o->op_type, (unsigned)OP_I_ADD);
    Tarn_op_free(o);

    /* -bareword is a string negation still, and allowed under strict subs */
    OP *const bare = ConstPV("word");
    // The integer hint is still on, yet the type must stay OP_NEGATE, and building the negation
    // must clear the strict bit.
    bare->op_private |= OPpCONST_BARE | OPpCONST_STRICT;
    o = Tarn_newUNOP(OP_NEGATE, 0, bare);
    EXPECT_EQ(o->op_type, (unsigned)OP_NEGATE);
    EXPECT_FALSE(bare->op_private & OPpCONST_STRICT);
    Tarn_op_free(o);
}

TEST_F(FoldTest, LocaleDependentOperatorsWaitForRunTime)
{
    TL_hints |= HINT_LOCALE;
    OP *o = Bin(OP_SLT, ConstPV("a"), ConstPV("b"));
    EXPECT_EQ(o->op_type, (unsigned)OP_SLT);
    // A fold that was tried and failed leaves op_next set, so null shows that the operator was
    // ruled out beforehand.
    EXPECT_EQ(o->op_next, nullptr) << "not even threaded for a run";
    Tarn_op_free(o);
    o = Tarn_newUNOP(OP_UC, 0, ConstPV("a"));
    EXPECT_EQ(o->op_type, (unsigned)OP_UC);
    EXPECT_EQ(o->op_next, nullptr);
    Tarn_op_free(o);

    /* other operators fold as usual */
    o = Bin(OP_CONCAT, ConstPV("a"), ConstPV("b"));
    EXPECT_STREQ(SvPV_nolen(Value(o)), "ab");
    Tarn_op_free(o);
}

TEST_F(FoldTest, NothingRunsAfterACompileError)
{
    // This creates TL_parser, whose error count the next line sets.
    Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpvn("", 0)), nullptr, false);
    TL_parser->errors = 1;
    OP *const o = Bin(OP_ADD, Const(1), Const(2));
    EXPECT_EQ(o->op_type, (unsigned)OP_ADD);
    EXPECT_EQ(o->op_next, nullptr);
    Tarn_op_free(o);
}

TEST_F(FoldTest, AnyOtherWayOutOfTheRunIsAPanic)
{
    // The op still has the type of a constant, so it passes as foldable; only the function it runs
    // is changed, to one that jumps out.
    OP *const odd = Const(1);
    odd->op_ppaddr = S_pp_jump_exit;
    std::string out;
    OPBUILD_CROAK_TEXT(out, Bin(OP_ADD, odd, Const(2)));
    EXPECT_NE(out.find("panic: fold_constants JMPENV_PUSH returned 2"), std::string::npos) << out;
    EXPECT_EQ(TL_diehook, nullptr);
}

} // namespace
