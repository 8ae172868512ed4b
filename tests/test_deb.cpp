// test_deb.cpp: the debugging op loop: the null-op warning, the trace and the op counts, the watch on a word.
#include "testutil.h"

#include <stdio.h>

#include <string>

static char *S_watched;

/* The run-time function of the test ops: the first one changes the watched word. */
static OP *S_test_pp(void)
{
    if (TL_op->op_private == 1)
        S_watched = (char *)0x1234;
    return TL_op->op_next;
}

class DebugLoop : public TarnTemporaries {
  protected:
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
        TL_watchaddr = nullptr;
        TarnTemporaries::TearDown();
    }
    std::string run()
    {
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
    TL_tainted = true;
    EXPECT_EQ(run(), "");
    EXPECT_EQ(TL_op, nullptr);
    EXPECT_FALSE(TL_tainted);
}

TEST_F(DebugLoop, TraceShowsConstantsAndProfileCountsByType)
{
    TL_debug = 0x8 | 0x40;
    EXPECT_EQ(run(), "(IV(1))\n(IV(2))\n\n");
    ::testing::internal::CaptureStderr();
    Tarn_debprofdump();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "    2 const\n    1 add\n");
}

TEST_F(DebugLoop, StackMarkBeforeEachOp)
{
    TL_debug = 0x2;
    EXPECT_EQ(run(), "    =>      =>      =>  ");
}

TEST_F(DebugLoop, ChangedWatchIsReportedBeforeEveryLaterOp)
{
    S_watched = (char *)0x10;
    ::testing::internal::CaptureStderr();
    Tarn_watch(&S_watched);
    char want[128];
    snprintf(want, sizeof want, "WATCHING, %lx is currently 10\n", (unsigned long)(UV)&S_watched);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), want);
    TL_debug = 0x80000;
    snprintf(want, sizeof want, "WARNING: %lx changed from 10 to 1234\n", (unsigned long)(UV)&S_watched);
    EXPECT_EQ(run(), std::string(want) + want);
}
