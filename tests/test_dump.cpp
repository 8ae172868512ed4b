// test_dump.cpp: the display form of strings shared by the dumps and the uninitialized-value warning, the
// one-line description of a value, and the op-tree dump.
#include "testutil.h"

#include <string>
#include <vector>

class StringDisplay : public TarnTemporaries {
  protected:
    SV *dsv = nullptr;
    // A mortal, so tests need not release it. Each test starts with an empty target of its own.
    void SetUp() override { dsv = Tarn_sv_2mortal(Tarn_newSVpvn("", 0)); }
    std::string text() const { return std::string(SvPVX(dsv), SvCUR(dsv)); }
    // A max of 0 sets no limit. When asked for, consumed receives the number of input bytes shown,
    // not the length of the output.
    std::string escape(const char *s, STRLEN len, STRLEN max, U32 flags, STRLEN *consumed = nullptr)
    {
        // Tarn_pv_escape takes consumed before flags, the other way round from this helper.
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
    // The literal is byte 1 followed by the digit 2. Unpadded, the result would be \12, which
    // reads as the single octal escape for a newline; three digits keep the two apart.
    EXPECT_EQ(escape("\0012", 2, 0, 0), "\\0012");
    EXPECT_EQ(escape("\001x", 2, 0, 0), "\\1x");
    EXPECT_EQ(escape("\n\r\f\v\\", 5, 0, 0), "\\n\\r\\f\\v\\\\");
}

TEST_F(StringDisplay, QuoteIsEscapedOnlyWhenQuoting)
{
    EXPECT_EQ(pretty("a\"b", 3, 0, DISP_QUOTE), "\"a\\\"b\"");
    // In angle brackets a double quote cannot end the text, so it stays as it is.
    EXPECT_EQ(pretty("a\"b", 3, 0, DISP_ANGLES), "<a\"b>");
}

TEST_F(StringDisplay, MaximumBoundsTheOutputAndEllipsisMarksTheCut)
{
    STRLEN consumed = 0;
    EXPECT_EQ(escape("abcdefghij", 10, 5, 0, &consumed), "abcde");
    EXPECT_EQ(consumed, 5u);
    /* A piece that would pass the maximum is left out whole. */
    EXPECT_EQ(escape("abcd\tx", 6, 5, 0, &consumed), "abcd");
    // The tab would need two places, making 4 + 2 = 6 against a maximum of 5. It is dropped whole,
    // and consumed stays at 4, pointing at the tab.
    EXPECT_EQ(consumed, 4u);
    // The maximum bounds only the contents: five characters, then two quotes and three dots on
    // top.
    EXPECT_EQ(pretty("abcdefghij", 10, 5, DISP_QUOTE | DISP_ELLIPSIS), "\"abcde\"...");
    // All five bytes were shown, so nothing was cut and no dots follow although they were asked
    // for.
    EXPECT_EQ(pretty("abcde", 5, 5, DISP_QUOTE | DISP_ELLIPSIS), "\"abcde\"");
}

TEST_F(StringDisplay, WideCharactersShowInHex)
{
    // The letter a and U+263A in three bytes: 0xE2 gives 2, 0x98 gives 0x18 and 0xBA gives 0x3A,
    // and 0x2000 + 0x600 + 0x3A = 0x263A.
    const char smiley[] = "a\xe2\x98\xba";
    EXPECT_EQ(escape(smiley, 4, 0, DISP_UTF8), "a\\x{263a}");
    EXPECT_EQ(escape(smiley, 4, 0, DISP_DETECT_UTF8), "a\\x{263a}");
    EXPECT_EQ(escape(smiley, 4, 0, 0), "a\\342\\230\\272") << "bytes without UTF-8 are octal";
    EXPECT_EQ(escape("\xff", 1, 0, DISP_DETECT_UTF8), "\\377") << "malformed UTF-8 is shown as bytes";
    EXPECT_EQ(escape("AB", 2, 0, DISP_HEX_ALL), "\\x{41}\\x{42}");
    // Starts past the letter. With DISP_FIRST_ONLY a wide character comes out as bare hex digits,
    // without the braces.
    EXPECT_EQ(escape(smiley + 1, 3, 0, DISP_UTF8 | DISP_FIRST_ONLY), "263a");
}

TEST_F(StringDisplay, ACharacterCutByTheCountIsNotReadPastIt)
{
    /* The traces show windows of a subject; the bytes after a window are not part of what is shown. */
    const char smiley[] = "a\xe2\x98\xba";
    STRLEN consumed = 0;
    // The count of 3 takes in the letter and two of the character's three bytes. The third lies in
    // the array but outside the count, so it must not complete the character.
    const std::string shown = escape(smiley, 3, 0, DISP_UTF8, &consumed);
    EXPECT_EQ(shown.find("263a"), std::string::npos) << shown;
    EXPECT_EQ(consumed, 3u);
}

TEST_F(StringDisplay, RawPercentAndAppend)
{
    EXPECT_EQ(escape("a\tb", 3, 0, DISP_RAW), "a\tb");
    // The percent sign takes over from the backslash as the escape character: the percent itself
    // is doubled, giving %%, and the newline becomes %n.
    EXPECT_EQ(escape("a%\n", 3, 0, DISP_PERCENT_ESC), "a%%%n");
    EXPECT_EQ(escape("x", 1, 0, DISP_FIRST_ONLY), "x");
    Tarn_sv_setpvn(dsv, "k=", 2);
    // Without DISP_APPEND the target is emptied first, which is why the earlier calls can share
    // it.
    EXPECT_EQ(escape("v", 1, 0, DISP_APPEND), "k=v");
    EXPECT_EQ(pretty("v", 1, 0, DISP_QUOTE), "\"v\"") << "pretty empties the target first";
}

TEST_F(StringDisplay, DisplayShowsTheTrailingNulInsideTheAllocation)
{
    const char buf[4] = {'a', 'b', '\0', 'x'};
    // The numbers are the length, the allocated size and the maximum shown. Byte 2 is a NUL and
    // lies inside the 4 allocated bytes, so it is shown after the closing quote.
    Tarn_pv_display(dsv, buf, 2, 4, 127);
    EXPECT_EQ(text(), "\"ab\"\\0");
    Tarn_pv_display(dsv, buf, 2, 2, 127);
    EXPECT_EQ(text(), "\"ab\"") << "no NUL shown past the allocation";
    // The NUL is looked for at the full length of 6, not where the maximum of 3 cut the text, so
    // dots and NUL both appear.
    Tarn_pv_display(dsv, "abcdef", 6, 7, 3);
    EXPECT_EQ(text(), "\"abc\"...\\0");
}

/* ---- The one-line description of a value. ---- */

TEST_F(StringDisplay, PeekNamesTypesContentsAndImmortals)
{
    EXPECT_STREQ(Tarn_sv_peek(nullptr), "VOID");
    EXPECT_STREQ(Tarn_sv_peek(&TL_sv_undef), "SV_UNDEF");
    EXPECT_STREQ(Tarn_sv_peek(&TL_sv_yes), "SV_YES");
    EXPECT_STREQ(Tarn_sv_peek(&TL_sv_no), "SV_NO");
    EXPECT_STREQ(Tarn_sv_peek(Tarn_sv_2mortal(Tarn_newSViv(42))), "IV(42)");
    EXPECT_STREQ(Tarn_sv_peek(Tarn_sv_2mortal(Tarn_newSVnv(1.5))), "NV(1.5)");
    // The largest unsigned value keeps its unsigned reading under the IV label, instead of showing
    // as -1.
    EXPECT_STREQ(Tarn_sv_peek(Tarn_sv_2mortal(Tarn_newSVuv(~(UV)0))), "IV(18446744073709551615)");
    EXPECT_STREQ(Tarn_sv_peek(Tarn_sv_newmortal()), "UNDEF");
    SV *const pv = Tarn_sv_2mortal(Tarn_newSVpvn("ab", 2));
    // Each reference adds one backslash before the description of what it points to. The \0 after
    // the quote is the string's trailing NUL.
    EXPECT_STREQ(Tarn_sv_peek(Tarn_sv_2mortal(Tarn_newRV(pv))), "\\PV(\"ab\"\\0)");
    AV *const av = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());
    EXPECT_STREQ(Tarn_sv_peek(Tarn_sv_2mortal(Tarn_newRV((SV *)av))), "\\AV()");
}

TEST_F(StringDisplay, PeekShowsUtf8AndChoppedStart)
{
    SV *const wide = Tarn_sv_2mortal(Tarn_newSVpvn("a\xe2\x98\xba", 4));
    SvUTF8_on(wide);
    // The bytes come first, in octal, and the same text follows as characters in the brackets.
    EXPECT_STREQ(Tarn_sv_peek(wide), "PV(\"a\\342\\230\\272\"\\0) [UTF8 \"a\\x{263a}\"]");
    SV *const chopped = Tarn_sv_2mortal(Tarn_newSVpvn("abcdef", 6));
    Tarn_sv_chop(chopped, SvPVX(chopped) + 2);
    /* The bytes cut off the front keep the offset in their last one: only the frame is fixed. */
    const std::string peek = Tarn_sv_peek(chopped);
    EXPECT_EQ(peek.substr(0, 5), "PV([\"");
    // The last 11 characters: the end of the bracketed cut-off part, then the remaining text with
    // its trailing NUL.
    EXPECT_EQ(peek.substr(peek.size() - 11), "\"]\"cdef\"\\0)");
}

TEST_F(StringDisplay, PeekCutsLongReferenceChains)
{
    SV *sv = Tarn_sv_2mortal(Tarn_newSViv(1));
    for (int i = 0; i < 12; i++)
        sv = Tarn_sv_2mortal(Tarn_newRV(sv));
    // Twelve references are above the number, yet three backslashes and dots are all that shows;
    // the value at the end is not reached.
    EXPECT_STREQ(Tarn_sv_peek(sv), "\\\\\\...");
}

TEST_F(StringDisplay, PeekWrapsAValueWithoutReferencesInParentheses)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSViv(7));
    SvREFCNT(sv) = 0;
    EXPECT_STREQ(Tarn_sv_peek(sv), "(IV(7))");
    // The count is put back because the value is still a mortal and will be released once more.
    SvREFCNT(sv) = 1;
}

/* ---- Op trees. ---- */

/* Ops made by hand for the dumps, freed by the fixture. */
class OpDump : public TarnTemporaries {
  protected:
    // Every op handed out by make is listed here, and TearDown frees them from this list.
    std::vector<void *> made;
    template <typename T> T *make(U32 type, U8 flags)
    {
        // Zero-filled, so links and fields a test does not set are null. Memory from calloc has to
        // go back through free, so these ops must not be given to Tarn_op_free.
        T *o = (T *)calloc(1, sizeof(T));
        o->op_type = type;
        o->op_flags = flags;
        made.push_back(o);
        return o;
    }
    SVOP *make_const(IV iv)
    {
        SVOP *o = make<SVOP>(OP_CONST, OPf_WANT_SCALAR);
        o->op_sv = Tarn_newSViv(iv);
        return o;
    }
    void TearDown() override
    {
        for (void *o : made) {
            // The type decides whether there is a value to release, so a constant made here must
            // keep its type until TearDown.
            if (((OP *)o)->op_type == OP_CONST)
                SvREFCNT_dec(((SVOP *)o)->op_sv);
            free(o);
        }
        TarnTemporaries::TearDown();
    }
    static std::string dumped(const OP *o)
    {
        ::testing::internal::CaptureStderr();
        Tarn_op_dump(o);
        return ::testing::internal::GetCapturedStderr();
    }
    /* An addition of two constants, in execution order const, const, add. */
    BINOP *make_add()
    {
        SVOP *const left = make_const(1);
        SVOP *const right = make_const(2);
        BINOP *const add = make<BINOP>(OP_ADD, OPf_WANT_SCALAR | OPf_KIDS);
        add->op_targ = 1;
        add->op_first = (OP *)left;
        add->op_last = (OP *)right;
        // Siblings give the shape of the tree, op_next the order of execution. The dump shows the
        // first by nesting and the second by the number after the arrow.
        left->op_sibling = (OP *)right;
        left->op_next = (OP *)right;
        right->op_next = (OP *)add;
        return add;
    }
};

TEST_F(OpDump, TreeShowsNumbersSuccessorsFlagsAndKids)
{
    BINOP *const add = make_add();
    // The number on the left is the op's own and the arrow shows its successor's: 2 leads to 3,
    // and 3 back to the addition, number 1. The addition has no op_next, hence DONE.
    const std::string want = "{\n"
                             "1   TYPE = add  ===> DONE\n"
                             "    TARG = 1\n"
                             "    FLAGS = (SCALAR,KIDS)\n"
                             "    {\n"
                             "2       TYPE = const  ===> 3\n"
                             "        FLAGS = (SCALAR)\n"
                             "        SV = IV(1)\n"
                             "    }\n"
                             "    {\n"
                             "3       TYPE = const  ===> 1\n"
                             "        FLAGS = (SCALAR)\n"
                             "        SV = IV(2)\n"
                             "    }\n"
                             "}\n";
    EXPECT_EQ(dumped((OP *)add), want);
    EXPECT_EQ(dumped((OP *)add), want) << "a second dump gives the same numbers";
}

TEST_F(OpDump, NumbersStartAfreshForEachDump)
{
    BINOP *const add = make_add();
    // The successor gets a number although it lies outside the dumped tree: the constant is 1 and
    // the addition it leads to is 2.
    dumped((OP *)add);
    /* The second constant had number 3 in that dump; on its own it is the first op numbered. */
    const std::string alone = dumped(add->op_last);
    EXPECT_EQ(alone.substr(0, 27), "{\n1   TYPE = const  ===> 2\n");
}

TEST_F(OpDump, UnnumberedOpShowsItsSuccessorInParentheses)
{
    BINOP *const add = make_add();
    OP *const nul = make<OP>(OP_NULL, 0);
    nul->op_next = (OP *)add;
    /* Dumped on its own the null op gets no number; its successor is numbered in the walk. */
    EXPECT_EQ(dumped(nul), "{\n    TYPE = null  ===> (1)\n}\n");
}

TEST_F(OpDump, NulledStatementShowsWhatItWas)
{
    tarn_test_main_stash();
    COP *const cop = make<COP>(OP_NULL, 0);
    // A nulled op keeps its former type in op_targ, and the dump names it from there. Line and
    // package are still read from the statement's fields, so a whole COP is needed.
    cop->op_targ = OP_NEXTSTATE;
    cop->cop_line = 5;
    cop->cop_stash = TL_defstash;
    EXPECT_EQ(dumped((OP *)cop), "{\n"
                                 "    TYPE = null  ===> DONE\n"
                                 "      (was nextstate)\n"
                                 "    LINE = 5\n"
                                 "    PACKAGE = \"main\"\n"
                                 "}\n");
}

TEST_F(OpDump, EachPrivateBitShowsUnderOneLabel)
{
    UNOP *const call = make<UNOP>(OP_ENTERSUB, OPf_WANT_SCALAR);
    call->op_private = 0x10 | 0x8;
    EXPECT_NE(dumped((OP *)call).find("PRIVATE = (AMPER,DB)\n"), std::string::npos);
    UNOP *const rv2cv = make<UNOP>(OP_RV2CV, OPf_WANT_SCALAR | OPf_MOD);
    rv2cv->op_private = 0x80;
    EXPECT_NE(dumped((OP *)rv2cv).find("PRIVATE = (INTRO)\n"), std::string::npos);
    UNOP *const rv2sv = make<UNOP>(OP_RV2SV, OPf_WANT_SCALAR | OPf_MOD);
    // Three private bits are set and three labels are expected, so no bit shows twice or goes
    // missing.
    rv2sv->op_private = OPpDEREF_AV | 0x80 | 0x10;
    EXPECT_NE(dumped((OP *)rv2sv).find("PRIVATE = (AV,OUR_INTRO,INTRO)\n"), std::string::npos);
    UNOP *const ft = make<UNOP>(OP_FTFILE, OPf_WANT_SCALAR);
    // Both bits are set, but only the stacked one may show for this file test.
    ft->op_private = OPpFT_STACKED | OPpFT_ACCESS;
    EXPECT_NE(dumped((OP *)ft).find("PRIVATE = (FT_STACKED)\n"), std::string::npos)
        << "only the six access tests have the access label";
    UNOP *const other = make<UNOP>(OP_NEGATE, OPf_WANT_SCALAR);
    // The meaning of a private bit depends on the op type. A negation has no label for this one,
    // so the whole PRIVATE line is left out.
    other->op_private = OPpFT_STACKED;
    EXPECT_EQ(dumped((OP *)other).find("PRIVATE"), std::string::npos);
}

TEST_F(OpDump, NullGlobIsEmptyBraces)
{
    ::testing::internal::CaptureStderr();
    Tarn_gv_dump(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "{}\n");
}

TEST_F(OpDump, PatternBuiltAtRunTimeHasNoTextYet)
{
    PMOP *const match = make<PMOP>(OP_MATCH, OPf_WANT_SCALAR);
    // The pattern op holds no compiled pattern, so the dump says RUNTIME where the text would be,
    // while the flags show as usual.
    match->op_pmflags = PMf_USED | PMf_GLOBAL;
    const std::string out = dumped((OP *)match);
    EXPECT_NE(out.find("        PMf_PRE (RUNTIME)\n        PMFLAGS = (USED,GLOBAL)\n    }\n"), std::string::npos)
        << out;
}
