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
