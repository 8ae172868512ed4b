// test_eval.cpp: the compile of a pattern's code block, which no script reaches until patterns run code,
// and the names of evals when their counter is near its end.
#include "testutil.h"

#include <string>

namespace {

std::string errsv(void)
{
    SV *const err = ERRSV;
    return SvPOK(err) ? std::string(SvPVX(err), SvCUR(err)) : std::string();
}

/* A statement of the running program, as if the code block's pattern ran there. */
class CodeBlock : public TarnTemporaries {
  protected:
    COP running = {};
    COP *saved_cop = nullptr;
    U32 saved_evalseq = 0;
    void SetUp() override
    {
        tarn_test_compile_globs();
        saved_cop = TL_curcop;
        saved_evalseq = TL_evalseq;
        running.cop_line = 3;
        running.cop_stash = TL_defstash;
        running.cop_filegv = CopFILEGV(&TL_compiling);
        TL_curcop = &running;
    }
    void TearDown() override
    {
        TL_curcop = saved_cop;
        TL_evalseq = saved_evalseq;
        TarnTemporaries::TearDown();
    }
};

OP *g_start;
AV *g_pad;
OP *g_first;

__attribute__((noinline)) int compile(const char *code, std::string *err)
{
    g_start = nullptr;
    g_pad = nullptr;
    g_first = nullptr;
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, g_first = Tarn_sv_compile_2op(Tarn_sv_2mortal(Tarn_newSVpv(code, 0)), &g_start, "re", &g_pad));
    *err = ::testing::internal::GetCapturedStderr();
    return level;
}

} // namespace

TEST_F(CodeBlock, TheCodeRunsUpToItsNulledRootAndGivesItsValue)
{
    std::string err;
    const I32 scopes = TL_scopestack_ix;
    const I32 cxix = cxstack_ix;
    const int level = compile("6 * 7", &err);
    TARN_SKIP_IF_WAITING(err);
    ASSERT_EQ(level, 0) << err;
    EXPECT_EQ(TL_scopestack_ix, scopes) << "the compile's scope is left";
    EXPECT_EQ(cxstack_ix, cxix) << "and its eval record popped";
    ASSERT_NE(g_start, nullptr);
    EXPECT_EQ(g_start->op_type, (unsigned)OP_NULL) << "the root is a null op";
    ASSERT_NE(g_pad, nullptr);
    EXPECT_GE(SvREFCNT(g_pad), 1u);

    /* Run from the first op: the chain ends at the root, leaving the value. */
    const OP *last = g_first;
    while (last->op_next)
        last = last->op_next;
    EXPECT_EQ(last, g_start) << "the code ends at its root";
    SV **const base = TL_stack_sp;
    /* The statement in the code resets the stack to the floor of the innermost record. */
    CX_FRAME *cx;
    I32 gimme = G_SCALAR;
    PUSHBLOCK(cx, CXt_BLOCK, base);
    AV *const oldpad = TL_comppad;
    TL_comppad = g_pad;
    TL_curpad = AvARRAY(g_pad);
    TL_op = g_first;
    (void)Tarn_runops_standard();
    TL_comppad = oldpad;
    TL_curpad = oldpad ? AvARRAY(oldpad) : nullptr;
    cxstack_ix--;
    TARN_UNUSED(cx);
    TARN_UNUSED(gimme);
    ASSERT_EQ(TL_stack_sp, base + 1);
    EXPECT_EQ(SvIV(*TL_stack_sp), 42);
    TL_stack_sp = base;
    Tarn_op_free(g_start);
    SvREFCNT_dec(g_pad);
}

TEST_F(CodeBlock, ACompileErrorDiesNamingThePattern)
{
    std::string err;
    const I32 scopes = TL_scopestack_ix;
    const I32 cxix = cxstack_ix;
    TL_in_eval = 0;
    const int level = compile("6 *;", &err);
    TARN_SKIP_IF_WAITING(err);
    EXPECT_EQ(level, 2);
    EXPECT_NE(err.find("syntax error at (re_eval "), std::string::npos) << err;
    EXPECT_NE(err.find("Compilation failed in regexp"), std::string::npos) << err;
    EXPECT_EQ(TL_scopestack_ix, scopes);
    EXPECT_EQ(cxstack_ix, cxix) << "the code block's eval record is gone";
}

/* The names have room for every count: no formatter croaks, none is cut short. */
TEST_F(CodeBlock, NamesNearTheEndOfTheCounter)
{
    std::string err;
    TL_evalseq = U32_MAX - 1;
    const int level = compile("6 *;", &err);
    TARN_SKIP_IF_WAITING(err);
    EXPECT_EQ(level, 2);
    EXPECT_NE(err.find("(re_eval 4294967295) line 1"), std::string::npos) << err;
    EXPECT_EQ(TL_evalseq, U32_MAX);
}

TEST_F(CodeBlock, AnEvalStringNearTheEndOfTheCounter)
{
    TL_evalseq = U32_MAX - 1;
    const SSize_t depth = TL_stack_sp - TL_stack_base;
    ENTER;
    SAVETMPS;
    ::testing::internal::CaptureStderr();
    const I32 n = Tarn_eval_sv(Tarn_sv_2mortal(Tarn_newSVpv("die 'near the end'", 0)), G_SCALAR);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 1);
    TL_stack_sp -= n;
    EXPECT_EQ(TL_stack_sp - TL_stack_base, depth);
    const std::string err = errsv();
    FREETMPS;
    LEAVE;
    TARN_SKIP_IF_WAITING(out);
    EXPECT_EQ(err, "near the end at (eval 4294967295) line 1.\n");
}
