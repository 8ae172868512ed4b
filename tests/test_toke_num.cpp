// test_toke_num.cpp: numeric literals, version literals, words and identifiers after a sigil.
#include <cmath>

#include "toke_fixture.h"

// The kinds are told apart by flags, not by size: K_IV wants a signed integer with no NV flag,
// K_UV an integer with the unsigned flag, K_NV the NV flag and no integer flag. So 1e3 is K_NV
// although its value is whole.
enum NumKind { K_IV, K_UV, K_NV };

struct NumCase {
    const char *src;
    NumKind kind;
    // One NV column serves all three kinds. Where NV is a double, 9223372036854775807.0 rounds to
    // 2^63, and the scanned integer is cast to NV before comparing, so both sides round alike.
    // Near 2^63 it is therefore the kind, not the value, that separates neighbouring rows.
    NV value;
    // Characters consumed, counted from the start of src. "1..2" ends at 1, leaving both dots for
    // a range, and "1e" ends at 1 because an exponent without digits is not part of the number.
    size_t end;
    const char *warning; /* empty: no warning at all */
};

// The large rows sit on the edges of the kinds: 2^63-1 is the last K_IV, 2^63 is K_UV and 2^64 is
// K_NV. The long binary row has 33 ones, 2^33-1 = 8589934591, which passes the 32-bit portability
// limit yet still fits a signed integer.
static const NumCase num_cases[] = {
    {"0x1f", K_IV, 31, 4, ""},
    {"0b101", K_IV, 5, 5, ""},
    {"017", K_IV, 15, 3, ""},
    {"0", K_IV, 0, 1, ""},
    {"1_000", K_IV, 1000, 5, ""},
    {"1__000", K_IV, 1000, 6, "Misplaced _ in number"},
    {"1_;", K_IV, 1, 2, "Misplaced _ in number"},
    {"0x_ff", K_IV, 255, 5, "Misplaced _ in number"},
    {"1e3", K_NV, 1000, 3, ""},
    {"1E3", K_NV, 1000, 3, ""},
    {"1.5e3", K_NV, 1500, 5, ""},
    {"2e-1", K_NV, 0.2, 4, ""},
    {".5", K_NV, 0.5, 2, ""},
    {"1.", K_NV, 1, 2, ""},
    {"1..2", K_IV, 1, 1, ""},
    {"1e", K_IV, 1, 1, ""},
    {"0b1a", K_IV, 1, 3, ""},
    {"0.5", K_NV, 0.5, 3, ""},
    {"9223372036854775807", K_IV, 9223372036854775807.0, 19, ""},
    {"9223372036854775808", K_UV, 9223372036854775808.0, 19, ""},
    {"18446744073709551616", K_NV, 18446744073709551616.0, 20, ""},
    {"0xffffffffffffffff", K_UV, 18446744073709551615.0, 18, "Hexadecimal number > 0xffffffff non-portable"},
    {"0x10000000000000000", K_NV, 18446744073709551616.0, 19, "Integer overflow in hexadecimal number"},
    {"0b111111111111111111111111111111111", K_IV, 8589934591.0, 35,
     "Binary number > 0b11111111111111111111111111111111 non-portable"},
};

TEST_F(TokeTest, NumericLiterals)
{
    for (const NumCase &c : num_cases) {
        SV *sv;
        size_t end;
        ScanRun r = Num(c.src, &sv, &end);
        TOKE_OK(r, c.src);
        ASSERT_TRUE(sv) << c.src;
        EXPECT_EQ(end, c.end) << c.src;
        switch (c.kind) {
        case K_IV:
            EXPECT_TRUE(SvIOK(sv) && !SvIsUV(sv) && !SvNOK(sv)) << c.src;
            EXPECT_EQ((NV)SvIVX(sv), c.value) << c.src;
            break;
        case K_UV:
            EXPECT_TRUE(SvIOK(sv) && SvIsUV(sv)) << c.src;
            EXPECT_EQ((NV)SvUVX(sv), c.value) << c.src;
            break;
        case K_NV:
            EXPECT_TRUE(SvNOK(sv) && !SvIOK(sv)) << c.src;
            // This comparison tolerates a few units in the last place, so 2e-1 need not be
            // bit-identical to the compiler's 0.2.
            EXPECT_DOUBLE_EQ(SvNVX(sv), c.value) << c.src;
            break;
        }
        EXPECT_WARNED(r, c.warning, c.src);
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokeTest, LiteralsWithMoreThanOneWarning)
{
    // The hexadecimal literal is also in num_cases, where its overflow message is checked; this
    // row covers the portability message that comes with it. "1__0__0" has two doubled underscores
    // and so must warn twice.
    struct {
        const char *src;
        const char *warning;
        int times;
    } cases[] = {
        {"0x10000000000000000", "Hexadecimal number > 0xffffffff non-portable", 1},
        {"1__000", "Misplaced _ in number", 1},
        {"1__0__0", "Misplaced _ in number", 2},
    };
    for (auto &c : cases) {
        SV *sv;
        size_t end;
        ScanRun r = Num(c.src, &sv, &end);
        TOKE_OK(r, c.src);
        int times = 0;
        // Each search resumes one character after the last hit. The loop condition stops at npos
        // before the step could add 1 to it.
        for (size_t at = r.err.find(c.warning); at != std::string::npos; at = r.err.find(c.warning, at + 1))
            times++;
        EXPECT_EQ(times, c.times) << c.src << ": " << r.err;
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokeTest, IllegalDigitsAreSyntaxErrorsButTheNumberIsMade)
{
    // The bad digit still counts towards the value: 08 gives 0*8+8 = 8, and 0b102 goes 1, 2, then
    // 2*2+2 = 6.
    struct {
        const char *src;
        const char *msg;
        NV value;
    } cases[] = {
        {"08", "Illegal octal digit '8'", 8},
        {"0b102", "Illegal binary digit '2'", 6},
    };
    for (auto &c : cases) {
        SV *sv;
        size_t end;
        // Taken before the scan so that the check below measures this case's increase alone,
        // whatever count the earlier case left.
        U8 errors = ps->errors;
        ScanRun r = Num(c.src, &sv, &end);
        TOKE_OK(r, c.src);
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
        EXPECT_EQ((NV)SvUV(sv), c.value) << c.src;
        EXPECT_EQ(ps->errors, errors + 1) << c.src;
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokeTest, NumberTooLong)
{
    // Neither variable is initialised, and neither may be read afterwards, because the scan is
    // expected to croak before giving a result.
    SV *sv;
    size_t end;
    ScanRun r = Num(std::string(251, '1'), &sv, &end);
    TOKE_CROAKS(r, "Number too long", "251 digits");
}

/* ---- Version literals ---- */

TEST_F(TokeTest, VersionLiterals)
{
    // Each dotted part becomes one character: v65 is "A", and v1_0.2 drops the underscore to give
    // characters 10 and 2. Part 256 does not fit a byte, so the string is the UTF-8 pair c4 80
    // with the flag on. The magic keeps the source spelling, underscore included.
    struct {
        const char *src;
        std::string value;
        const char *magic; /* null: a plain word */
        size_t end;
        bool utf8;
    } cases[] = {
        {"v1.2.3;", std::string("\x01\x02\x03"), "v1.2.3", 6, false},
        {"1.2.3;", std::string("\x01\x02\x03"), "1.2.3", 5, false},
        {"v1_0.2;", std::string("\x0a\x02"), "v1_0.2", 6, false},
        {"v65;", "A", "v65", 3, false},
        {"v1 => 2", "v1", nullptr, 2, false},
        {"v256;", "\xc4\x80", "v256", 4, true},
    };
    for (auto &c : cases) {
        SV *sv;
        size_t end;
        ScanRun r = Num(c.src, &sv, &end);
        TOKE_OK(r, c.src);
        EXPECT_EQ(Str(sv), c.value) << c.src;
        EXPECT_EQ(end, c.end) << c.src;
        EXPECT_EQ(SvUTF8(sv) != 0, c.utf8) << c.src;
        // The type is tested first, so the search runs only on values of at least SVt_PVMG. A
        // lower type counts as having no magic, which satisfies the plain word row.
        MAGIC *mg = SvTYPE(sv) >= SVt_PVMG ? Tarn_mg_find(sv, TARN_MAGIC_vstring) : nullptr;
        if (c.magic) {
            ASSERT_TRUE(mg) << c.src;
            EXPECT_EQ(std::string(mg->mg_ptr, (size_t)mg->mg_len), c.magic) << c.src;
            EXPECT_TRUE(SvRMAGICAL(sv)) << c.src;
        } else {
            EXPECT_EQ(mg, nullptr) << c.src;
        }
        SvREFCNT_dec(sv);
    }
}

TEST_F(TokeTest, AVersionLiteralFollowedByALetterIsAWord)
{
    SV *sv = Tarn_newSV(0);
    const char *text = "v1x";
    char *end = Tarn_scan_vstring(text, text + 3, sv);
    // Getting the start pointer back means nothing was consumed; together with the still undefined
    // value it tells a refusal from a match.
    EXPECT_EQ(end, text);
    EXPECT_FALSE(SvOK(sv));
    SvREFCNT_dec(sv);
}

/* ---- Words ---- */

TEST_F(TokeTest, Words)
{
    // The word's length and the end offset can differ: Foo'Bar takes 7 source characters but
    // yields the 8 of Foo::Bar. A quote before a digit, or a :: before a sigil, is not taken into
    // the word.
    struct {
        const char *src;
        int allow_package;
        const char *word;
        size_t end;
    } cases[] = {
        {"Foo::Bar baz", 1, "Foo::Bar", 8},
        {"Foo'Bar", 1, "Foo::Bar", 7},
        {"Foo'1", 1, "Foo", 3},
        {"a::$x", 1, "a", 1},
        {"Foo::Bar", 0, "Foo", 3},
        {"_x9 y", 0, "_x9", 3},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        char buf[64];
        STRLEN len = 0;
        char *end = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, end = Tarn_toke_scan_word(start, buf, sizeof buf, c.allow_package, &len));
        ASSERT_FALSE(croaked) << c.src << ": " << err;
        EXPECT_STREQ(buf, c.word) << c.src;
        EXPECT_EQ(len, strlen(c.word)) << c.src;
        EXPECT_EQ((size_t)(end - start), c.end) << c.src;
    }
}

TEST_F(TokeTest, AWordLongerThanItsBufferCroaks)
{
    // Twenty letters cannot fit the 16-byte buffer, whose size is passed along with it.
    char *start = Load(std::string(20, 'w'));
    char buf[16];
    STRLEN len;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, Tarn_toke_scan_word(start, buf, sizeof buf, 0, &len));
    EXPECT_TRUE(croaked);
    EXPECT_NE(err.find("Identifier too long"), std::string::npos) << err;
}

/* ---- Identifiers after a sigil ---- */

TEST_F(TokeTest, IdentifiersAfterASigil)
{
    // A caret name is stored with its first letter as a control character: W is 0x57, and 0x57 ^
    // 0x40 = 0x17. The literal "\x17" "ARNING_BITS" must stay split, since the A would otherwise
    // be read as another hex digit of the escape.
    struct {
        const char *src;
        std::string name;
        size_t end;
    } cases[] = {
        {"$foo;", "foo", 4},
        {"$123;", "123", 4},
        {"$::x;", "::x", 4},
        {"$a::b::c;", "a::b::c", 8},
        {"$a'b;", "a::b", 4},
        {"${foo};", "foo", 6},
        {"${ foo };", "foo", 8},
        {"$^W;", "\x17", 3},
        {"${^WARNING_BITS};", "\x17" "ARNING_BITS", 16},
        {"$$;", "$", 2},
        {"$;;", ";", 2},
        {"$$x;", "", 1},        /* a dereference: the tokenizer goes on at the inner sigil */
        {"${ $ref };", "", 1},  /* a block: the parser reads it from the brace */
    };
    TL_dowarn = 0; /* no ambiguity checks here */
    for (auto &c : cases) {
        char buf[256];
        size_t end;
        ScanRun r = Ident(c.src, buf, &end);
        TOKE_OK(r, c.src);
        EXPECT_EQ(std::string(buf), c.name) << c.src;
        EXPECT_EQ(end, c.end) << c.src;
    }
}

TEST_F(TokeTest, ASubscriptedNameInBracesPushesTheMarker)
{
    struct {
        I32 depth; /* 120: the stack is full and must grow */
    } cases[] = {{0}, {120}};
    for (auto &c : cases) {
        char buf[256];
        size_t end;
        // Setting the depth directly reaches the full-stack case without scanning 120 open
        // brackets.
        ps->bracket_depth = c.depth;
        ScanRun r = Ident("${foo[1]}", buf, &end);
        TOKE_OK(r, c.depth);
        EXPECT_STREQ(buf, "foo");
        EXPECT_EQ(end, 5u); /* at the subscript */
        EXPECT_EQ(ps->bracket_depth, c.depth + 1);
        // The marker goes into the slot at the old depth. The cast keeps 128 from comparing as a
        // negative number should the elements be signed chars.
        EXPECT_EQ((U8)ps->bracket_stack[c.depth], 128);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(TokeTest, AKeywordInBracesIsAmbiguous)
{
    // The name x counts as a keyword just as print does. In the last row the source begins with #
    // but the message must name the @ sigil.
    struct {
        const char *src;
        const char *warning;
    } cases[] = {
        {"${print[1]}", "Ambiguous use of ${print[...]} resolved to $print[...]"},
        {"${x}", "Ambiguous use of ${x} resolved to $x"},
        {"#{x}", "Ambiguous use of @{x} resolved to @x"},
    };
    for (auto &c : cases) {
        char buf[256];
        ScanRun r = Ident(c.src, buf);
        TOKE_OK(r, c.src);
        EXPECT_WARNED(r, c.warning, c.src);
    }
}

TEST_F(TokeTest, IdentifierStatesInsideAnInterpolatedString)
{
    struct {
        const char *src;
        U8 state_after;
        U8 expect_after;
    } cases[] = {
        {"$foo", LEXST_VAR_END_MAYBE, EXPECT_STATEMENT},
        {"${foo}", LEXST_VAR_END, EXPECT_REF},
    };
    for (auto &c : cases) {
        char buf[256];
        // Both fields are set again for every case because the scan itself may change them. The
        // bare name must leave expect as set here, while the braced one must move it to
        // EXPECT_REF.
        ps->lexer_state = LEXST_IN_VAR;
        ps->expect = EXPECT_STATEMENT;
        ScanRun r = Ident(c.src, buf);
        TOKE_OK(r, c.src);
        EXPECT_EQ(ps->lexer_state, c.state_after) << c.src;
        EXPECT_EQ(ps->expect, c.expect_after) << c.src;
    }
}
