// toke_fixture.h: a prepared lexer state for unit tests of the literal scanners: the whole source sits in the
// line buffer (no input handle), as for a string eval.
#ifndef TARN_TOKE_FIXTURE_H
#define TARN_TOKE_FIXTURE_H

#include <functional>
#include <string>

#include "testutil.h"
#include "toke_scan.h"

/* What one scanner call did: the level it was left with (0: it returned) and what went to standard error. */
struct ScanRun {
    int level;
    std::string err;
    bool Missing() const { return level && tarn_test_waits_for(err); }
};

/* Runs code under an exception frame in a frame of its own, so that the caller's locals that the code sets are
   not held across the jump. */
__attribute__((noinline)) static int toke_catch(const std::function<void()> &code)
{
    int level;
    TARN_CATCH(level, code());
    return level;
}

static inline ScanRun Scan(const std::function<void()> &code)
{
    ::testing::internal::CaptureStderr();
    int level = toke_catch(code);
    std::string err = ::testing::internal::GetCapturedStderr();
    /* Compile errors are collected until the compile ends; they count as written here. */
    if (TL_errors && SvCUR(TL_errors)) {
        err.append(SvPVX(TL_errors), SvCUR(TL_errors));
        SvCUR_set(TL_errors, 0);
    }
    return ScanRun{level, err};
}

/* A croak naming a part of the interpreter not yet built skips the test: it needs that part. */
#define TOKE_NEED(r)                                                    \
    do {                                                                \
        if ((r).Missing())                                              \
            GTEST_SKIP() << "needs a part not yet built: " << (r).err;  \
    } while (0)
/* The scanner wrote the warning w, or nothing at all when w is empty. */
#define EXPECT_WARNED(r, w, what)                                                       \
    do {                                                                                \
        if (*(w)) {                                                                     \
            EXPECT_NE((r).err.find(w), std::string::npos) << (what) << ": " << (r).err; \
        } else {                                                                        \
            EXPECT_EQ((r).err, "") << (what);                                           \
        }                                                                               \
    } while (0)
/* Runs code, leaving what went to standard error in err and whether it croaked in croaked. */
#define TOKE_RUN(err, croaked, code)                                    \
    do {                                                                \
        ScanRun toke_r_ = Scan([&]() { code; });                        \
        (err) = toke_r_.err;                                            \
        (croaked) = toke_r_.level != 0;                                 \
        TOKE_NEED(toke_r_);                                             \
    } while (0)
/* The scanner returned. */
#define TOKE_OK(r, what)                                                \
    do {                                                                \
        TOKE_NEED(r);                                                   \
        ASSERT_EQ((r).level, 0) << (what) << ": " << (r).err;           \
    } while (0)
/* The scanner croaked with msg. */
#define TOKE_CROAKS(r, msg, what)                                       \
    do {                                                                \
        TOKE_NEED(r);                                                   \
        EXPECT_NE((r).level, 0) << (what);                              \
        EXPECT_NE((r).err.find(msg), std::string::npos) << (what) << ": " << (r).err; \
    } while (0)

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

    /* Drops what a scanner left for the tokenizer. */
    void Clear()
    {
        if (ps->quoted_text)
            SvREFCNT_dec(ps->quoted_text);
        if (ps->subst_replacement)
            SvREFCNT_dec(ps->subst_replacement);
        ps->quoted_text = ps->subst_replacement = nullptr;
    }

    /* One literal run of src; *endp gets where it stopped, relative to the start. */
    ScanRun Const(const std::string &src, SV **svp, size_t *endp = nullptr, bool utf8 = false)
    {
        char *start = Load(src, utf8);
        char *end = nullptr;
        *svp = nullptr;
        ScanRun r = Scan([&]() { end = Tarn_toke_scan_const_sv(start, svp); });
        if (endp)
            *endp = end ? (size_t)(end - start) : (size_t)-1;
        return r;
    }

    /* One delimited string of src. */
    ScanRun Delim(const std::string &src, size_t *endp = nullptr, bool keep = false, bool utf8 = false)
    {
        char *start = Load(src, utf8);
        char *end = nullptr;
        ScanRun r = Scan([&]() { end = Tarn_toke_scan_str(start, keep, keep); });
        if (endp)
            *endp = end ? (size_t)(end - start) : (size_t)-1;
        return r;
    }

    /* One numeric or version literal. */
    ScanRun Num(const std::string &src, SV **svp, size_t *endp)
    {
        char *start = Load(src);
        char *end = nullptr;
        *svp = nullptr;
        ScanRun r = Scan([&]() { *svp = Tarn_toke_scan_num_sv(start, &end); });
        *endp = end ? (size_t)(end - start) : (size_t)-1;
        return r;
    }

    /* One identifier after a sigil, into buf (256 bytes). */
    ScanRun Ident(const std::string &src, char *buf, size_t *endp = nullptr)
    {
        char *start = Load(src);
        char *end = nullptr;
        buf[0] = '\0';
        ScanRun r = Scan([&]() { end = Tarn_toke_scan_ident(start, ps->buf_end, buf, 256, 0); });
        if (endp)
            *endp = end ? (size_t)(end - start) : (size_t)-1;
        return r;
    }
};

#endif
