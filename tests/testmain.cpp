// testmain.cpp: one interpreter, constructed once, for every unit test, and the guard that gives each test
// the interpreter as the test before it found it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tarn.h"

extern char **environ;

/* The interpreter state that tests change to set up what they test: the running statement and op, the
   compile state, the stacks, the warnings, the environment. Saved when each test starts and put back when
   it ends, after the test's own tear-down, so that no test runs on what an earlier one left behind (a
   statement or op pointer into a finished test's frame, an open scope, a changed line or package). */
struct InterpreterState {
    COP *curcop;
    COP compiling;
    OP *op;
    HV *curstash;
    HV *defstash;
    GV *defgv;
    U32 hints;
    U8 dowarn;
    U8 in_eval;
    U8 localizing;
    I32 statusvalue;
    bool tainting;
    bool tainted;
    char *op_mask;
    parser_state *parser;
    CV *compcv;
    AV *comppad;
    AV *comppad_name;
    SV **curpad;
    I32 padix;
    I32 min_intro_pending;
    I32 max_intro_pending;
    bool cv_has_eval;
    bool pad_reset_pending;
    OP *eval_root;
    OP *eval_start;
    OP *main_root;
    OP *main_start;
    GV *ofsgv;
    GV *last_in_gv;
    STACK_SET *curstackinfo;
    I32 cx_top;
    AV *curstack;
    SSize_t stack_depth;
    SSize_t stack_fill;
    void *nice_chunk;
    SSize_t mark_depth;
    I32 tmps_floor;
    I32 scopestack_ix;
    I32 savestack_ix;
    STRLEN errors_len;
    std::vector<std::string> environment;
};

static std::vector<std::string> S_environment(void)
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; e++)
        env.emplace_back(*e);
    std::sort(env.begin(), env.end());
    return env;
}

static void S_save_state(InterpreterState *s)
{
    s->curcop = TL_curcop;
    s->compiling = TL_compiling;
    s->op = TL_op;
    s->curstash = TL_curstash;
    s->defstash = TL_defstash;
    s->defgv = TL_defgv;
    s->hints = TL_hints;
    s->dowarn = TL_dowarn;
    s->in_eval = TL_in_eval;
    s->localizing = TL_localizing;
    s->statusvalue = TL_statusvalue;
    s->tainting = TL_tainting;
    s->tainted = TL_tainted;
    s->op_mask = TL_op_mask;
    s->parser = TL_parser;
    s->compcv = TL_compcv;
    s->comppad = TL_comppad;
    s->comppad_name = TL_comppad_name;
    s->curpad = TL_curpad;
    s->padix = TL_padix;
    s->min_intro_pending = TL_min_intro_pending;
    s->max_intro_pending = TL_max_intro_pending;
    s->cv_has_eval = TL_cv_has_eval;
    s->pad_reset_pending = TL_pad_reset_pending;
    s->eval_root = TL_eval_root;
    s->eval_start = TL_eval_start;
    s->main_root = TL_main_root;
    s->main_start = TL_main_start;
    s->ofsgv = TL_ofsgv;
    s->last_in_gv = TL_last_in_gv;
    s->curstackinfo = TL_curstackinfo;
    s->cx_top = cxstack_ix;
    s->curstack = TL_curstack;
    s->stack_depth = TL_stack_sp - TL_stack_base;
    s->stack_fill = AvFILLp(TL_curstack);
    s->nice_chunk = TL_nice_chunk;
    s->mark_depth = TL_markstack_ptr - TL_markstack;
    s->tmps_floor = TL_tmps_floor;
    s->scopestack_ix = TL_scopestack_ix;
    s->savestack_ix = TL_savestack_ix;
    s->errors_len = TL_errors ? SvCUR(TL_errors) : 0;
    s->environment = S_environment();
}

/* Puts the state back. What cannot simply be put back because it would run or free something of the
   finished test (scopes it left open, an argument stack it left in place, a changed environment) is a
   failure of that test; the state is repaired as far as it can be all the same. */
static void S_restore_state(const InterpreterState *s)
{
    if (TL_scopestack_ix != s->scopestack_ix || TL_savestack_ix != s->savestack_ix)
        ADD_FAILURE() << "the test left " << TL_scopestack_ix - s->scopestack_ix << " scope(s) and "
                      << TL_savestack_ix - s->savestack_ix << " save-stack entries behind";
    if (TL_savestack_ix > s->savestack_ix)
        Tarn_leave_scope(s->savestack_ix);
    TL_scopestack_ix = s->scopestack_ix;
    TL_savestack_ix = s->savestack_ix;
    if (TL_curstackinfo != s->curstackinfo) {
        ADD_FAILURE() << "the test left another stack set in place";
        TL_curstackinfo = s->curstackinfo;
    }
    if (cxstack_ix != s->cx_top) {
        ADD_FAILURE() << "the test left " << cxstack_ix - s->cx_top << " context record(s) behind";
        cxstack_ix = s->cx_top;
    }
    if (TL_curstack != s->curstack) {
        ADD_FAILURE() << "the test left another argument stack in place";
        TL_curstack = s->curstack;
        TL_stack_base = AvARRAY(TL_curstack);
        TL_stack_max = TL_stack_base + AvMAX(TL_curstack);
    }
    TL_stack_sp = TL_stack_base + s->stack_depth;
    AvFILLp(TL_curstack) = s->stack_fill;
    /* A block that growing an array or stack offered for the next head arena. */
    if (!s->nice_chunk && TL_nice_chunk) {
        Safefree(TL_nice_chunk);
        TL_nice_chunk = nullptr;
        TL_nice_chunk_size = 0;
    }
    TL_markstack_ptr = TL_markstack + s->mark_depth;
    TL_tmps_floor = s->tmps_floor;
    Tarn_free_tmps();

    TL_curcop = s->curcop;
    if (TL_compiling.cop_warnings != s->compiling.cop_warnings && specialWARN(s->compiling.cop_warnings)) {
        if (!specialWARN(TL_compiling.cop_warnings))
            free(TL_compiling.cop_warnings);
        TL_compiling.cop_warnings = s->compiling.cop_warnings;
    }
    CopLINE_set(&TL_compiling, CopLINE(&s->compiling));
    CopFILEGV(&TL_compiling) = CopFILEGV(&s->compiling);
    TL_compiling.cop_hints = s->compiling.cop_hints;
    TL_compiling.cop_seq = s->compiling.cop_seq;
    if (!s->compiling.cop_hints_hash)
        TL_compiling.cop_hints_hash = nullptr;
    TL_op = s->op;
    /* The main package and the glob of $_ are made by the first test that needs them, for all after it. */
    if (s->defstash)
        TL_defstash = s->defstash;
    if (s->defgv)
        TL_defgv = s->defgv;
    if (s->curstash)
        TL_curstash = s->curstash;
    if (CopSTASH(&s->compiling))
        CopSTASH(&TL_compiling) = CopSTASH(&s->compiling);
    TL_hints = s->hints;
    TL_dowarn = s->dowarn;
    TL_in_eval = s->in_eval;
    TL_localizing = s->localizing;
    TL_statusvalue = s->statusvalue;
    TL_tainting = s->tainting;
    TL_tainted = s->tainted;
    TL_op_mask = s->op_mask;
    TL_parser = s->parser;
    TL_compcv = s->compcv;
    TL_comppad = s->comppad;
    TL_comppad_name = s->comppad_name;
    TL_curpad = s->curpad;
    TL_padix = s->padix;
    TL_min_intro_pending = s->min_intro_pending;
    TL_max_intro_pending = s->max_intro_pending;
    TL_cv_has_eval = s->cv_has_eval;
    TL_pad_reset_pending = s->pad_reset_pending;
    TL_eval_root = s->eval_root;
    TL_eval_start = s->eval_start;
    TL_main_root = s->main_root;
    TL_main_start = s->main_start;
    TL_ofsgv = s->ofsgv;
    TL_last_in_gv = s->last_in_gv;
    /* Compile errors still queued would come out with the next test's first croak. */
    if (TL_errors && SvCUR(TL_errors) > s->errors_len)
        SvCUR_set(TL_errors, s->errors_len);

    if (S_environment() != s->environment)
        ADD_FAILURE() << "the test left the process environment changed";
}

class InterpreterGuard : public ::testing::EmptyTestEventListener {
    InterpreterState saved_;

  public:
    void OnTestStart(const ::testing::TestInfo &) override { S_save_state(&saved_); }
    void OnTestEnd(const ::testing::TestInfo &) override { S_restore_state(&saved_); }
};

/* The guard itself: what it puts back, and what it counts against the test. */

TEST(TestGuard, StatementAndCompileStateComeBack)
{
    InterpreterState s;
    S_save_state(&s);
    COP cop = {};
    TL_curcop = &cop;
    CopLINE_set(&TL_compiling, CopLINE(&s.compiling) + 7);
    TL_hints ^= HINT_STRICT_VARS;
    TL_in_eval ^= EVAL_WARNONLY;
    Tarn_sv_2mortal(Tarn_newSViv(1));
    S_restore_state(&s);
    EXPECT_EQ(TL_curcop, s.curcop);
    EXPECT_EQ(CopLINE(&TL_compiling), CopLINE(&s.compiling));
    EXPECT_EQ(TL_hints, s.hints);
    EXPECT_EQ(TL_in_eval, s.in_eval);
    EXPECT_EQ(TL_tmps_ix, TL_tmps_floor) << "the temporaries are released";
}

TEST(TestGuard, WhatCannotSimplyBePutBackFailsTheTest)
{
    InterpreterState s;
    S_save_state(&s);
    ENTER;
    EXPECT_NONFATAL_FAILURE(S_restore_state(&s), "scope(s)");
    EXPECT_EQ(TL_scopestack_ix, s.scopestack_ix);

    Tarn_my_setenv("TARN_TEST_GUARD", "1");
    EXPECT_NONFATAL_FAILURE(S_restore_state(&s), "environment");
    Tarn_my_setenv("TARN_TEST_GUARD", nullptr);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    /* Listeners hear of a test's end last-added first: the guard, added after the result printer, puts the
       state back before the result is printed, so that what it finds counts against the test that left it. */
    ::testing::UnitTest::GetInstance()->listeners().Append(new InterpreterGuard);
    return RUN_ALL_TESTS();
}
