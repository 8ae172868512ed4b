// test_toke_quote.cpp: the scanners of quoted text: escapes of literal runs, delimited strings, patterns,
// substitutions and transliterations, interpolation levels, here-documents, input operators and format lines.
#include "toke_fixture.h"

/* ---- Escapes of a literal run ---- */

struct RunCase {
    // The label is streamed into the failure messages, so a failing row can be told from its
    // neighbours in the same loop.
    const char *what;
    // The text is a std::string, so its size() can serve as the expected stop when a row gives
    // END.
    std::string src;
    // These are the expected bytes, in UTF-8 where the utf8 field is set. A run that yields no
    // value is compared as an empty string, so an empty entry does not tell a null result from an
    // empty one.
    std::string want;
    size_t stop; /* where the run stops; (size_t)-1: at the end of the text */
    // This is compared only when the scan returned a value, so it has no effect in rows where the
    // run is empty.
    bool utf8;
    const char *warning; /* empty: no warning at all */
};

/* Scans each case as a literal run of the construct the fixture is set up for. */
#define EXPECT_RUNS(cases)                                                                  \
    for (const RunCase &c : cases) {                                                        \
        SV *sv;                                                                             \
        size_t end;                                                                         \
        ScanRun r = Const(c.src, &sv, &end);                                                \
        TOKE_OK(r, c.what);                                                                 \
        EXPECT_EQ(sv ? Str(sv) : std::string(), c.want) << c.what;                          \
        EXPECT_EQ(end, c.stop == (size_t)-1 ? c.src.size() : c.stop) << c.what;             \
        if (sv) {                                                                           \
            EXPECT_EQ(SvUTF8(sv) != 0, c.utf8) << c.what;                                   \
            SvREFCNT_dec(sv);                                                               \
        }                                                                                   \
        EXPECT_WARNED(r, c.warning, c.what);                                                \
    }

// A sentinel that EXPECT_RUNS replaces with the size of the source, so rows that consume their
// whole text need no hand-counted length.
static const size_t END = (size_t)-1;

// With the fixture's default set-up the run follows double-quote rules: escapes are turned into
// the characters they name, and a malformed or unknown one costs a warning at most.
TEST_F(TokeTest, EscapesOfADoubleQuotedRun)
{
    // Control escapes flip bit 0x40 of the upper-cased character: '[' is 0x5B and gives 0x1B, '?'
    // is 0x3F and gives 0x7F, '@' gives 0. Octal takes three digits at most, so \1011 is octal
    // 101, which is 'A', followed by a literal '1'. Results that contain a NUL are built with an
    // explicit length, because a plain literal would end at that byte.
    const RunCase cases[] = {
        {"tab", "a\\tb", "a\tb", END, false, ""},
        {"newline", "\\n", "\n", END, false, ""},
        {"the named controls", "\\a\\b\\e\\f\\r", "\x07\x08\x1b\x0c\x0d", END, false, ""},
        {"two hex digits and octal", "\\x41\\101", "AA", END, false, ""},
        {"hex in braces with underscores", "\\x{4_1}", "A", END, false, ""},
        {"hex in braces above 0xFF", "\\x{263A}", "\xe2\x98\xba", END, true, ""},
        {"a code point by number", "\\N{U+263A}", "\xe2\x98\xba", END, true, ""},
        {"a code point below 0x80 is still UTF-8", "\\N{U+41}", "A", END, true, ""},
        {"octal zero", "\\0", std::string("\0", 1), END, false, ""},
        {"at most three octal digits", "\\1011", "A1", END, false, ""},
        {"control question mark", "\\c?", "\x7f", END, false, ""},
        {"control letters ignore case", "\\cA\\ca", "\x01\x01", END, false, ""},
        {"control at sign", "\\c@", std::string("\0", 1), END, false, ""},
        {"control bracket", "\\c[", "\x1b", END, false, ""},
        {"xFF stays one byte", "\\xFF", "\xff", END, false, ""},
        {"a punctuation escape", "\\%", "%", END, false, ""},
        {"an escaped dollar", "\\$x", "$x", END, false, ""},
        {"an escaped backslash", "\\\\", "\\", END, false, ""},
        {"a bare @ before a space", "a@ b", "a@ b", END, false, ""},
        {"a backslash at the end", "ab\\", "ab\\", END, false, ""},
        {"hex without digits is NUL", "\\xg", std::string("\0g", 2), END, false, "Illegal hexadecimal digit 'g' ignored"},
        {"an unknown letter escape", "\\q", "q", END, false, "Unrecognized escape \\q passed through"},
        {"an unknown digit escape", "\\8", "8", END, false, "Unrecognized escape \\8 passed through"},
    };
    EXPECT_RUNS(cases);
}

// The run ends in front of the character that starts the variable or modifier and leaves it unread
// for the next step.
TEST_F(TokeTest, RunsStopWhereAVariableOrACaseModifierBegins)
{
    // In "ab$x" the stop is 2, the index of the dollar; in "a\Ub" it is 1, the index of the
    // backslash. When nothing precedes the variable, the scan hands back a null value and stops at
    // 0.
    const RunCase cases[] = {
        {"a scalar", "ab$x", "ab", 2, false, ""},
        {"an array", "ab@x", "ab", 2, false, ""},
        {"an array in braces", "a@{x}", "a", 1, false, ""},
        {"a package array", "a@::x", "a", 1, false, ""},
        {"the match arrays", "a@+", "a", 1, false, ""},
        {"upper case to the end", "a\\Ub", "a", 1, false, ""},
        {"lower case to the end", "a\\Lb", "a", 1, false, ""},
        {"upper case first", "a\\ub", "a", 1, false, ""},
        {"lower case first", "a\\lb", "a", 1, false, ""},
        {"quote meta", "a\\Qb", "a", 1, false, ""},
        {"end of case", "a\\Eb", "a", 1, false, ""},
        {"nothing before the variable makes no value", "$x", "", 0, false, ""},
    };
    EXPECT_RUNS(cases);
}

/* ---- Patterns ---- */

class TokePatternTest : public TokeTest {
protected:
    // The op is a zeroed member of the fixture, so its modifier flags start out clear, and it must
    // not be passed to Tarn_op_free.
    PMOP pm{};
    // Overriding SetUp replaces the inherited one, so the base version has to be called
    // explicitly, and before anything is written through ps.
    void SetUp() override
    {
        TokeTest::SetUp();
        pm.op_type = OP_MATCH;
        // The scanner reaches the pattern's modifiers through this pointer, which is how a test
        // can change the scan by setting pm.op_pmflags.
        ps->pattern_op = (OP *)&pm;
        ps->quote_op = OP_MATCH;
    }
};

// A dollar counts as an anchor at the end of the text or before a bar, and as a variable before a
// name. Escapes are not decoded here, since the regex engine has to see them as written.
TEST_F(TokePatternTest, PatternRunsKeepTheEngineSyntax)
{
    // The $x inside a code block or a comment group does not stop the run, while a bare one does.
    // "a@+" also runs to the end here, although the same text stops at 1 in a double-quoted
    // string.
    const RunCase cases[] = {
        {"an end anchor stays", "a$", "a$", END, false, ""},
        {"an anchor before a bar", "a$|b", "a$|b", END, false, ""},
        {"a variable stops the run", "$x", "", 0, false, ""},
        {"backslash escapes go to the engine", "\\d\\.\\n", "\\d\\.\\n", END, false, ""},
        {"a code block is copied whole", "a(?{ $x })c", "a(?{ $x })c", END, false, ""},
        {"a postponed code block too", "(??{ $x })", "(??{ $x })", END, false, ""},
        {"a comment group", "(?# $x )b", "(?# $x )b", END, false, ""},
        {"@ before a plus is literal", "a@+", "a@+", END, false, ""},
        {"dollar backslash stops and warns", "a$\\x", "a", 1, false, "Possible unintended interpolation of $\\ in regex"},
    };
    EXPECT_RUNS(cases);
}

TEST_F(TokePatternTest, BackslashNInAPatternStaysText)
{
    // Neither form is decoded, but the code point still turns the UTF-8 flag on, so the flag can
    // be set on text that is pure ASCII. The {3} form is a repeat count and leaves the flag off.
    const RunCase cases[] = {
        {"a quantifier", "\\N{3}", "\\N{3}", END, false, ""},
        {"a code point", "\\N{U+41}", "\\N{U+41}", END, true, ""},
    };
    EXPECT_RUNS(cases);
}

TEST_F(TokePatternTest, ExtendedPatternCommentsAreCopied)
{
    // With the extended flag set, '#' opens a comment up to the newline and the $x in it is
    // copied. Without the flag that $x would end the run, as a bare variable does in the pattern
    // table.
    pm.op_pmflags = PMf_EXTENDED;
    const RunCase cases[] = {{"a comment to the line end", "a # $x\nb", "a # $x\nb", END, false, ""}};
    EXPECT_RUNS(cases);
}

/* ---- Substitution replacements and transliteration lists ---- */

TEST_F(TokeTest, BackslashDigitInAReplacementBecomesACaptureVariable)
{
    // The replacement part is chosen by quote_op alone here; pattern_op is not set, so the text
    // follows string rules rather than pattern rules.
    ps->quote_op = OP_SUBST;
    // A single digit stops the run at the backslash, index 1, so that it can be read as a
    // variable. Two digits are taken as octal: \10 is 8, the byte 0x08.
    const RunCase cases[] = {
        {"one digit", "x\\1y", "x", 1, false, "\\1 better written as $1"},
        {"two digits stay octal", "\\10", "\x08", END, false, ""},
    };
    EXPECT_RUNS(cases);
    SV *sv;
    // The table ended on another text, so the capture case is scanned again before its buffer is
    // examined.
    ScanRun r = Const("x\\1y", &sv);
    TOKE_OK(r, "rewrite");
    // The backslash is overwritten in place by a dollar. The buffer keeps its length, and the scan
    // that resumes at index 1 finds an ordinary $1.
    EXPECT_EQ(std::string(SvPVX(ps->linestr), 4), "x$1y");
    SvREFCNT_dec(sv);
}

TEST_F(TokeTest, TransliterationRangesExpandInByteLists)
{
    // This switches the scanner to list rules, where a dash between two characters denotes a range
    // and case modifiers lose their meaning.
    ps->quote_op = OP_TRANS;
    // A dash is literal when it is first, last or escaped. Escapes are decoded before the range is
    // expanded, so \x41-\x43 runs from 0x41 to 0x43 and gives "ABC". \U, which stops a
    // double-quoted run, is passed through with a warning.
    const RunCase cases[] = {
        {"a range", "a-e", "abcde", END, false, ""},
        {"a leading dash", "-a", "-a", END, false, ""},
        {"a trailing dash", "a-", "a-", END, false, ""},
        {"an escaped dash", "a\\-c", "a-c", END, false, ""},
        {"escapes as ends", "\\x41-\\x43", "ABC", END, false, ""},
        {"case modifiers are not special", "\\U", "U", END, false, "Unrecognized escape \\U passed through"},
    };
    EXPECT_RUNS(cases);
}

TEST_F(TokeTest, BadTransliterationRangesCroak)
{
    // Ranges must ascend and may not share an end. From 0xFF to 0x80 descends from 255 to 128, and
    // in "a-c-e" the 'c' would close one range and open another.
    ps->quote_op = OP_TRANS;
    struct {
        const char *src;
        const char *msg;
    } cases[] = {
        {"e-a", "Invalid range \"e-a\" in transliteration operator"},
        {"\xff-\x80", "Invalid range \"\xff-\x80\" in transliteration operator"},
        {"a-c-e", "Ambiguous range in transliteration operator"},
    };
    for (auto &c : cases) {
        // The value is not looked at afterwards, because each of these scans is expected to end in
        // a croak.
        SV *sv;
        ScanRun r = Const(c.src, &sv);
        TOKE_CROAKS(r, c.msg, c.src);
    }
}

TEST_F(TokeTest, AUtf8TransliterationRangeKeepsItsMarker)
{
    // The op lives on the stack and only collects the flags that the scan sets in op_private.
    PVOP tr{};
    tr.op_type = OP_TRANS;
    ps->quote_op = OP_TRANS;
    // The scan reaches the op through this pointer, so it has to be set before the run for the two
    // flag checks below to mean anything.
    ps->sublex.inner_op = (OP *)&tr;
    ps->subst_replacement = Tarn_newSVpvn("", 0); /* the search list is being scanned */
    // In a UTF-8 list the range is not expanded. It becomes the first character, the byte 0xFF,
    // then the last one: C4 80 is U+0100 and C4 81 is U+0101. The byte 0xFF cannot occur in valid
    // UTF-8, so it cannot be mistaken for part of a character.
    const RunCase cases[] = {{"a range", "\\x{100}-\\x{101}", "\xc4\x80\xff\xc4\x81", END, true, ""}};
    EXPECT_RUNS(cases);
    // Only the flag of the search side may be set: the list being scanned decides which of the two
    // flags is touched.
    EXPECT_TRUE(tr.op_private & OPpTRANS_FROM_UTF);
    EXPECT_FALSE(tr.op_private & OPpTRANS_TO_UTF);
}

/* ---- Malformed escapes are syntax errors: compilation goes on after the escape ---- */

TEST_F(TokeTest, MalformedEscapesAreReportedAndSkipped)
{
    // The expected text shows how much each error discards. \x{ without its brace drops just those
    // three characters and keeps "41z", while a bad code point drops the whole escape. A character
    // name with no handler is replaced by the name itself, with the UTF-8 flag on.
    const RunCase cases[] = {
        {"a missing brace after \\x", "\\x{41z", "41z", END, false, "Missing right brace on \\x{}"},
        {"\\N without braces", "\\Nx", "x", END, false, "Missing braces on \\N{}"},
        {"a bad code point", "\\N{U+4G}z", "z", END, false, "Invalid hexadecimal number in \\N{U+...}"},
        {"a control escape at the end", "a\\c", "a", END, false, "Missing control char name in \\c"},
        {"a character name without its handler", "a\\N{LATIN SMALL LETTER E}b", "aLATIN SMALL LETTER Eb", END, true,
         "Constant(\\N{LATIN SMALL LETTER E}) unknown: (possibly a missing \"use charnames ...\")"},
    };
    // The count is taken beforehand because these errors do not croak; they only add to
    // ps->errors. The table has five rows with one error each, so a new row must change the 5 in
    // the final check too.
    U8 errors = ps->errors;
    EXPECT_RUNS(cases);
    EXPECT_EQ(ps->errors, errors + 5);
}

/* ---- Delimited strings ---- */

TEST_F(TokeTest, DelimitedStrings)
{
    // The end is the index just past the closing delimiter: "{x{y}z}" fills 0 to 6, so it is 7. A
    // backslash is dropped only where it protects a delimiter; a doubled one stays doubled and is
    // left to Tarn_toke_tokeq.
    struct {
        const char *what;
        std::string src;
        std::string body;
        size_t end;
    } cases[] = {
        {"nested braces", "{x{y}z};", "x{y}z", 7},
        {"an escaped closing brace", "{x\\}y};", "x}y", 6},
        {"an escaped opening paren", "(x\\(y);", "x(y", 6},
        {"an escaped quote", "'x\\'y';", "x'y", 6},
        {"a doubled backslash stays doubled", "'x\\\\y';", "x\\\\y", 6},
        {"other escapes keep their backslash", "/a\\nb/;", "a\\nb", 6},
        {"angle brackets", "<a<b>c>;", "a<b>c", 7},
        {"white space before the delimiter", "  |ab|;", "ab", 6},
    };
    for (auto &c : cases) {
        size_t end;
        ScanRun r = Delim(c.src, &end);
        TOKE_OK(r, c.what);
        ASSERT_TRUE(ps->quoted_text) << c.what;
        EXPECT_EQ(Str(ps->quoted_text), c.body) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
        // Each case must start with no quoted text held: a string scanned while one is present is
        // stored as the replacement instead.
        Clear();
    }
}

TEST_F(TokeTest, DelimitedStringRecordsItsDelimitersAndKeepsThemOnRequest)
{
    // The third argument asks for the raw form, in which both delimiters and the backslash before
    // the inner brace survive.
    ScanRun r = Delim("{a\\}b}", nullptr, true);
    TOKE_OK(r, "attribute arguments");
    EXPECT_EQ(Str(ps->quoted_text), "{a\\}b}");
    // The string's integer slot carries the closing delimiter, so later steps can tell how the
    // text was quoted.
    EXPECT_EQ(SvIVX(ps->quoted_text), '}');
    EXPECT_EQ(ps->string_open, '{');
    EXPECT_EQ(ps->string_close, '}');
    EXPECT_EQ(ps->statement_line, 1u);
}

TEST_F(TokeTest, TheSecondPartGoesToTheReplacement)
{
    char *start = Load("/x/y/");
    char *s = nullptr;
    ScanRun r = Scan([&]() {
        s = Tarn_toke_scan_str(start, false, false);
        // The second scan starts one character back, so the slash that closed the first part also
        // opens the second. In "/x/y/" the first call returns index 3 and the second starts at 2.
        s = Tarn_toke_scan_str(s - 1, false, false);
    });
    TOKE_OK(r, "two parts");
    EXPECT_EQ(Str(ps->quoted_text), "x");
    EXPECT_EQ(Str(ps->subst_replacement), "y");
    EXPECT_EQ(s, ps->buf_end);
}

TEST_F(TokeTest, MultiLineStringsCountTheirLines)
{
    struct {
        const char *what;
        std::string src;
        std::string body;
    } cases[] = {
        {"plain newlines", "{a\nb\nc};", "a\nb\nc"},
        {"an escaped newline too", "'a\\\nb\nc';", "a\\\nb\nc"},
    };
    for (auto &c : cases) {
        // The line is reset for each case, since the previous one left the counter at 3.
        CopLINE_set(TL_curcop, 1);
        ScanRun r = Delim(c.src);
        TOKE_OK(r, c.what);
        EXPECT_EQ(Str(ps->quoted_text), c.body) << c.what;
        EXPECT_EQ(ps->string_start_line, 1) << c.what;
        EXPECT_EQ(ps->string_end_line, 3) << c.what;
        EXPECT_EQ(CopLINE(TL_curcop), 3u) << c.what;
        Clear();
    }
}

TEST_F(TokeTest, AnUnterminatedStringGivesNullAndTheStartLine)
{
    size_t end;
    // Two newlines are passed before the text runs out, yet the line number has to return to 1, so
    // that the caller's error names the place where the string began.
    ScanRun r = Delim("{a\nb\n", &end);
    TOKE_OK(r, "unterminated");
    EXPECT_EQ(end, (size_t)-1);
    EXPECT_EQ(ps->quoted_text, nullptr);
    EXPECT_EQ(CopLINE(TL_curcop), 1u);
}

TEST_F(TokeTest, Utf8DelimitersAndContent)
{
    size_t end;
    // The delimiter takes two bytes, so the end is 2 + 1 + 2 + 2 = 7. The same character opens and
    // closes, and the content keeps its UTF-8 flag.
    ScanRun r = Delim("\xc2\xabx\xc3\xa9\xc2\xab;", &end, false, true);
    TOKE_OK(r, "guillemets");
    EXPECT_EQ(Str(ps->quoted_text), "x\xc3\xa9");
    EXPECT_TRUE(SvUTF8(ps->quoted_text));
    EXPECT_EQ(end, 7u);
}

/* ---- Single-quoted text ---- */

TEST_F(TokeTest, SingleQuotedTextHalvesDoubledBackslashesOnly)
{
    // Only a pair of backslashes shrinks to one. A single one stays, whether before a letter or at
    // the end, so four become two.
    struct {
        const char *src;
        const char *want;
        bool verbatim;
    } cases[] = {
        {"a\\\\n", "a\\n", false},
        {"a\\n", "a\\n", false},
        {"\\\\\\\\", "\\\\", false},
        {"x\\", "x\\", false},
        {"a\\\\b", "a\\\\b", true}, /* a single-quoted here-document keeps them doubled */
    };
    for (auto &c : cases) {
        // The type must have an integer slot beside the string, since the next lines store the
        // quoting mark there.
        SV *sv = Tarn_newSV_type(SVt_PVIV);
        Tarn_sv_setpvn(sv, c.src, strlen(c.src));
        // The value -1 switches the halving off. It is the same mark that the here-document
        // scanner leaves on the body of <<'END'.
        SvIV_set(sv, c.verbatim ? -1 : 0);
        SV *res = nullptr;
        ScanRun r = Scan([&]() { res = Tarn_toke_tokeq(sv); });
        TOKE_OK(r, c.src);
        // The string is edited in place and the same pointer comes back, so there is one reference
        // to release.
        EXPECT_EQ(res, sv);
        EXPECT_EQ(Str(res), c.want) << c.src;
        SvREFCNT_dec(sv);
    }
}

/* ---- Here-documents, inside the current buffer ---- */

TEST_F(TokeTest, AHereDocumentTakesTheLinesAfterItsLine)
{
    char *start = Load("<<EOT . \"x\";\nline1\nline2\nEOT\nrest;\n");
    char *s = nullptr;
    ScanRun r = Scan([&]() { s = Tarn_toke_scan_heredoc(start); });
    TOKE_OK(r, "here-document");
    // The body keeps the newline of its last line, and the terminator line is not part of it.
    EXPECT_EQ(Str(ps->quoted_text), "line1\nline2\n");
    // A bare terminator behaves like a double-quoted one: the body is to be interpolated, and its
    // integer slot stays 0.
    EXPECT_EQ(ps->token_value.ival, OP_SCALAR);
    EXPECT_EQ(SvIVX(ps->quoted_text), 0);
    /* the rest of the operator's line comes next, then the text after the terminator */
    EXPECT_EQ(std::string(s), " . \"x\";\nrest;\n");
    EXPECT_EQ(ps->string_open, '<');
    EXPECT_EQ(ps->string_start_line, 1);
}

TEST_F(TokeTest, HereDocumentTerminatorForms)
{
    // The quoting of the terminator decides both the op and the integer slot: 0 for interpolated
    // text, -1 for verbatim text, a backslash for a command. Line ends written as \r\n or \r
    // become \n, which is why EOT is recognised after a lone \r. A bare << has an empty
    // terminator, so the body stops at the first blank line and 'y' is not included.
    struct {
        const char *src;
        std::string body;
        I32 op;
        IV iv;
        const char *warning;
    } cases[] = {
        {"<<\\END;\n$x\\n\nEND\n", "$x\\n\n", OP_CONST, -1, ""},
        {"<<END;\n$x\\n\nEND\n", "$x\\n\n", OP_SCALAR, 0, ""},
        {"<<\"END\";\n$x\\n\nEND\n", "$x\\n\n", OP_SCALAR, 0, ""},
        {"<<'END';\n$x\\n\nEND\n", "$x\\n\n", OP_CONST, -1, ""},
        {"<< \"END\";\n$x\\n\nEND\n", "$x\\n\n", OP_SCALAR, 0, ""},
        {"<<`END`;\n$x\\n\nEND\n", "$x\\n\n", OP_BACKTICK, '\\', ""},
        {"<<EOT;\r\na\r\nb\rEOT\r\n", "a\nb\n", OP_SCALAR, 0, ""},
        {"<<;\nx\n\ny\n", "x\n", OP_SCALAR, 0, "Use of bare << to mean <<\"\" is deprecated"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        ScanRun r = Scan([&]() { Tarn_toke_scan_heredoc(start); });
        TOKE_OK(r, c.src);
        EXPECT_EQ(Str(ps->quoted_text), c.body) << c.src;
        EXPECT_EQ(ps->token_value.ival, c.op) << c.src;
        EXPECT_EQ(SvIVX(ps->quoted_text), c.iv) << c.src;
        EXPECT_WARNED(r, c.warning, c.src);
        Clear();
    }
}

TEST_F(TokeTest, AnUnterminatedHereDocumentNamesItsTerminator)
{
    char *start = Load("<<EOT;\nline1\nline2\n");
    // The line is set to a value that the scan could not reach by chance, which shows that it is
    // put back after the search through the body fails.
    CopLINE_set(TL_curcop, 5);
    ScanRun r = Scan([&]() { Tarn_toke_scan_heredoc(start); });
    TOKE_CROAKS(r, "Can't find string terminator \"EOT\" anywhere before EOF", "unterminated");
    EXPECT_EQ(CopLINE(TL_curcop), 5u);
}

TEST_F(TokeTest, HereDocumentTerminatorLengthLimit)
{
    /* inside the current buffer the leading newline takes one byte of the 255 */
    std::string ok(253, 'A'), bad(254, 'A');
    // With the leading newline, 253 characters make 254 bytes and are accepted, whereas 254 make
    // 255 and are refused. Both sides of the limit are tested.
    char *start = Load("<<" + ok + ";\nx\n" + ok + "\n");
    ScanRun r = Scan([&]() { Tarn_toke_scan_heredoc(start); });
    TOKE_OK(r, "253 bytes");
    EXPECT_EQ(Str(ps->quoted_text), "x\n");
    Clear();

    start = Load("<<" + bad + ";\nx\n" + bad + "\n");
    r = Scan([&]() { Tarn_toke_scan_heredoc(start); });
    TOKE_CROAKS(r, "Delimiter for here document is too long", "254 bytes");
}

/* ---- Input operators ---- */

TEST_F(TokeTest, InputOperatorsThatAreNotHandlesArePatterns)
{
    // "*.c" is no name, and "$fh{x}" is an element rather than a plain scalar, so neither can be
    // read as a handle and both become file patterns. The stored text excludes the angle brackets.
    for (const char *body : {"*.c", "$fh{x}"}) {
        char *start = Load(std::string("<") + body + ">;");
        ScanRun r = Scan([&]() { Tarn_toke_scan_inputsymbol(start); });
        TOKE_OK(r, body);
        EXPECT_EQ(ps->token_value.ival, OP_GLOB) << body;
        EXPECT_EQ(Str(ps->quoted_text), body);
        Clear();
    }
}

TEST_F(TokeTest, BadInputOperatorsCroak)
{
    // The closing '>' has to come before a newline, so the first source counts as unterminated
    // although one follows on the next line.
    struct {
        std::string src;
        const char *msg;
    } cases[] = {
        {"<abc\n>", "Unterminated <> operator"},
        {"<" + std::string(300, 'a') + ">", "Excessively long <> operator"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        ScanRun r = Scan([&]() { Tarn_toke_scan_inputsymbol(start); });
        TOKE_CROAKS(r, c.msg, c.msg);
    }
}

/* ---- Patterns, substitutions and transliterations: the ops handed to the grammar ---- */

TEST(TokePmflag, EachLetterAddsItsBit)
{
    // No fixture is needed, because the function takes the old flags and a letter and returns the
    // new flags. Starting from PMf_ONCE shows that bits already present survive, and an unknown
    // letter such as 'z' adds nothing.
    struct {
        char c;
        U32 bit;
    } cases[] = {{'m', PMf_MULTILINE}, {'s', PMf_SINGLELINE}, {'i', PMf_FOLD}, {'x', PMf_EXTENDED},
                 {'p', PMf_KEEPCOPY}, {'o', PMf_KEEP}, {'g', PMf_GLOBAL}, {'c', PMf_CONTINUE}, {'z', 0}};
    for (auto &c : cases)
        EXPECT_EQ(Tarn_toke_pmflag(PMf_ONCE, c.c), PMf_ONCE | c.bit) << c.c;
}

TEST_F(TokeTest, PatternModifiersAndTheOncePattern)
{
    // The end shows how many modifier letters were consumed: "/a/" is 3 characters and "gimsx"
    // brings it to 8. For OP_QR neither g nor c is accepted, so the scan stays at 3 and leaves
    // them unread. A /c without /g still sets its flag and only warns.
    struct {
        const char *src;
        I32 type;
        U32 flags;
        size_t end;
        const char *warning;
    } cases[] = {
        {"/a/gimsx;", OP_MATCH, PMf_GLOBAL | PMf_FOLD | PMf_MULTILINE | PMf_SINGLELINE | PMf_EXTENDED, 8, ""},
        {"/a/cg;", OP_MATCH, PMf_CONTINUE | PMf_GLOBAL, 5, ""},
        {"/a/gc;", OP_QR, 0, 3, ""},
        {"?a?;", OP_MATCH, PMf_ONCE, 3, ""},
        {"/a/c;", OP_MATCH, PMf_CONTINUE, 4, "Use of /c modifier is meaningless without /g"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        char *end = nullptr;
        ScanRun r = Scan([&]() { end = Tarn_toke_scan_pat(start, c.type); });
        TOKE_OK(r, c.src);
        ASSERT_TRUE(ps->pending_op) << c.src;
        EXPECT_EQ(cPMOPx(ps->pending_op)->op_pmflags, c.flags) << c.src;
        // The token value is OP_MATCH even in the OP_QR row, so it cannot be used to tell the two
        // apart.
        EXPECT_EQ(ps->token_value.ival, OP_MATCH) << c.src;
        EXPECT_EQ((size_t)(end - start), c.end) << c.src;
        EXPECT_EQ(Str(ps->quoted_text), "a") << c.src;
        EXPECT_WARNED(r, c.warning, c.src);
        // No parser takes over the op here, so the test frees it and clears the pointer before the
        // next case can meet a stale one.
        Tarn_op_free(ps->pending_op);
        ps->pending_op = nullptr;
        Clear();
    }
}

TEST_F(TokeTest, UnterminatedPatternsCroak)
{
    struct {
        const char *src;
        // Lambdas without captures convert to this plain function pointer type, so scanners with
        // an extra argument can sit in the same table as those without.
        char *(*scan)(char *);
        const char *msg;
    } cases[] = {
        {"/abc", [](char *s) { return Tarn_toke_scan_pat(s, OP_MATCH); }, "Search pattern not terminated"},
        {"?abc", [](char *s) { return Tarn_toke_scan_pat(s, OP_MATCH); },
         "Search pattern not terminated or ternary operator parsed as search pattern"},
        {"/abc", Tarn_toke_scan_subst, "Substitution pattern not terminated"},
        {"/abc/def", Tarn_toke_scan_subst, "Substitution replacement not terminated"},
        {"/abc", Tarn_toke_scan_trans, "Transliteration pattern not terminated"},
        {"/abc/def", Tarn_toke_scan_trans, "Transliteration replacement not terminated"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        ScanRun r = Scan([&]() { c.scan(start); });
        TOKE_CROAKS(r, c.msg, c.src);
        // In "/abc/def" the first part was already stored when the second failed, so it has to be
        // gone by the time the croak arrives. The loop relies on this, as it does not call Clear.
        EXPECT_EQ(ps->quoted_text, nullptr) << c.src;
    }
}

TEST_F(TokeTest, SubstitutionPartsAndModifiers)
{
    // With /e the replacement is wrapped as code, and a second e adds an outer eval while the flag
    // stays the same. When the text holds a '#', a newline goes in before the closing brace, or
    // the comment would swallow it. A bracketed first part lets the second choose its own
    // delimiters, as in "{x}/y/".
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
        ScanRun r = Scan([&]() { Tarn_toke_scan_subst(start); });
        TOKE_OK(r, c.src);
        EXPECT_EQ(ps->token_value.ival, OP_SUBST) << c.src;
        EXPECT_EQ(Str(ps->quoted_text), "x") << c.src;
        EXPECT_EQ(Str(ps->subst_replacement), c.repl) << c.src;
        // This flag on the replacement string is what Tarn_toke_sublex_done later checks to decide
        // whether to lex it as code or as text.
        EXPECT_EQ((SvFLAGS(ps->subst_replacement) & SVf_REPL_EVAL) != 0, c.code) << c.src;
        EXPECT_EQ(cPMOPx(ps->pending_op)->op_pmflags, c.flags) << c.src;
        Tarn_op_free(ps->pending_op);
        ps->pending_op = nullptr;
        Clear();
    }
}

TEST_F(TokeTest, TransliterationModifiers)
{
    // The modifiers end up in op_private rather than in pattern flags. An empty replacement list,
    // as in "/a-z//cd", is accepted.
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
        ScanRun r = Scan([&]() { Tarn_toke_scan_trans(start); });
        TOKE_OK(r, c.src);
        EXPECT_EQ(ps->token_value.ival, OP_TRANS) << c.src;
        ASSERT_TRUE(ps->pending_op) << c.src;
        EXPECT_EQ(ps->pending_op->op_type, OP_TRANS) << c.src;
        // Bit 0x10 is masked out, so a row states only the bits that its modifiers cause.
        EXPECT_EQ(ps->pending_op->op_private & ~0x10, c.priv) << c.src;
        Tarn_op_free(ps->pending_op);
        ps->pending_op = nullptr;
        Clear();
    }
}

/* ---- Interpolation levels ---- */

TEST_F(TokeTest, ANonInterpolatedBodyBecomesOneConstant)
{
    Load("");
    SV *body = Tarn_newSV_type(SVt_PVIV);
    // The four bytes are 'a', two backslashes and 'b'; halving the pair leaves the three that the
    // constant must hold.
    Tarn_sv_setpvn(body, "a\\\\b", 4);
    // The slot holds the closing delimiter, as the string scanner would leave it. Since it is not
    // -1, the doubled backslash is halved.
    SvIV_set(body, '\'');
    ps->quoted_text = body;
    ps->token_value.ival = OP_CONST;
    I32 tok = 0;
    ScanRun r = Scan([&]() { tok = Tarn_toke_sublex_start(); });
    TOKE_OK(r, "q()");
    EXPECT_EQ(tok, TOK_TERM);
    EXPECT_EQ(ps->quoted_text, nullptr);
    OP *o = ps->token_value.opval;
    ASSERT_TRUE(o);
    EXPECT_EQ(o->op_type, OP_CONST);
    EXPECT_EQ(Str(cSVOPx(o)->op_sv), "a\\b");
    // The constant must be a plain string type below SVt_PVIV, so the slot that held the delimiter
    // does not travel on into the op.
    EXPECT_LT(SvTYPE(cSVOPx(o)->op_sv), SVt_PVIV);
    Tarn_op_free(o);
}

TEST_F(TokeTest, AnInterpolatedBodyOpensALevel)
{
    Load("");
    ps->quoted_text = Tarn_newSVpvn("a$x", 3);
    ps->token_value.ival = OP_STRINGIFY;
    I32 tok = 0;
    // The call only records what is needed and sets the state; the switch to the body's text is
    // the work of Tarn_toke_sublex_push.
    ScanRun r = Scan([&]() { tok = Tarn_toke_sublex_start(); });
    TOKE_OK(r, "qq()");
    EXPECT_EQ(tok, TOK_LISTOP_PAREN);
    EXPECT_EQ(ps->lexer_state, LEXST_SUBLEX_PUSH);
    EXPECT_EQ(ps->sublex.outer_state, LEXST_NORMAL);
    EXPECT_EQ(ps->sublex.inner_quote_op, OP_STRINGIFY);
    EXPECT_EQ(ps->expect, EXPECT_TERM);
}

TEST_F(TokeTest, ALevelRunsOverTheBodyAndRestoresTheOuterText)
{
    char *outer = Load("\"a$x\" . 1;");
    // The quoted part fills indices 0 to 4, so position 6 is the dot, where lexing of the outer
    // text has to resume.
    ps->bufptr = outer + 6;
    PMOP pm{};
    // From here on the fields are filled in by hand as Tarn_toke_sublex_start would leave them, so
    // that push and done can be tested as a pair.
    ps->sublex.outer_state = LEXST_NORMAL;
    ps->sublex.inner_quote_op = OP_MATCH;
    ps->sublex.inner_op = (OP *)&pm;
    ps->quoted_text = Tarn_newSVpvn("a$x", 3);
    // The start line, 7, differs from the current line, 9. That lets the checks show that the body
    // is counted from where the string began and that 9 comes back on leaving.
    ps->string_start_line = 7;
    ps->bracket_depth = 2;
    char *outer_brackets = ps->bracket_stack;
    CopLINE_set(TL_curcop, 9);
    SV *outer_line = ps->linestr;
    I32 open = 0, close = 0;
    ScanRun r = Scan([&]() { open = Tarn_toke_sublex_push(); });
    TOKE_OK(r, "enter");
    EXPECT_EQ(open, '(');
    EXPECT_EQ(Str(ps->linestr), "a$x");
    EXPECT_EQ(ps->bufptr, SvPVX(ps->linestr));
    EXPECT_EQ(ps->buf_end, SvPVX(ps->linestr) + 3);
    EXPECT_EQ(ps->quoted_text, nullptr);
    EXPECT_EQ(ps->lexer_state, LEXST_INTERP_TEXT);
    // The level gets an empty bracket stack of its own, so a closing bracket in the body cannot
    // match one opened outside.
    EXPECT_EQ(ps->bracket_depth, 0);
    EXPECT_NE(ps->bracket_stack, outer_brackets);
    EXPECT_EQ(ps->quote_op, OP_MATCH);
    EXPECT_EQ(ps->pattern_op, (OP *)&pm);
    EXPECT_EQ(CopLINE(TL_curcop), 7u);

    // A non-zero count says that the level has already produced something. With zero,
    // Tarn_toke_sublex_done would first hand out an empty constant instead of closing.
    ps->interp_count = 1;
    r = Scan([&]() { close = Tarn_toke_sublex_done(); });
    TOKE_OK(r, "leave");
    EXPECT_EQ(close, ')');
    EXPECT_EQ(ps->linestr, outer_line);
    EXPECT_EQ(ps->bufptr, outer + 6);
    EXPECT_EQ(ps->buf_end, outer + SvCUR(outer_line));
    EXPECT_EQ(ps->bracket_depth, 2);
    EXPECT_EQ(ps->bracket_stack, outer_brackets);
    EXPECT_EQ(ps->lexer_state, LEXST_NORMAL);
    EXPECT_EQ(ps->pattern_op, nullptr);
    EXPECT_EQ(ps->expect, EXPECT_OPERATOR);
    EXPECT_EQ(ps->sublex.inner_quote_op, 0);
    EXPECT_EQ(CopLINE(TL_curcop), 9u);
}

TEST_F(TokeTest, AnEmptyLevelGivesOneEmptyConstant)
{
    // The buffer is empty but marked as UTF-8, and the constant has to inherit that mark although
    // it has no characters.
    Load("", true);
    I32 tok = 0;
    ScanRun r = Scan([&]() { tok = Tarn_toke_sublex_done(); });
    TOKE_OK(r, "empty");
    EXPECT_EQ(tok, TOK_TERM);
    EXPECT_EQ(ps->expect, EXPECT_OPERATOR);
    // The count goes from 0 to 1, so the next call no longer takes this branch and can close the
    // level.
    EXPECT_EQ(ps->interp_count, 1);
    SV *sv = cSVOPx(ps->token_value.opval)->op_sv;
    EXPECT_EQ(Str(sv), "");
    EXPECT_TRUE(SvUTF8(sv));
    Tarn_op_free(ps->token_value.opval);
}

TEST_F(TokeTest, AReplacementContinuesTheLevel)
{
    // A text replacement is lexed like the start of a new string, with the count back at 0. A code
    // replacement goes straight to the variable state with the count at 1, and subst_replacement
    // stays set.
    struct {
        bool code;
        U8 state;
        I32 count;
    } cases[] = {{false, LEXST_INTERP_TEXT, 0}, {true, LEXST_IN_VAR, 1}};
    for (auto &c : cases) {
        Load("x");
        ps->quote_op = OP_SUBST;
        // The pattern part counts as having produced something; otherwise the call would return an
        // empty constant before it turned to the replacement.
        ps->interp_count = 1;
        SV *repl = Tarn_newSVpvn("$y", 2);
        if (c.code)
            SvFLAGS(repl) |= SVf_REPL_EVAL;
        ps->subst_replacement = repl;
        I32 tok = 0;
        // The level ties the release of its text to the enclosing scope, so the test opens one
        // that it can close itself.
        Tarn_push_scope();
        ScanRun r = Scan([&]() { tok = Tarn_toke_sublex_done(); });
        TOKE_OK(r, c.code);
        EXPECT_EQ(tok, ',');
        EXPECT_EQ(ps->linestr, repl);
        EXPECT_EQ(ps->bufptr, SvPVX(repl));
        EXPECT_EQ(ps->lexer_state, c.state);
        EXPECT_EQ(ps->interp_count, c.count);
        EXPECT_EQ(ps->subst_replacement != nullptr, c.code);
        // The extra reference keeps the string alive through the scope's end, so the release at
        // the bottom of the loop is a balanced one.
        SvREFCNT_inc(repl);
        Tarn_pop_scope(); /* releases the count the level took over */
        // Both pointers may still refer to the replacement, so they are cleared before its last
        // count here is dropped and the next case loads its text.
        ps->linestr = nullptr;
        ps->subst_replacement = nullptr;
        SvREFCNT_dec(repl);
    }
}

TEST_F(TokeTest, ConstantsWithoutTheirHandlerAreReported)
{
    Load("");
    // With this hint off no handlers are in force, so each lookup has to fail and be reported.
    TL_hints &= ~(U32)HINT_LOCALIZE_HH;
    // The type is the name shown in the message, and a null one is printed as "undef". Only the
    // charnames key adds advice about the missing module.
    struct {
        const char *key;
        const char *type;
        const char *msg;
    } cases[] = {
        {"q", "qq", "Constant(qq) unknown: "},
        {"charnames", "\\N{X}", "Constant(\\N{X}) unknown: (possibly a missing \"use charnames ...\")"},
        {"integer", nullptr, "Constant(undef) unknown: "},
    };
    for (auto &c : cases) {
        SV *sv = Tarn_newSVpvn("v", 1);
        SV *res = nullptr;
        ScanRun r = Scan([&]() {
            res = Tarn_toke_new_constant(nullptr, 0, c.key, strlen(c.key), sv, nullptr, c.type, c.type ? strlen(c.type) : 0);
        });
        TOKE_OK(r, c.key);
        // On failure the value passed in comes back unchanged, so compilation can go on with it
        // and there is still one reference to release.
        EXPECT_EQ(res, sv);
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
        SvREFCNT_dec(sv);
    }
}

/* ---- Format lines ---- */

TEST_F(TokeTest, AFormatPictureLineWithFieldsQueuesItsTokens)
{
    char *start = Load("@<<< @>>>\n");
    ScanRun r = Scan([&]() { Tarn_toke_scan_formline(start); });
    TOKE_OK(r, "picture line");
    // The queue is emptied from its highest index, so the parser meets entry 2 first and entry 0
    // last.
    ASSERT_EQ(ps->forced_count, 3);
    /* handed out newest first: the list operator, the picture, then the comma */
    EXPECT_EQ(ps->forced_types[2], TOK_LISTOP);
    EXPECT_EQ(ps->forced_vals[2].ival, OP_FORMLINE);
    EXPECT_EQ(ps->forced_types[1], TOK_TERM);
    EXPECT_EQ(Str(cSVOPx(ps->forced_vals[1].opval)->op_sv), "@<<< @>>>\n");
    EXPECT_EQ(ps->forced_types[0], ',');
    EXPECT_EQ(ps->expect, EXPECT_TERM);
    // The queued constant is not consumed by a parser here, so the test has to free it.
    Tarn_op_free(ps->forced_vals[1].opval);
}

TEST_F(TokeTest, AFormatEndsAtADotWithTrailingBlanks)
{
    char *start = Load(". \t\r\nrest;\n");
    // The depth starts at 1 to stand for an open format; the lone dot must bring it back to 0.
    ps->format_bracket_depth = 1;
    char *s = nullptr;
    ScanRun r = Scan([&]() { s = Tarn_toke_scan_formline(start); });
    TOKE_OK(r, "end of format");
    EXPECT_EQ(ps->forced_count, 0);
    EXPECT_EQ(ps->format_bracket_depth, 0);
    EXPECT_EQ(ps->expect, EXPECT_STATEMENT);
    // The scan returns the position it was given and queues nothing, so the line with the dot is
    // still ahead of the lexer. Blanks, a tab and a carriage return after the dot do not keep it
    // from ending the format.
    EXPECT_EQ(s, start);
}
