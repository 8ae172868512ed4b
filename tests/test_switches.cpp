// test_switches.cpp: the switches interpreted one at a time (record separators, line ends, the preamble of
// -M and -m, warnings), and the start-up helpers behind the module search path.
#include "testutil.h"
#include "startup.h"

#include <string>


// Undef is recognised by its address before any string is read. Other values are copied by length,
// so a separator made of one NUL comes back as one character and not as an empty string.
static std::string rs_text(void)
{
    if (TL_rs == &TL_sv_undef)
        return "(undef)";
    return std::string(SvPVX(TL_rs), SvCUR(TL_rs));
}

TEST(Switches, RecordSeparators)
{
    tarn_test_main_stash();
    // The digits are octal: 012 is 10, the newline, and 0101 is 65, the letter A. A plain 0 is a
    // real NUL byte, while 00 and 0777 are special forms for the empty and the undefined
    // separator.
    const struct { const char *sw; std::string rs; } cases[] = {
        {"00", ""}, {"0777", "(undef)"}, {"0", std::string(1, '\0')}, {"012", "\n"}, {"0101", "A"},
    };
    for (const auto &c : cases) {
        Tarn_moreswitches(c.sw);
        EXPECT_EQ(rs_text(), c.rs) << "-" << c.sw;
    }
    // The last case leaves "A" in the global separator, so that value is released and the newline
    // put back for tests that copy or read it.
    SvREFCNT_dec(TL_rs);
    TL_rs = Tarn_newSVpvn("\n", 1);
}

TEST(Switches, LineEnds)
{
    tarn_test_main_stash();
    // Without digits the switch copies the current record separator, so the expected newline
    // depends on TL_rs holding one at this point.
    Tarn_moreswitches("l");
    ASSERT_NE(TL_ors_sv, nullptr);
    EXPECT_EQ(std::string(SvPVX(TL_ors_sv), SvCUR(TL_ors_sv)), "\n") << "a copy of $/";
    Tarn_moreswitches("l0");
    EXPECT_EQ(std::string(SvPVX(TL_ors_sv), SvCUR(TL_ors_sv)), std::string(1, '\0'));
    // This empties the record separator. The next bare l has to turn that empty string into two
    // newlines, since a plain copy would end lines with nothing.
    Tarn_moreswitches("00");
    Tarn_moreswitches("l");
    EXPECT_EQ(std::string(SvPVX(TL_ors_sv), SvCUR(TL_ors_sv)), "\n\n") << "paragraph mode gives two newlines";
    SvREFCNT_dec(TL_rs);
    TL_rs = Tarn_newSVpvn("\n", 1);
    SvREFCNT_dec(TL_ors_sv);
    // Clearing the pointer after the release keeps later code from using or releasing the old
    // value again.
    TL_ors_sv = nullptr;
    TL_minus_l = false;
}

// The entry is taken at the array's last index, so something must have been pushed before the
// call. Copying by length keeps the NUL bytes that delimit an import list.
static std::string last_preamble(void)
{
    SV *sv = AvARRAY(TL_preambleav)[AvFILLp(TL_preambleav)];
    return std::string(SvPVX(sv), SvCUR(sv));
}

TEST(Switches, ModulePreamble)
{
    tarn_test_main_stash();
    Tarn_moreswitches("mFoo");
    // The lower-case form adds an empty import list; the upper-case form below adds none of its
    // own.
    EXPECT_EQ(last_preamble(), "use Foo ()");
    Tarn_moreswitches("MFoo=x,y");
    // The length of 25 is needed because the text holds two NULs as quote delimiters. Without it
    // the expected string would end after the q, at 19 characters.
    EXPECT_EQ(last_preamble(), std::string("use Foo split(/,/,q\0x,y\0)", 25));
    Tarn_moreswitches("M-Foo");
    // The dash selects "no" in place of "use", and the leading space is part of the text compared.
    EXPECT_EQ(last_preamble(), " no Foo");
    Tarn_moreswitches("MFoo::Bar qw(a)");
    EXPECT_EQ(last_preamble(), "use Foo::Bar qw(a)");

    const struct { const char *sw; const char *msg; } errors[] = {
        {"MFoo:Bar", "Invalid module name Foo:Bar with -M option: contains single ':'.\n"},
        {"mFoo bar", "Can't use ' ' after -mname.\n"},
        {"M", "Missing argument to -M.\n"},
        {"M=x", "Module name required with -M option.\n"},
        {"q", "Can't emulate -q on #! line.\n"},
    };
    for (const auto &e : errors) {
        std::string out;
        TARN_CROAK_TEXT(out, Tarn_moreswitches(e.sw));
        EXPECT_EQ(out, e.msg) << e.sw;
    }
}

TEST(Switches, WarningsSwitches)
{
    const U8 saved = TL_dowarn;
    TL_dowarn = 0;
    Tarn_moreswitches("X");
    Tarn_moreswitches("w");
    EXPECT_EQ(TL_dowarn, G_WARN_ALL_OFF) << "-w after -X has no effect";
    // The first order left warnings forced off. Without this reset the second order would pass
    // whatever its switches did.
    TL_dowarn = 0;
    Tarn_moreswitches("w");
    Tarn_moreswitches("X");
    EXPECT_EQ(TL_dowarn, G_WARN_ALL_OFF) << "-X after -w switches warnings off";
    TL_dowarn = saved;
    TL_compiling.cop_warnings = pWARN_STD;

    const U32 saved_debug = TL_debug;
    ::testing::internal::CaptureStderr();
    // The trailing w belongs to the word after D and is consumed with it, so it is not handed back
    // as a warnings switch.
    const char *rest = Tarn_moreswitches("Dxyz_1w");
    std::string err = ::testing::internal::GetCapturedStderr();
#ifdef TARN_DEBUGGING
    EXPECT_EQ(err, "") << "a build with the tracing takes the flags";
    EXPECT_EQ(TL_debug, 0x80000000U) << "none of these letters names a flag";
#else
    EXPECT_NE(err.find("Recompile tarn with -DDEBUGGING to use -D switch (did you mean -d ?)"), std::string::npos);
    EXPECT_EQ(TL_debug, saved_debug) << "the flags stay as they were";
#endif
    EXPECT_STREQ(rest, "") << "the letters, digits and underscores after D are skipped";
    TL_debug = saved_debug;
}

#ifdef TARN_DEBUGGING
TEST(Switches, DebugFlagsByLetterOrNumber)
{
    const U32 saved_debug = TL_debug;
    // The numeric form is a decimal mask: 14 is 0x2 + 0x4 + 0x8. Letters are combined by OR, so
    // "Dst" gives 0x2 | 0x8, and reading stops at the space in "DtP -w".
    const struct {
        const char *arg;
        U32 flags;
        const char *rest;
    } cases[] = {
        {"Dst", 0x2 | 0x8, ""},       {"DtP -w", 0x8 | 0x40, " -w"}, {"D14", 14, ""},
        {"DR", 0x40000, ""},          {"DJv", 0x80000 | 0x100000, ""}, {"D", 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(Tarn_moreswitches(c.arg), c.rest) << c.arg;
        // The top bit is set along with the chosen flags, so a bare D still gives 0x80000000 and
        // not zero.
        EXPECT_EQ(TL_debug, c.flags | 0x80000000U) << c.arg;
    }
    TL_debug = saved_debug;
}
#endif

TEST(Switches, TaintSwitchOnTheHashBangLineNeedsTheCommandLine)
{
    const bool saved = TL_tainting;
    // The outcome depends on whether tainting is already on, so both states are set by hand: off
    // makes T croak, on makes it accepted with nothing left to read.
    TL_tainting = false;
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_moreswitches("T"));
    EXPECT_EQ(out, "\"-T\" is on the #! line, it must also be used on the command line.\n");
    TL_tainting = true;
    EXPECT_STREQ(Tarn_moreswitches("T"), "");
    TL_tainting = saved;
}

TEST(Switches, UnicodeOptionLetters)
{
    // Empty text gives the same 95 (0x5F) as SDL, a value that includes the 7 of IOE but not the
    // 0x20 of A. The number in "7\n" ends at the newline.
    const struct { const char *text; U32 bits; } cases[] = {{"SDL", 95}, {"", 95}, {"7\n", 7}, {"IOE", 7}, {"A", 0x20}};
    for (const auto &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(Tarn_parse_unicode_opts(&p), c.bits) << "'" << c.text << "'";
    }
    std::string out;
    const char *bad = "X";
    TARN_CROAK_TEXT(out, Tarn_parse_unicode_opts(&bad));
    EXPECT_EQ(out, "Unknown Unicode option letter 'X'.\n");
    // Digits are taken as one number, so the message quotes the whole value and not a single
    // letter.
    const char *big = "1024";
    TARN_CROAK_TEXT(out, Tarn_parse_unicode_opts(&big));
    EXPECT_EQ(out, "Unknown Unicode option value 1024.\n");
}

TEST(Switches, HashSeedFromTheEnvironment)
{
    setenv("TARN_HASH_SEED", "  12345", 1);
    EXPECT_EQ(Tarn_get_hash_seed(), 12345u);
    // The text does not start with a number, so the value is unpredictable and the test can check
    // no more than that it is not zero.
    setenv("TARN_HASH_SEED", "x1", 1);
    const UV a = Tarn_get_hash_seed();
    EXPECT_NE(a, 0u) << "not a number: a random seed";
    unsetenv("TARN_HASH_SEED");
}
