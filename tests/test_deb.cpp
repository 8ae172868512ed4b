// test_deb.cpp: the debugging op loop: the null-op warning, the trace and the op counts, the watch on a word.
#include "testutil.h"

#include <pthread.h>
#include <stdio.h>

#include <string>

// Tarn_watch gets the address of this word and the first op writes to it, so tests also read it to
// learn whether an op ran. It keeps its value from test to test, so each test that reads it sets
// it first.
static char *S_watched;

/* The run-time function of the test ops: the first one changes the watched word. */
static OP *S_test_pp(void)
{
    // Only the first op has op_private 1; the other two are zero-filled, so a run writes the word
    // once, at its start.
    if (TL_op->op_private == 1)
        S_watched = (char *)0x1234;
    // The loop goes on with the op returned here. The addition's op_next stays null, and that ends
    // the run.
    return TL_op->op_next;
}

class DebugLoop : public TarnTemporaries {
  protected:
    // The ops are members and not heap blocks, so TearDown releases just their values. The empty
    // braces zero each field that SetUp leaves alone.
    SVOP one{}, two{};
    BINOP add{};
    OP *saved_op = nullptr;
    U32 saved_debug = 0;
    COP *saved_curcop = nullptr;
    COP cop{};

    void SetUp() override
    {
        saved_op = TL_op;
        saved_debug = TL_debug;
        saved_curcop = TL_curcop;
        cop.op_type = OP_NEXTSTATE;
        cop.cop_warnings = pWARN_STD;
        TL_curcop = &cop;
        one.op_type = OP_CONST;
        one.op_sv = Tarn_newSViv(1);
        one.op_private = 1;
        two.op_type = OP_CONST;
        two.op_sv = Tarn_newSViv(2);
        add.op_type = OP_ADD;
        one.op_next = (OP *)&two;
        two.op_next = (OP *)&add;
        one.op_ppaddr = two.op_ppaddr = add.op_ppaddr = S_test_pp;
        // Counts from an earlier run would add to the exact numbers the profile test expects. The
        // table can be absent, hence the check.
        if (TL_profiledata)
            memset(TL_profiledata, 0, MAXO * sizeof(U32));
    }
    void TearDown() override
    {
        SvREFCNT_dec(one.op_sv);
        SvREFCNT_dec(two.op_sv);
        TL_op = saved_op;
        TL_debug = saved_debug;
        TL_curcop = saved_curcop;
        // Ends the watch, so that loops run by later tests do not go on comparing S_watched.
        TL_watchaddr = nullptr;
        TarnTemporaries::TearDown();
    }
    std::string run()
    {
        // A finished run leaves TL_op null, so the start of the chain is set again for each run.
        TL_op = (OP *)&one;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Tarn_runops_debug(), 0);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(DebugLoop, NullOpWarnsAndReturns)
{
    TL_op = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Tarn_runops_debug(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().substr(0, 14), "NULL OP IN RUN");
}

TEST_F(DebugLoop, WithoutFlagsRunsEveryOpAndClearsTheTaint)
{
    TL_debug = 0;
    // Set beforehand, so that the false after the run shows the loop cleared it.
    TL_tainted = true;
    EXPECT_EQ(run(), "");
    EXPECT_EQ(TL_op, nullptr);
    EXPECT_FALSE(TL_tainted);
}

TEST_F(DebugLoop, TraceShowsConstantsAndProfileCountsByType)
{
    TL_debug = 0x8 | 0x40;
#ifdef TARN_DEBUGGING
    /* The op's name comes through the trace writer, which puts the statement's place first. */
    EXPECT_EQ(run(), "(:0)\tconst(IV(1))\n(:0)\tconst(IV(2))\n(:0)\tadd\n");
#else
    // This build's trace has no op names: a constant shows its value in parentheses, and the
    // addition leaves an empty line.
    EXPECT_EQ(run(), "(IV(1))\n(IV(2))\n\n");
#endif
    ::testing::internal::CaptureStderr();
    Tarn_debprofdump();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "    2 const\n    1 add\n");
}

TEST_F(DebugLoop, StackMarkBeforeEachOp)
{
    TL_debug = 0x2;
#ifdef TARN_DEBUGGING
    EXPECT_EQ(run(), "    =>  \n    =>  \n    =>  \n") << "the stack is empty before each op";
#else
    EXPECT_EQ(run(), "    =>      =>      =>  ");
#endif
}

TEST_F(DebugLoop, ChangedWatchIsReportedBeforeEveryLaterOp)
{
    // The old value must be in place before Tarn_watch, which records it as the value to compare
    // with.
    S_watched = (char *)0x10;
    ::testing::internal::CaptureStderr();
    Tarn_watch(&S_watched);
    char want[128];
    snprintf(want, sizeof want, "WATCHING, %lx is currently 10\n", (unsigned long)(UV)&S_watched);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), want);
    TL_debug = 0x80000;
    snprintf(want, sizeof want, "WARNING: %lx changed from 10 to 1234\n", (unsigned long)(UV)&S_watched);
    // The first op makes the change, so the warning comes before the second and before the third
    // op. The recorded value is not updated: both lines say from 10 to 1234.
    EXPECT_EQ(run(), std::string(want) + want);
}

/* The debugging op loop run on a thread whose whole native stack is smaller than what must stay free
   below a nested loop. */
struct SmallStackRun {
    std::string err;
};

static void *S_run_on_small_stack(void *arg)
{
    SmallStackRun *const r = (SmallStackRun *)arg;
    // The death is turned into text on this thread; the test reads it after the join.
    TARN_CROAK_TEXT(r->err, Tarn_runops_debug());
    return nullptr;
}

TEST_F(DebugLoop, NestingPastTheNativeStackDiesBeforeRunningAnOp)
{
    const I32 saved_depth = TL_runops_depth;
    // The message quotes this depth, so 7 here gives "more than 7 nested calls".
    TL_runops_depth = 7;
    TL_op = (OP *)&one;
    S_watched = nullptr;
    SmallStackRun r;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 160 * 1024);
    pthread_t thread;
    const int made = pthread_create(&thread, &attr, S_run_on_small_stack, &r);
    pthread_attr_destroy(&attr);
    // Without a created thread the handle holds nothing to join. The join also keeps this thread
    // from touching the interpreter's variables while the other one runs.
    if (made == 0)
        pthread_join(thread, nullptr);
    // Put back before the assertion, which leaves the test at once when it fails.
    TL_runops_depth = saved_depth;
    ASSERT_EQ(made, 0);
    EXPECT_NE(r.err.find("Deep recursion: more than 7 nested calls from native code into scripts"), std::string::npos)
        << r.err;
    EXPECT_EQ(S_watched, nullptr) << "no op ran";
}

TEST_F(DebugLoop, DeepNestingRunsWhileTheNativeStackHoldsIt)
{
    const I32 saved_depth = TL_runops_depth;
    TL_runops_depth = 5000;
    S_watched = nullptr;
    const std::string out = run();
    TL_runops_depth = saved_depth;
    EXPECT_EQ(S_watched, (char *)0x1234) << "the ops ran at a depth a fixed count would refuse";
}

#ifdef TARN_DEBUGGING
TEST_F(DebugLoop, StackListingShowsValuesAndMarks)
{
    SV **const saved_sp = TL_stack_sp;
    I32 *const saved_mark = TL_markstack_ptr;
    TL_stack_sp = TL_stack_base;
    TL_markstack_ptr = TL_markstack;
    SV **sp = TL_stack_sp;
    XPUSHs(one.op_sv);
    PUSHMARK(sp);
    XPUSHs(two.op_sv);
    // The pushes moved only the local sp; the listing reads TL_stack_sp, so the new top must be
    // stored first. The mark set between the two pushes becomes the star between the values.
    PUTBACK;
    ::testing::internal::CaptureStderr();
    Tarn_debstack();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "    =>    IV(1)  *  IV(2)\n");
    // A second mark, now above both values, adds the star at the end of the line.
    PUSHMARK(sp);
    ::testing::internal::CaptureStderr();
    Tarn_deb_stack_all();
    const std::string all = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(all.substr(0, 15), "STACK 0: MAIN\n ") << all;
    const std::string tail = "    =>    IV(1)  *  IV(2)  *\n";
    // Checked first because the subtraction below would wrap around for a shorter text.
    ASSERT_GE(all.size(), tail.size()) << all;
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail) << all;
    TL_stack_sp = saved_sp;
    TL_markstack_ptr = saved_mark;
}

TEST_F(DebugLoop, TraceLinesStartWithTheStatementsPlace)
{
    cop.cop_line = 12;
    ::testing::internal::CaptureStderr();
    Tarn_deb("%s-%d\n", "x", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "(:12)\tx-3\n");
}
#endif
