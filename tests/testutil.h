// testutil.h: helpers for unit tests of the interpreter's internals.
#ifndef TARN_TESTUTIL_H
#define TARN_TESTUTIL_H

#include <gtest/gtest.h>

#include <string>

#include "tarn.h"

/* Runs code under an exception frame. Returns the level it was left with: 0 when it returned normally,
   2 after an exit or an uncaught die (whose message went to standard error). The code must not hold
   locals with destructors across the jump. */
#define TARN_CATCH(level, code)        \
    do {                               \
        dJMPENV;                       \
        int tarn_catch_ret_;           \
        JMPENV_PUSH(tarn_catch_ret_);  \
        if (tarn_catch_ret_ == 0) {    \
            code;                      \
        }                              \
        JMPENV_POP;                    \
        (level) = tarn_catch_ret_;     \
    } while (0)

/* Runs code that is expected to croak; returns what it wrote to standard error. */
#define TARN_CROAK_TEXT(out, code)                         \
    do {                                                   \
        int tarn_level_;                                   \
        ::testing::internal::CaptureStderr();              \
        TARN_CATCH(tarn_level_, code);                     \
        (out) = ::testing::internal::GetCapturedStderr();  \
        EXPECT_EQ(tarn_level_, 2) << "expected a croak";   \
    } while (0)

/* A fixture whose tests leave no temporaries behind for the tests after them: the warnings and
   comparisons under test make mortal values. */
class TarnTemporaries : public ::testing::Test {
  protected:
    void TearDown() override { Tarn_free_tmps(); }
};

#endif
