// test_toke_quote.cpp: the scanners of quoted text: escapes of literal runs, delimited strings,
// single-quoted text and here-documents.
#include "toke_fixture.h"

/* ---- Escapes of a literal run ---- */

struct EscapeCase {
    const char *what;
    std::string src;
    std::string want;
    bool utf8;
};

static const EscapeCase escape_cases[] = {
    {"tab", "a\\tb", "a\tb", false},
    {"newline", "\\n", "\n", false},
    {"the named controls", "\\a\\b\\e\\f\\r", "\x07\x08\x1b\x0c\x0d", false},
    {"two hex digits and octal", "\\x41\\101", "AA", false},
    {"hex in braces with underscores", "\\x{4_1}", "A", false},
    {"hex in braces above 0xFF", "\\x{263A}", "\xe2\x98\xba", true},
    {"a code point by number", "\\N{U+263A}", "\xe2\x98\xba", true},
    {"a code point below 0x80 is still UTF-8", "\\N{U+41}", "A", true},
    {"octal zero", "\\0", std::string("\0", 1), false},
    {"at most three octal digits", "\\1011", "A1", false},
    {"control question mark", "\\c?", "\x7f", false},
    {"control letters ignore case", "\\cA\\ca", "\x01\x01", false},
    {"control at sign", "\\c@", std::string("\0", 1), false},
    {"control bracket", "\\c[", "\x1b", false},
    {"xFF stays one byte", "\\xFF", "\xff", false},
    {"a punctuation escape", "\\%", "%", false},
    {"an escaped dollar", "\\$x", "$x", false},
    {"an escaped backslash", "\\\\", "\\", false},
    {"a bare @ before a space", "a@ b", "a@ b", false},
    {"a backslash at the end", "ab\\", "ab\\", false},
};

TEST_F(TokeTest, EscapesOfADoubleQuotedRun)
{
    for (const EscapeCase &c : escape_cases) {
        char *start = Load(c.src);
        SV *sv = nullptr;
        char *end = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, end = S_scan_const_sv(start, &sv));
        ASSERT_FALSE(croaked) << c.what << ": " << err;
        ASSERT_TRUE(sv) << c.what;
        EXPECT_EQ(Str(sv), c.want) << c.what;
        EXPECT_EQ(SvUTF8(sv) != 0, c.utf8) << c.what;
        EXPECT_EQ(end, ps->buf_end) << c.what;
        EXPECT_EQ(err, "") << c.what;
        SvREFCNT_dec(sv);
    }
}

struct StopCase {
    const char *what;
    std::string src;
    std::string want;
    size_t stop;
};

static const StopCase stop_cases[] = {
    {"a scalar", "ab$x", "ab", 2},
    {"an array", "ab@x", "ab", 2},
    {"an array in braces", "a@{x}", "a", 1},
    {"a package array", "a@::x", "a", 1},
    {"the match arrays", "a@+", "a", 1},
    {"upper case to the end", "a\\Ub", "a", 1},
    {"lower case to the end", "a\\Lb", "a", 1},
    {"upper case first", "a\\ub", "a", 1},
    {"lower case first", "a\\lb", "a", 1},
    {"quote meta", "a\\Qb", "a", 1},
    {"end of case", "a\\Eb", "a", 1},
};

TEST_F(TokeTest, RunsStopWhereAVariableOrACaseModifierBegins)
{
    for (const StopCase &c : stop_cases) {
        char *start = Load(c.src);
        SV *sv = nullptr;
        char *end = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, end = S_scan_const_sv(start, &sv));
        ASSERT_FALSE(croaked) << c.what << ": " << err;
        ASSERT_TRUE(sv) << c.what;
        EXPECT_EQ(Str(sv), c.want) << c.what;
        EXPECT_EQ((size_t)(end - start), c.stop) << c.what;
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokeTest, HexWithoutDigitsIsNulAndWarnsOfTheDigit)
{
    char *start = Load("\\xg");
    SV *sv = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(sv), std::string("\0g", 2));
    EXPECT_NE(err.find("Illegal hexadecimal digit 'g' ignored"), std::string::npos) << err;
    SvREFCNT_dec(sv);
}

TEST_F(TokeTest, ARunThatConsumesNothingMakesNoValue)
{
    char *start = Load("$x");
    SV *sv = (SV *)1;
    char *end = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, end = S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(sv, nullptr);
    EXPECT_EQ(end, start);
}

TEST_F(TokeTest, UnrecognisedLetterEscapesWarnAndPassThrough)
{
    char *start = Load("\\q\\8");
    SV *sv = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(sv), "q8");
    EXPECT_NE(err.find("Unrecognized escape \\q passed through"), std::string::npos) << err;
    EXPECT_NE(err.find("Unrecognized escape \\8 passed through"), std::string::npos) << err;
    SvREFCNT_dec(sv);
}

/* ---- Patterns ---- */

class TokePatternTest : public TokeTest {
protected:
    PMOP pm{};
    void SetUp() override
    {
        TokeTest::SetUp();
        pm.op_type = OP_MATCH;
        ps->pattern_op = (OP *)&pm;
        ps->quote_op = OP_MATCH;
    }
};

static const StopCase pattern_cases[] = {
    {"an end anchor stays", "a$", "a$", 2},
    {"an anchor before a bar", "a$|b", "a$|b", 4},
    {"a variable stops the run", "$x", "", 0},
    {"backslash escapes go to the engine", "\\d\\.\\n", "\\d\\.\\n", 6},
    {"a code block is copied whole", "a(?{ $x })c", "a(?{ $x })c", 11},
    {"a postponed code block too", "(??{ $x })", "(??{ $x })", 10},
    {"a comment group", "(?# $x )b", "(?# $x )b", 9},
    {"@ before a plus is literal", "a@+", "a@+", 3},
};

TEST_F(TokePatternTest, PatternRunsKeepTheEngineSyntax)
{
    for (const StopCase &c : pattern_cases) {
        char *start = Load(c.src);
        SV *sv = nullptr;
        char *end = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, end = S_scan_const_sv(start, &sv));
        ASSERT_FALSE(croaked) << c.what << ": " << err;
        EXPECT_EQ(sv ? Str(sv) : std::string(), c.want) << c.what;
        EXPECT_EQ((size_t)(end - start), c.stop) << c.what;
        if (sv)
            SvREFCNT_dec(sv);
    }
}

TEST_F(TokePatternTest, BackslashNInAPatternStaysText)
{
    for (const char *src : {"\\N{3}", "\\N{U+41}"}) {
        char *start = Load(src);
        SV *sv = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
        ASSERT_FALSE(croaked) << err;
        EXPECT_EQ(Str(sv), src);
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokePatternTest, ExtendedPatternCommentsAreCopied)
{
    pm.op_pmflags = PMf_EXTENDED;
    char *start = Load("a # $x\nb");
    SV *sv = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(sv), "a # $x\nb");
    SvREFCNT_dec(sv);
}

TEST_F(TokePatternTest, DollarBackslashWarnsAndStops)
{
    char *start = Load("a$\\x");
    SV *sv = nullptr;
    char *end = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, end = S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(sv), "a");
    EXPECT_EQ(end, start + 1);
    EXPECT_NE(err.find("Possible unintended interpolation of $\\ in regex"), std::string::npos) << err;
    SvREFCNT_dec(sv);
}

/* ---- Substitution replacements ---- */

TEST_F(TokeTest, BackslashDigitInAReplacementBecomesACaptureVariable)
{
    ps->quote_op = OP_SUBST;
    char *start = Load("x\\1y");
    SV *sv = nullptr;
    char *end = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, end = S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(sv), "x");
    EXPECT_EQ(end, start + 1);
    EXPECT_EQ(std::string(start, 4), "x$1y");
    EXPECT_NE(err.find("\\1 better written as $1"), std::string::npos) << err;
    SvREFCNT_dec(sv);

    start = Load("\\10");
    TOKE_RUN(err, croaked, end = S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(sv), "\x08");
    EXPECT_EQ(err, "");
    SvREFCNT_dec(sv);
}

/* ---- Transliteration lists ---- */

TEST_F(TokeTest, TransliterationRangesExpandInByteLists)
{
    ps->quote_op = OP_TRANS;
    static const StopCase cases[] = {
        {"a range", "a-e", "abcde", 3},
        {"a leading dash", "-a", "-a", 2},
        {"a trailing dash", "a-", "a-", 2},
        {"an escaped dash", "a\\-c", "a-c", 4},
        {"escapes as ends", "\\x41-\\x43", "ABC", 9},
        {"case modifiers are not special", "\\U", "U", 2},
    };
    for (const StopCase &c : cases) {
        char *start = Load(c.src);
        SV *sv = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
        ASSERT_FALSE(croaked) << c.what << ": " << err;
        EXPECT_EQ(Str(sv), c.want) << c.what;
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokeTest, BadTransliterationRangesCroak)
{
    ps->quote_op = OP_TRANS;
    struct {
        const char *src;
        const char *msg;
    } cases[] = {
        {"e-a", "Invalid range \"e-a\" in transliteration operator"},
        {"a-c-e", "Ambiguous range in transliteration operator"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        SV *sv = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
        EXPECT_TRUE(croaked) << c.src;
        EXPECT_NE(err.find(c.msg), std::string::npos) << err;
    }
}

TEST_F(TokeTest, AUtf8TransliterationRangeKeepsItsMarker)
{
    PVOP tr{};
    tr.op_type = OP_TRANS;
    ps->quote_op = OP_TRANS;
    ps->sublex.inner_op = (OP *)&tr;
    ps->subst_replacement = Tarn_newSVpvn("", 0); /* the search list is being scanned */
    char *start = Load("\\x{100}-\\x{101}");
    SV *sv = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(sv), "\xc4\x80\xff\xc4\x81");
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_TRUE(tr.op_private & OPpTRANS_FROM_UTF);
    EXPECT_FALSE(tr.op_private & OPpTRANS_TO_UTF);
    SvREFCNT_dec(sv);
}

/* ---- Malformed escapes are syntax errors: compilation goes on after the escape ---- */

TEST_F(TokeTest, MalformedEscapesAreReportedAndSkipped)
{
    struct {
        const char *src;
        const char *want;
        const char *msg;
    } cases[] = {
        {"\\x{41z", "41z", "Missing right brace on \\x{}"},
        {"\\Nx", "x", "Missing braces on \\N{}"},
        {"\\N{U+4G}z", "z", "Invalid hexadecimal number in \\N{U+...}"},
        {"a\\c", "a", "Missing control char name in \\c"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        SV *sv = nullptr;
        std::string err;
        bool croaked;
        U8 errors = ps->errors;
        TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
        ASSERT_FALSE(croaked) << c.src << ": " << err;
        EXPECT_EQ(sv ? Str(sv) : std::string(), c.want) << c.src;
        EXPECT_NE(err.find(c.msg), std::string::npos) << c.src << ": " << err;
        EXPECT_GT(ps->errors, errors) << c.src;
        if (sv)
            SvREFCNT_dec(sv);
    }
}

/* ---- Delimited strings ---- */

struct DelimCase {
    const char *what;
    std::string src;
    std::string body;
    size_t end;
};

static const DelimCase delim_cases[] = {
    {"nested braces", "{x{y}z};", "x{y}z", 7},
    {"an escaped closing brace", "{x\\}y};", "x}y", 6},
    {"an escaped opening paren", "(x\\(y);", "x(y", 6},
    {"an escaped quote", "'x\\'y';", "x'y", 6},
    {"a doubled backslash stays doubled", "'x\\\\y';", "x\\\\y", 6},
    {"other escapes keep their backslash", "/a\\nb/;", "a\\nb", 6},
    {"angle brackets", "<a<b>c>;", "a<b>c", 7},
    {"white space before the delimiter", "  |ab|;", "ab", 6},
};

TEST_F(TokeTest, DelimitedStrings)
{
    for (const DelimCase &c : delim_cases) {
        char *start = Load(c.src);
        char *end = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, end = S_scan_str(start, false, false));
        ASSERT_FALSE(croaked) << c.what << ": " << err;
        ASSERT_TRUE(end) << c.what;
        ASSERT_TRUE(ps->quoted_text) << c.what;
        EXPECT_EQ(Str(ps->quoted_text), c.body) << c.what;
        EXPECT_EQ((size_t)(end - start), c.end) << c.what;
        SvREFCNT_dec(ps->quoted_text);
        ps->quoted_text = nullptr;
    }
}

TEST_F(TokeTest, DelimitedStringRecordsItsDelimitersAndKeepsThemOnRequest)
{
    char *start = Load("{a\\}b}");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_str(start, true, true));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "{a\\}b}");
    EXPECT_EQ(SvIVX(ps->quoted_text), '}');
    EXPECT_EQ(ps->string_open, '{');
    EXPECT_EQ(ps->string_close, '}');
    EXPECT_EQ(ps->statement_line, 1u);
}

TEST_F(TokeTest, TheSecondPartGoesToTheReplacement)
{
    char *start = Load("/x/y/");
    char *s = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, s = S_scan_str(start, false, false); s = S_scan_str(s - 1, false, false));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "x");
    EXPECT_EQ(Str(ps->subst_replacement), "y");
    EXPECT_EQ(s, ps->buf_end);
}

TEST_F(TokeTest, AMultiLineStringCountsItsLines)
{
    char *start = Load("{a\nb\nc};");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_str(start, false, false));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "a\nb\nc");
    EXPECT_EQ(ps->string_start_line, 1);
    EXPECT_EQ(ps->string_end_line, 3);
    EXPECT_EQ(CopLINE(TL_curcop), 3u);
}

TEST_F(TokeTest, AnEscapedNewlineInAStringIsCountedToo)
{
    char *start = Load("'a\\\nb\nc';");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_str(start, false, false));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "a\\\nb\nc");
    EXPECT_EQ(ps->string_end_line, 3);
}

TEST_F(TokeTest, AnUnterminatedStringGivesNullAndTheStartLine)
{
    char *start = Load("{a\nb\n");
    char *end = (char *)1;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, end = S_scan_str(start, false, false));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(ps->quoted_text, nullptr);
    EXPECT_EQ(CopLINE(TL_curcop), 1u);
}

TEST_F(TokeTest, Utf8DelimitersAndContent)
{
    char *start = Load("\xc2\xabx\xc3\xa9\xc2\xab;", true);
    char *end = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, end = S_scan_str(start, false, false));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "x\xc3\xa9");
    EXPECT_TRUE(SvUTF8(ps->quoted_text));
    EXPECT_EQ(end, start + 7);
}

/* ---- Single-quoted text ---- */

TEST_F(TokeTest, SingleQuotedTextHalvesDoubledBackslashesOnly)
{
    struct {
        const char *src;
        const char *want;
    } cases[] = {
        {"a\\\\n", "a\\n"},
        {"a\\n", "a\\n"},
        {"\\\\\\\\", "\\\\"},
        {"x\\", "x\\"},
    };
    for (auto &c : cases) {
        SV *sv = Tarn_newSVpvn(c.src, strlen(c.src));
        SV *res = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, res = S_tokeq(sv));
        ASSERT_FALSE(croaked) << err;
        EXPECT_EQ(res, sv);
        EXPECT_EQ(Str(res), c.want) << c.src;
        SvREFCNT_dec(sv);
    }
    /* a body marked verbatim (a single-quoted here-document) keeps them doubled */
    SV *sv = Tarn_newSV_type(SVt_PVIV);
    Tarn_sv_setpvn(sv, "a\\\\b", 4);
    SvIV_set(sv, -1);
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_tokeq(sv));
    EXPECT_EQ(Str(sv), "a\\\\b");
    SvREFCNT_dec(sv);
}

/* ---- Here-documents, inside the current buffer ---- */

TEST_F(TokeTest, AHereDocumentTakesTheLinesAfterItsLine)
{
    char *start = Load("<<EOT . \"x\";\nline1\nline2\nEOT\nrest;\n");
    char *s = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, s = S_scan_heredoc(start));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "line1\nline2\n");
    EXPECT_EQ(ps->token_value.ival, OP_SCALAR);
    EXPECT_EQ(SvIVX(ps->quoted_text), 0);
    /* the rest of the operator's line comes next, then the text after the terminator */
    EXPECT_EQ(std::string(s), " . \"x\";\nrest;\n");
    EXPECT_EQ(ps->string_open, '<');
    EXPECT_EQ(ps->string_start_line, 1);
}

TEST_F(TokeTest, HereDocumentTerminatorForms)
{
    struct {
        const char *src;
        I32 op;
        IV iv;
    } cases[] = {
        {"<<\\END;\n$x\\n\nEND\n", OP_CONST, -1},
        {"<<END;\n$x\\n\nEND\n", OP_SCALAR, 0},
        {"<<\"END\";\n$x\\n\nEND\n", OP_SCALAR, 0},
        {"<<'END';\n$x\\n\nEND\n", OP_CONST, -1},
        {"<< \"END\";\n$x\\n\nEND\n", OP_SCALAR, 0},
        {"<<`END`;\n$x\\n\nEND\n", OP_BACKTICK, '\\'},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_heredoc(start));
        ASSERT_FALSE(croaked) << c.src << ": " << err;
        EXPECT_EQ(Str(ps->quoted_text), "$x\\n\n") << c.src;
        EXPECT_EQ(ps->token_value.ival, c.op) << c.src;
        EXPECT_EQ(SvIVX(ps->quoted_text), c.iv) << c.src;
        SvREFCNT_dec(ps->quoted_text);
        ps->quoted_text = nullptr;
    }
}

TEST_F(TokeTest, HereDocumentLineEndsAreNormalised)
{
    char *start = Load("<<EOT;\r\na\r\nb\rEOT\r\n");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_heredoc(start));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "a\nb\n");
}

TEST_F(TokeTest, AnUnterminatedHereDocumentNamesItsTerminator)
{
    char *start = Load("<<EOT;\nline1\nline2\n");
    CopLINE_set(TL_curcop, 5);
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_heredoc(start));
    EXPECT_TRUE(croaked);
    EXPECT_NE(err.find("Can't find string terminator \"EOT\" anywhere before EOF"), std::string::npos) << err;
    EXPECT_EQ(CopLINE(TL_curcop), 5u);
}

TEST_F(TokeTest, HereDocumentTerminatorLengthLimit)
{
    /* inside the current buffer the leading newline takes one byte of the 255 */
    std::string ok(253, 'A'), bad(254, 'A');
    char *start = Load("<<" + ok + ";\nx\n" + ok + "\n");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_heredoc(start));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "x\n");
    SvREFCNT_dec(ps->quoted_text);
    ps->quoted_text = nullptr;

    start = Load("<<" + bad + ";\nx\n" + bad + "\n");
    TOKE_RUN(err, croaked, S_scan_heredoc(start));
    EXPECT_TRUE(croaked);
    EXPECT_NE(err.find("Delimiter for here document is too long"), std::string::npos) << err;
}

TEST_F(TokeTest, ABareHereDocumentOperatorIsDeprecated)
{
    char *start = Load("<<;\nx\n\ny\n");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_heredoc(start));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(Str(ps->quoted_text), "x\n");
    EXPECT_NE(err.find("Use of bare << to mean <<\"\" is deprecated"), std::string::npos) << err;
}

/* ---- Input operators that are file-name patterns ---- */

TEST_F(TokeTest, InputOperatorsThatAreNotHandlesArePatterns)
{
    struct {
        const char *src;
        const char *body;
    } cases[] = {
        {"<*.c>;", "*.c"},
        {"<$fh{x}>;", "$fh{x}"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_inputsymbol(start));
        ASSERT_FALSE(croaked) << err;
        EXPECT_EQ(ps->token_value.ival, OP_GLOB) << c.src;
        EXPECT_EQ(Str(ps->quoted_text), c.body) << c.src;
        SvREFCNT_dec(ps->quoted_text);
        ps->quoted_text = nullptr;
    }
}

TEST_F(TokeTest, BadInputOperatorsCroak)
{
    std::string longname(300, 'a');
    struct {
        std::string src;
        const char *msg;
    } cases[] = {
        {"<abc\n>", "Unterminated <> operator"},
        {"<" + longname + ">", "Excessively long <> operator"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_inputsymbol(start));
        EXPECT_TRUE(croaked);
        EXPECT_NE(err.find(c.msg), std::string::npos) << err;
    }
}

/* ---- Pattern modifier letters ---- */

TEST(TokePmflag, EachLetterAddsItsBit)
{
    struct {
        char c;
        U32 bit;
    } cases[] = {{'m', PMf_MULTILINE}, {'s', PMf_SINGLELINE}, {'i', PMf_FOLD}, {'x', PMf_EXTENDED},
                 {'p', PMf_KEEPCOPY}, {'o', PMf_KEEP}, {'g', PMf_GLOBAL}, {'c', PMf_CONTINUE}, {'z', 0}};
    for (auto &c : cases)
        EXPECT_EQ(S_pmflag(PMf_ONCE, c.c), PMf_ONCE | c.bit) << c.c;
}

/* ---- Patterns, substitutions and transliterations: the ops handed to the grammar ---- */

TEST_F(TokeTest, PatternModifiersAndTheOncePattern)
{
    struct {
        const char *src;
        I32 type;
        U32 flags;
        size_t end;
    } cases[] = {
        {"/a/gimsx;", OP_MATCH, PMf_GLOBAL | PMf_FOLD | PMf_MULTILINE | PMf_SINGLELINE | PMf_EXTENDED, 8},
        {"/a/cg;", OP_MATCH, PMf_CONTINUE | PMf_GLOBAL, 5},
        {"/a/gc;", OP_QR, 0, 3},
        {"?a?;", OP_MATCH, PMf_ONCE, 3},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        char *end = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, end = S_scan_pat(start, c.type));
        ASSERT_FALSE(croaked) << c.src << ": " << err;
        ASSERT_TRUE(ps->pending_op) << c.src;
        EXPECT_EQ(cPMOPx(ps->pending_op)->op_pmflags & ~(U32)0, c.flags) << c.src;
        EXPECT_EQ(ps->token_value.ival, OP_MATCH) << c.src;
        EXPECT_EQ((size_t)(end - start), c.end) << c.src;
        EXPECT_EQ(Str(ps->quoted_text), "a") << c.src;
        Tarn_op_free(ps->pending_op);
        ps->pending_op = nullptr;
        SvREFCNT_dec(ps->quoted_text);
        ps->quoted_text = nullptr;
    }
}

TEST_F(TokeTest, ContinueWithoutGlobalWarns)
{
    char *start = Load("/a/c;");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_pat(start, OP_MATCH));
    ASSERT_FALSE(croaked) << err;
    EXPECT_NE(err.find("Use of /c modifier is meaningless without /g"), std::string::npos) << err;
    Tarn_op_free(ps->pending_op);
    ps->pending_op = nullptr;
}

TEST_F(TokeTest, UnterminatedPatternsCroak)
{
    struct {
        const char *src;
        int which; /* 0 pattern, 1 substitution, 2 transliteration */
        const char *msg;
    } cases[] = {
        {"/abc", 0, "Search pattern not terminated"},
        {"?abc", 0, "Search pattern not terminated or ternary operator parsed as search pattern"},
        {"/abc", 1, "Substitution pattern not terminated"},
        {"/abc/def", 1, "Substitution replacement not terminated"},
        {"/abc", 2, "Transliteration pattern not terminated"},
        {"/abc/def", 2, "Transliteration replacement not terminated"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, {
            if (c.which == 0)
                S_scan_pat(start, OP_MATCH);
            else if (c.which == 1)
                S_scan_subst(start);
            else
                S_scan_trans(start);
        });
        EXPECT_TRUE(croaked) << c.src;
        EXPECT_NE(err.find(c.msg), std::string::npos) << c.src << ": " << err;
        EXPECT_EQ(ps->quoted_text, nullptr) << c.src;
    }
}

TEST_F(TokeTest, SubstitutionPartsAndModifiers)
{
    struct {
        const char *src;
        const char *repl;
        bool code;
        U32 flags;
    } cases[] = {
        {"/x/y/g;", "y", false, PMf_GLOBAL},
        {"{x}{y};", "y", false, 0},
        {"{x}/y/;", "y", false, 0},
        {"/x/y/e;", "do {y}", true, PMf_EVAL},
        {"/x/y/ee;", "eval do {y}", true, PMf_EVAL},
        {"/x/y # z/e;", "do {y # z\n}", true, PMf_EVAL},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_subst(start));
        ASSERT_FALSE(croaked) << c.src << ": " << err;
        EXPECT_EQ(ps->token_value.ival, OP_SUBST) << c.src;
        EXPECT_EQ(Str(ps->quoted_text), "x") << c.src;
        EXPECT_EQ(Str(ps->subst_replacement), c.repl) << c.src;
        EXPECT_EQ((SvFLAGS(ps->subst_replacement) & SVf_REPL_EVAL) != 0, c.code) << c.src;
        EXPECT_EQ(cPMOPx(ps->pending_op)->op_pmflags, c.flags) << c.src;
        Tarn_op_free(ps->pending_op);
        ps->pending_op = nullptr;
        SvREFCNT_dec(ps->quoted_text);
        SvREFCNT_dec(ps->subst_replacement);
        ps->quoted_text = ps->subst_replacement = nullptr;
    }
}

TEST_F(TokeTest, TransliterationModifiersAndTableSize)
{
    struct {
        const char *src;
        U8 priv;
    } cases[] = {
        {"/a-z//cd;", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE},
        {"/a-z//c;", OPpTRANS_COMPLEMENT},
        {"/a/b/s;", OPpTRANS_SQUASH},
        {"{a}{b};", 0},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, S_scan_trans(start));
        ASSERT_FALSE(croaked) << c.src << ": " << err;
        EXPECT_EQ(ps->token_value.ival, OP_TRANS) << c.src;
        ASSERT_TRUE(ps->pending_op) << c.src;
        EXPECT_EQ(ps->pending_op->op_type, OP_TRANS) << c.src;
        EXPECT_EQ(ps->pending_op->op_private & ~0x10, c.priv) << c.src;
        Tarn_op_free(ps->pending_op);
        ps->pending_op = nullptr;
        SvREFCNT_dec(ps->quoted_text);
        SvREFCNT_dec(ps->subst_replacement);
        ps->quoted_text = ps->subst_replacement = nullptr;
    }
}

/* ---- Interpolation levels ---- */

TEST_F(TokeTest, ANonInterpolatedBodyBecomesOneConstant)
{
    Load("");
    SV *body = Tarn_newSV_type(SVt_PVIV);
    Tarn_sv_setpvn(body, "a\\\\b", 4);
    SvIV_set(body, '\'');
    ps->quoted_text = body;
    ps->token_value.ival = OP_CONST;
    I32 tok = 0;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, tok = S_sublex_start());
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(tok, TOK_TERM);
    EXPECT_EQ(ps->quoted_text, nullptr);
    OP *o = ps->token_value.opval;
    ASSERT_TRUE(o);
    EXPECT_EQ(o->op_type, OP_CONST);
    SV *sv = cSVOPx(o)->op_sv;
    EXPECT_EQ(Str(sv), "a\\b");
    EXPECT_LT(SvTYPE(sv), SVt_PVIV);
    Tarn_op_free(o);
}

TEST_F(TokeTest, AnInterpolatedBodyOpensALevel)
{
    Load("");
    ps->quoted_text = Tarn_newSVpvn("a$x", 3);
    ps->token_value.ival = OP_STRINGIFY;
    ps->lexer_state = LEXST_NORMAL;
    I32 tok = 0;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, tok = S_sublex_start());
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(tok, TOK_LISTOP_PAREN);
    EXPECT_EQ(ps->lexer_state, LEXST_SUBLEX_PUSH);
    EXPECT_EQ(ps->sublex.outer_state, LEXST_NORMAL);
    EXPECT_EQ(ps->sublex.inner_quote_op, OP_STRINGIFY);
    EXPECT_EQ(ps->expect, EXPECT_TERM);
}

TEST_F(TokeTest, AnEmptyLevelGivesOneEmptyConstant)
{
    Load("", true);
    ps->interp_count = 0;
    I32 tok = 0;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, tok = S_sublex_done());
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(tok, TOK_TERM);
    EXPECT_EQ(ps->expect, EXPECT_OPERATOR);
    EXPECT_EQ(ps->interp_count, 1);
    SV *sv = cSVOPx(ps->token_value.opval)->op_sv;
    EXPECT_EQ(Str(sv), "");
    EXPECT_TRUE(SvUTF8(sv));
    Tarn_op_free(ps->token_value.opval);
}

TEST_F(TokeTest, AReplacementContinuesTheLevel)
{
    struct {
        bool code;
        U8 state;
        I32 count;
    } cases[] = {{false, LEXST_INTERP_TEXT, 0}, {true, LEXST_IN_VAR, 1}};
    for (auto &c : cases) {
        Load("x");
        ps->quote_op = OP_SUBST;
        ps->interp_count = 1;
        SV *repl = Tarn_newSVpvn("$y", 2);
        if (c.code)
            SvFLAGS(repl) |= SVf_REPL_EVAL;
        ps->subst_replacement = repl;
        I32 tok = 0;
        std::string err;
        bool croaked;
        Tarn_push_scope();
        TOKE_RUN(err, croaked, tok = S_sublex_done());
        ASSERT_FALSE(croaked) << err;
        EXPECT_EQ(tok, ',');
        EXPECT_EQ(ps->linestr, repl);
        EXPECT_EQ(ps->bufptr, SvPVX(repl));
        EXPECT_EQ(ps->lexer_state, c.state);
        EXPECT_EQ(ps->interp_count, c.count);
        EXPECT_EQ(ps->subst_replacement != nullptr, c.code);
        SvREFCNT_inc(repl);
        Tarn_pop_scope(); /* releases the replacement's count taken for the level */
        ps->linestr = nullptr;
        ps->subst_replacement = nullptr;
        SvREFCNT_dec(repl);
    }
}

TEST_F(TokeTest, ConstantsWithoutTheirHandlerAreReported)
{
    Load("");
    TL_hints &= ~(U32)HINTS_LOCALIZE_HH;
    struct {
        const char *key;
        const char *type;
        const char *msg;
    } cases[] = {
        {"q", "qq", "Constant(qq) unknown: "},
        {"charnames", "\\N{LATIN SMALL LETTER E}", "Constant(\\N{LATIN SMALL LETTER E}) unknown: (possibly a missing \"use charnames ...\")"},
        {"integer", nullptr, "Constant(undef) unknown: "},
    };
    for (auto &c : cases) {
        SV *sv = Tarn_newSVpvn("v", 1);
        SV *res = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked,
                 res = S_new_constant(nullptr, 0, c.key, strlen(c.key), sv, nullptr, c.type, c.type ? strlen(c.type) : 0));
        ASSERT_FALSE(croaked) << err;
        EXPECT_EQ(res, sv);
        EXPECT_NE(err.find(c.msg), std::string::npos) << err;
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokeTest, ACharacterNameWithoutHandlerFailsTheCompilation)
{
    char *start = Load("a\\N{LATIN SMALL LETTER E}b");
    SV *sv = nullptr;
    std::string err;
    bool croaked;
    U8 errors = ps->errors;
    TOKE_RUN(err, croaked, S_scan_const_sv(start, &sv));
    ASSERT_FALSE(croaked) << err;
    EXPECT_NE(err.find("Constant(\\N{LATIN SMALL LETTER E}) unknown: (possibly a missing \"use charnames ...\")"),
              std::string::npos)
        << err;
    EXPECT_GT(ps->errors, errors);
    SvREFCNT_dec(sv);
}

/* ---- Format lines ---- */

TEST_F(TokeTest, AFormatPictureLineWithFieldsQueuesItsTokens)
{
    char *start = Load("@<<< @>>>\n");
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, S_scan_formline(start));
    ASSERT_FALSE(croaked) << err;
    ASSERT_EQ(ps->forced_count, 3);
    /* handed out newest first: the list operator, the picture, then the comma */
    EXPECT_EQ(ps->forced_types[2], TOK_LISTOP);
    EXPECT_EQ(ps->forced_vals[2].ival, OP_FORMLINE);
    EXPECT_EQ(ps->forced_types[1], TOK_TERM);
    EXPECT_EQ(Str(cSVOPx(ps->forced_vals[1].opval)->op_sv), "@<<< @>>>\n");
    EXPECT_EQ(ps->forced_types[0], ',');
    EXPECT_EQ(ps->expect, EXPECT_TERM);
    Tarn_op_free(ps->forced_vals[1].opval);
}

TEST_F(TokeTest, AFormatEndsAtADotWithTrailingBlanks)
{
    char *start = Load(". \t\r\nrest;\n");
    ps->format_bracket_depth = 1;
    char *s = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, s = S_scan_formline(start));
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(ps->forced_count, 0);
    EXPECT_EQ(ps->format_bracket_depth, 0);
    EXPECT_EQ(s, start);
}
