// test_dump.cpp: the display form of strings shared by the dumps and the uninitialized-value warning.
#include "testutil.h"

#include <string>

class StringDisplay : public TarnTemporaries {
  protected:
    SV *dsv = nullptr;
    void SetUp() override { dsv = Tarn_sv_2mortal(Tarn_newSVpvn("", 0)); }
    std::string text() const { return std::string(SvPVX(dsv), SvCUR(dsv)); }
    std::string escape(const char *s, STRLEN len, STRLEN max, U32 flags, STRLEN *consumed = nullptr)
    {
        Tarn_pv_escape(dsv, s, len, max, consumed, flags);
        return text();
    }
    std::string pretty(const char *s, STRLEN len, STRLEN max, U32 flags)
    {
        Tarn_pv_pretty(dsv, s, len, max, nullptr, nullptr, flags);
        return text();
    }
};

TEST_F(StringDisplay, ControlBytesAreEscapedAndOctalIsPaddedBeforeADigit)
{
    EXPECT_EQ(pretty("a\tz", 3, 0, DISP_QUOTE | DISP_ELLIPSIS), "\"a\\tz\"");
    EXPECT_EQ(escape("\0012", 2, 0, 0), "\\0012");
    EXPECT_EQ(escape("\001x", 2, 0, 0), "\\1x");
    EXPECT_EQ(escape("\n\r\f\v\\", 5, 0, 0), "\\n\\r\\f\\v\\\\");
}

TEST_F(StringDisplay, QuoteIsEscapedOnlyWhenQuoting)
{
    EXPECT_EQ(pretty("a\"b", 3, 0, DISP_QUOTE), "\"a\\\"b\"");
    EXPECT_EQ(pretty("a\"b", 3, 0, DISP_ANGLES), "<a\"b>");
}

TEST_F(StringDisplay, MaximumBoundsTheOutputAndEllipsisMarksTheCut)
{
    STRLEN consumed = 0;
    EXPECT_EQ(escape("abcdefghij", 10, 5, 0, &consumed), "abcde");
    EXPECT_EQ(consumed, 5u);
    /* A piece that would pass the maximum is left out whole. */
    EXPECT_EQ(escape("abcd\tx", 6, 5, 0, &consumed), "abcd");
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(pretty("abcdefghij", 10, 5, DISP_QUOTE | DISP_ELLIPSIS), "\"abcde\"...");
    EXPECT_EQ(pretty("abcde", 5, 5, DISP_QUOTE | DISP_ELLIPSIS), "\"abcde\"");
}

TEST_F(StringDisplay, WideCharactersShowInHex)
{
    const char smiley[] = "a\xe2\x98\xba";
    EXPECT_EQ(escape(smiley, 4, 0, DISP_UTF8), "a\\x{263a}");
    EXPECT_EQ(escape(smiley, 4, 0, DISP_DETECT_UTF8), "a\\x{263a}");
    EXPECT_EQ(escape(smiley, 4, 0, 0), "a\\342\\230\\272") << "bytes without UTF-8 are octal";
    EXPECT_EQ(escape("\xff", 1, 0, DISP_DETECT_UTF8), "\\377") << "malformed UTF-8 is shown as bytes";
    EXPECT_EQ(escape("AB", 2, 0, DISP_HEX_ALL), "\\x{41}\\x{42}");
    EXPECT_EQ(escape(smiley + 1, 3, 0, DISP_UTF8 | DISP_FIRST_ONLY), "263a");
}

TEST_F(StringDisplay, RawPercentAndAppend)
{
    EXPECT_EQ(escape("a\tb", 3, 0, DISP_RAW), "a\tb");
    EXPECT_EQ(escape("a%\n", 3, 0, DISP_PERCENT_ESC), "a%%%n");
    EXPECT_EQ(escape("x", 1, 0, DISP_FIRST_ONLY), "x");
    Tarn_sv_setpvn(dsv, "k=", 2);
    EXPECT_EQ(escape("v", 1, 0, DISP_APPEND), "k=v");
    EXPECT_EQ(pretty("v", 1, 0, DISP_QUOTE), "\"v\"") << "pretty empties the target first";
}

TEST_F(StringDisplay, DisplayShowsTheTrailingNulInsideTheAllocation)
{
    const char buf[4] = {'a', 'b', '\0', 'x'};
    Tarn_pv_display(dsv, buf, 2, 4, 127);
    EXPECT_EQ(text(), "\"ab\"\\0");
    Tarn_pv_display(dsv, buf, 2, 2, 127);
    EXPECT_EQ(text(), "\"ab\"") << "no NUL shown past the allocation";
    Tarn_pv_display(dsv, "abcdef", 6, 7, 3);
    EXPECT_EQ(text(), "\"abc\"...\\0");
}
