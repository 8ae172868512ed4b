// testutil.h: helpers for unit tests of the interpreter's internals.
#ifndef TARN_TESTUTIL_H
#define TARN_TESTUTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarn.h"

/* Runs code under an exception frame. Returns the level it was left with: 0 when it returned normally,
   2 after an exit or an uncaught die (whose message went to standard error). The code must not hold
   locals with destructors across the jump. After a jump the scopes and marks the code had opened are
   closed again, as the frame of an eval would close them, so that the test goes on at its own level. */
#define TARN_CATCH(level, code)                                                    \
    do {                                                                           \
        dJMPENV;                                                                   \
        int tarn_catch_ret_;                                                       \
        const I32 tarn_catch_scopes_ = TL_scopestack_ix;                           \
        const I32 tarn_catch_saves_ = TL_savestack_ix;                             \
        const SSize_t tarn_catch_marks_ = TL_markstack_ptr - TL_markstack;         \
        JMPENV_PUSH(tarn_catch_ret_);                                              \
        if (tarn_catch_ret_ == 0) {                                                \
            code;                                                                  \
        }                                                                          \
        JMPENV_POP;                                                                \
        if (tarn_catch_ret_ != 0) {                                                \
            if (TL_savestack_ix > tarn_catch_saves_)                               \
                Tarn_leave_scope(tarn_catch_saves_);                               \
            if (TL_scopestack_ix > tarn_catch_scopes_)                             \
                TL_scopestack_ix = tarn_catch_scopes_;                             \
            if (TL_markstack_ptr - TL_markstack > tarn_catch_marks_)               \
                TL_markstack_ptr = TL_markstack + tarn_catch_marks_;               \
        }                                                                          \
        (level) = tarn_catch_ret_;                                                 \
    } while (0)

/* Whether err, what a test's code wrote as it croaked, shows that it reached a stand-in for a part built
   later (standins.cpp lists them), so that the test has to wait for that part. Reaching any other
   stand-in is a failure of the test. */
bool tarn_test_waits_for(const std::string &err);

/* Skips the test when err shows that it waits for a part built later. */
#define TARN_SKIP_IF_WAITING(err)               \
    do {                                        \
        if (tarn_test_waits_for(err))           \
            GTEST_SKIP() << (err);              \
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

/* Calls a native sub as the interpreter does, the arguments above a new mark; gives back its results and
   leaves the stack as it found it. */
inline std::vector<SV *> tarn_test_call_native(CV *cv, std::initializer_list<SV *> args)
{
    SV **sp = TL_stack_sp;
    const SSize_t base = sp - TL_stack_base;
    PUSHMARK(sp);
    EXTEND(sp, (SSize_t)args.size());
    for (SV *arg : args)
        PUSHs(arg);
    PUTBACK;
    CvXSUB(cv)(cv);
    std::vector<SV *> results(TL_stack_base + base + 1, TL_stack_sp + 1);
    TL_stack_sp = TL_stack_base + base;
    return results;
}

/* A fixture whose tests leave no temporaries behind for the tests after them: the warnings and
   comparisons under test make mortal values. */
class TarnTemporaries : public ::testing::Test {
  protected:
    void TearDown() override { Tarn_free_tmps(); }
};

/* The main package with its name as the current package's, the table of classes' heirs and the glob of $_,
   as start-up makes them, so that globs can be fetched by name; made by the first test that needs them, for
   every test after it. */
inline void tarn_test_main_stash(void)
{
    if (!TL_defstash) {
        TL_curstash = TL_defstash = (HV *)Tarn_newSV_type(SVt_PVHV);
        GV *gv = Tarn_gv_fetchpvn_flags("main::", 6, GVarg_ADD, SVt_PVHV);
        SvREFCNT_dec(GvHV(gv));
        GvHV(gv) = (HV *)SvREFCNT_inc(TL_defstash);
        Tarn_hv_name_set(TL_defstash, "main", 4, 0);
        CopSTASH(&TL_compiling) = TL_defstash;
    }
    if (!TL_curstname)
        TL_curstname = Tarn_newSVpvn_share("main", 4, 0);
    if (!TL_isarev)
        TL_isarev = (HV *)Tarn_newSV_type(SVt_PVHV);
    if (!TL_defgv)
        TL_defgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("_", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV));
}

/* The globs a compile and a die need, as start-up makes them: those of tarn_test_main_stash, the hints, $@
   and %INC. */
inline void tarn_test_compile_globs(void)
{
    tarn_test_main_stash();
    if (!TL_hintgv)
        TL_hintgv = Tarn_gv_fetchpvn_flags("\x08", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVHV);
    if (!GvHV(TL_hintgv))
        Tarn_gv_add_by_type(TL_hintgv, SVt_PVHV);
    if (!TL_errgv)
        TL_errgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV));
    if (!GvSV(TL_errgv))
        Tarn_gv_add_by_type(TL_errgv, SVt_PV);
    if (!TL_incgv)
        TL_incgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("INC", 3, GVarg_ADD | GVarg_NOTQUAL, SVt_PVHV));
}

/* A native sub standing in for the script library's utf8::SWASHNEW, with the globs of $@ and the hints that
   a call of the loader saves: put in place by on, and the former state put back by off. */
struct NativeSwashLoader {
    CV *saved_cv;
    GV *saved_errgv;
    GV *saved_hintgv;
};

inline void tarn_test_swash_loader_on(NativeSwashLoader *l, XSUBADDR_t xsub)
{
    tarn_test_main_stash();
    l->saved_errgv = TL_errgv;
    l->saved_hintgv = TL_hintgv;
    TL_hintgv = (GV *)Tarn_newSV_type(SVt_PVGV);
    Tarn_gv_init(TL_hintgv, TL_defstash, "\010", 1, 0);
    TL_errgv = Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    if (!GvSV(TL_errgv))
        GvSV(TL_errgv) = Tarn_newSVpvn("", 0);
    GV *const gv = Tarn_gv_fetchpvn_flags("utf8::SWASHNEW", 14, GVarg_ADD, SVt_PVCV);
    CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvXSUB(cv) = xsub;
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvGV(cv) = gv;
    l->saved_cv = GvCV(gv);
    GvCV(gv) = cv;
    TL_sub_generation++;
}

inline void tarn_test_swash_loader_off(NativeSwashLoader *l)
{
    TL_last_swash_hv = nullptr;
    GV *const gv = Tarn_gv_fetchpvn_flags("utf8::SWASHNEW", 14, 0, SVt_PVCV);
    SvREFCNT_dec(GvCV(gv));
    GvCV(gv) = l->saved_cv;
    TL_sub_generation++;
    TL_errgv = l->saved_errgv;
    SvREFCNT_dec(TL_hintgv);
    TL_hintgv = l->saved_hintgv;
}

#endif
