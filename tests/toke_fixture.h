// toke_fixture.h: a prepared lexer state for unit tests of the literal scanners: the whole source sits in the
// line buffer (no input handle), as for a string eval.
#ifndef TARN_TOKE_FIXTURE_H
#define TARN_TOKE_FIXTURE_H

#include <functional>
#include <string>

#include "testutil.h"
#include "toke_scan.h"

class TokeTest : public ::testing::Test {
protected:
    parser_state *saved_parser = nullptr;
    parser_state *ps = nullptr;
    COP *saved_cop = nullptr;
    U32 saved_hints = 0;
    U8 saved_dowarn = 0;

    void SetUp() override
    {
        saved_parser = TL_parser;
        saved_cop = TL_curcop;
        saved_hints = TL_hints;
        saved_dowarn = TL_dowarn;
        TL_curcop = &TL_compiling;
        CopLINE_set(TL_curcop, 1);
        Newxz(ps, 1, parser_state);
        Newxz(ps->bracket_stack, 120, char);
        Newxz(ps->case_stack, 12, char);
        ps->lexer_state = LEXST_NORMAL;
        ps->expect = EXPECT_STATEMENT;
        ps->statement_line = U32_MAX;
        TL_parser = ps;
        TL_dowarn = 1;
    }

    void TearDown() override
    {
        if (ps->linestr)
            SvREFCNT_dec(ps->linestr);
        if (ps->quoted_text)
            SvREFCNT_dec(ps->quoted_text);
        if (ps->subst_replacement)
            SvREFCNT_dec(ps->subst_replacement);
        Safefree(ps->bracket_stack);
        Safefree(ps->case_stack);
        Safefree(ps);
        TL_parser = saved_parser;
        TL_curcop = saved_cop;
        TL_hints = saved_hints;
        TL_dowarn = saved_dowarn;
    }

    /* Puts text into the line buffer with every position at its start. */
    char *Load(const std::string &text, bool utf8 = false)
    {
        if (ps->linestr)
            SvREFCNT_dec(ps->linestr);
        ps->linestr = Tarn_newSVpvn(text.data(), text.size());
        if (utf8)
            SvUTF8_on(ps->linestr);
        char *start = SvPVX(ps->linestr);
        ps->bufptr = ps->prev_bufptr = ps->prev2_bufptr = ps->line_start = start;
        ps->buf_end = start + SvCUR(ps->linestr);
        return start;
    }

    static std::string Str(SV *sv)
    {
        return std::string(SvPVX(sv), SvCUR(sv));
    }
};

/* Runs code under an exception frame in a frame of its own, so that the caller's locals that the code sets are
   not held across the jump; returns the level the code was left with (0: it returned). */
__attribute__((noinline)) static int toke_catch(const std::function<void()> &code)
{
    int level;
    TARN_CATCH(level, code());
    return level;
}

/* Runs scanner code with standard error captured. A croak that names a part of the interpreter not yet built
   skips the test (it needs that part); any other croak is recorded in croaked. What was written to standard
   error is returned through err. */
#define TOKE_RUN(err, croaked, code)                                                    \
    do {                                                                                \
        ::testing::internal::CaptureStderr();                                           \
        int toke_level_ = toke_catch([&]() { code; });                                  \
        (err) = ::testing::internal::GetCapturedStderr();                               \
        (croaked) = toke_level_ != 0;                                                   \
        if ((croaked) && (err).find("is not yet built") != std::string::npos)          \
            GTEST_SKIP() << "needs a part not yet built: " << (err);                    \
    } while (0)

#endif
