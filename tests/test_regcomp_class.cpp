// test_regcomp_class.cpp: bracketed classes as the class parser compiles them: the node it emits, its flags,
// bitmap and list text, the units it takes, and the messages for bad classes.
#include <vector>

#include "regcomp_testutil.h"

// Runs the class parser over small patterns and compares the node it leaves with tables of
// expected type, flags, bytes, list text and messages. Compile drives a RegClassRun through Begin,
// Size and Emit in that order and leaves the captured warnings in warned, while the tests for
// fatal messages make those calls themselves. The last two tests go one step further: they hang
// the emitted program on a REGEXP and ask Tarn_reginclass about subject characters. Expected byte
// sets are written in ascending order so that they compare directly with Members().
static std::string S_all_but(const std::string &except)
{
    std::string out;
    for (unsigned c = 0; c < 256; c++)
        if (except.find((char)c) == std::string::npos)
            out += (char)c;
    return out;
}

// Both ends are included, so S_range('a', 255) gives the 159 bytes from 0x61 to 0xff.
static std::string S_range(unsigned from, unsigned to)
{
    std::string out;
    // The counter must be wider than a byte: with to at 255 an 8-bit counter would wrap to 0 and
    // the loop would not end.
    for (unsigned c = from; c <= to; c++)
        out += (char)c;
    return out;
}

class RegClass : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        // TL_dowarn is global, so its old value is kept here and put back in TearDown; otherwise
        // the setting would leak into later tests.
        saved_dowarn_ = TL_dowarn;
        TL_dowarn = 1;
    }
    void TearDown() override
    {
        TL_dowarn = saved_dowarn_;
        TarnTemporaries::TearDown();
    }
    /* Both passes; what they warned goes to warned. */
    void Compile(RegClassRun &run, const char *pattern, U32 flags = 0, bool utf8 = false)
    {
        run.Begin(pattern, flags, utf8);
        ::testing::internal::CaptureStderr();
        int level;
        // Size has to run before Emit because it counts the units that the emitted node then
        // fills. A croak in either pass ends both and shows up as a nonzero level.
        TARN_CATCH(level, run.Size(); run.Emit());
        // The capture is closed before the first ASSERT, since an early return would leave it open
        // and the next CaptureStderr would abort the run.
        warned = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(level, 0) << warned;
        // Checked first because the next line dereferences the parse position.
        ASSERT_LT(run.st.parse, run.st.end);
        EXPECT_EQ(*run.st.parse, ']') << "the parse stops on the closing bracket";
    }
    std::string warned;
    U8 saved_dowarn_ = 0;
};

TEST_F(RegClass, MembersFlagsAndListText)
{
    struct Row {
        const char *pattern;
        U32 flags;
        bool utf8;
        U8 type;        /* the node emitted */
        U8 clsflags;    /* its flags, for an ANYOF node */
        // The bytes set in the bitmap, in ascending order. With CLSf_INVERT they are the bytes
        // before inversion, so [^\d] lists the digits.
        std::string members;
        const char *list; /* the list text after its first line */
        I32 units;      /* units the sizing pass counted */
    };
    // Plain negation is worked into the bitmap, as in [^a-z], where CLSf_WIDE_ALL covers the wide
    // characters; [^\d] keeps the digits and carries CLSf_INVERT instead. A range that crosses 255
    // is split: [a-\x{101}] sets bytes 0x61 to 0xff and lists the whole range as 0061 to 0101. In
    // these rows a named class or property brings CLSf_BIG and a twelfth unit. [[:alpha] lacks its
    // closing :] and is read as single characters. Strings with an explicit length may hold a NUL,
    // as the row for \8 needs.
    const Row rows[] = {
        {"[]a]", 0, false, ANYOF, 0, "]a", "", 11},
        {"[a-]", 0, false, ANYOF, 0, "-a", "", 11},
        {"[-a]", 0, false, ANYOF, 0, "-a", "", 11},
        {"[a-c]", 0, false, ANYOF, 0, "abc", "", 11},
        {"[aA]", 0, false, ANYOF, 0, "Aa", "", 11},
        {"[aA]", RXf_PMf_FOLD, false, ANYOF, 0, "Aa", "", 11},
        {"[ab]", RXf_PMf_FOLD, false, ANYOF, 0, "ABab", "", 11},
        {"[\\d]", 0, false, ANYOF, CLSf_BIG, "0123456789", "+utf8::IsDigit\n", 12},
        {"[\\W]", 0, false, ANYOF, CLSf_BIG, S_all_but("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"),
         "!utf8::IsWord\n", 12},
        {"[[:^digit:]]", 0, false, ANYOF, CLSf_BIG, S_all_but("0123456789"), "!utf8::IsDigit\n", 12},
        {"[[:punct:]]", 0, false, ANYOF, CLSf_BIG, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "+utf8::IsPunct\n", 12},
        {"[[:xdigit:]]", 0, false, ANYOF, CLSf_BIG, "0123456789ABCDEFabcdef", "+utf8::IsXDigit\n", 12},
        {"[[:alpha]", 0, false, ANYOF, 0, ":[ahlp", "", 11},
        {"[\\v]", RXf_PMf_LOCALE, false, ANYOF, CLSf_BIG | CLSf_LOCALE | CLSf_NAMED,
         std::string("\n\v\f\r\x85", 5), "+utf8::IsVertSpace\n", 12},
        {"[\\w]", RXf_PMf_LOCALE, false, ANYOF, CLSf_BIG | CLSf_LOCALE | CLSf_NAMED, "", "+utf8::IsWord\n", 12},
        {"[^a-z]", 0, false, ANYOF, CLSf_WIDE_ALL, S_all_but("abcdefghijklmnopqrstuvwxyz"), "", 11},
        {"[^\\d]", 0, false, ANYOF, CLSf_BIG | CLSf_INVERT, "0123456789", "+utf8::IsDigit\n", 12},
        {"[\\x{100}b]", 0, false, ANYOF, CLSf_WIDE, "b", "0100\n", 11},
        {"[a-\\x{101}]", 0, false, ANYOF, CLSf_WIDE, S_range('a', 255), "0061\t0101\n", 11},
        {"[a]", 0, true, ANYOF, CLSf_WIDE, "a", "0061\n", 11},
        {"[\\p{Lu}x]", 0, false, ANYOF, CLSf_WIDE | CLSf_BIG, "x", "+utf8::Lu\n", 12},
        {"[\\P{ L }]", 0, false, ANYOF, CLSf_WIDE | CLSf_BIG, "", "!utf8::L\n", 12},
        {"[\\p{^Lu}]", 0, false, ANYOF, CLSf_WIDE | CLSf_BIG, "", "!utf8::Lu\n", 12},
        {"[\\pL]", 0, false, ANYOF, CLSf_WIDE | CLSf_BIG, "", "+utf8::L\n", 12},
        {"[\\8]", 0, false, ANYOF, 0, std::string("\0" "8", 2), "", 11},
        {"[\\t\\x41\\101\\cA]", 0, false, ANYOF, 0, std::string("\x01\tA", 3), "", 11},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        RegClassRun run;
        Compile(run, r.pattern, r.flags, r.utf8);
        // A fatal failure inside Compile returns from Compile alone, so the node is checked again
        // before its fields are read.
        ASSERT_NE(run.node, nullptr);
        EXPECT_EQ(run.size, r.units);
        ASSERT_EQ(run.node->type, r.type);
        EXPECT_EQ(run.node->flags, r.clsflags);
        EXPECT_EQ(run.Members(), r.members);
        EXPECT_EQ(run.ListText(), std::string("# comment\n") + r.list);
        EXPECT_EQ(run.st.emit, run.node + r.units) << "the next node follows the reservation";
    }
}

TEST_F(RegClass, UnderTheLocalePragmaNamedClassesAreClassBits)
{
    RegClassRun run;
    Compile(run, "[\\w\\S[:^upper:]]", RXf_PMf_LOCALE);
    ASSERT_EQ(run.node->type, ANYOF);
    const U8 *const bits = ANYOF_CLASSBYTES(run.node);
    // Class number n is bit n % 8 of byte n / 8, so number 9 would be bit 1 of the second byte.
    // The casts come before the shifts to keep the top byte out of the sign bit of an int.
    const U32 classes = (U32)bits[0] | (U32)bits[1] << 8 | (U32)bits[2] << 16 | (U32)bits[3] << 24;
    // A negated class has a bit of its own: \S sets CC_NSPACE and [:^upper:] sets CC_NUPPER, with
    // no inversion flag involved.
    EXPECT_EQ(classes, (1U << CC_WORD) | (1U << CC_NSPACE) | (1U << CC_NUPPER));
    EXPECT_EQ(run.Members(), "");
}

TEST_F(RegClass, AClassOfOneByteBecomesALiteral)
{
    struct Row {
        const char *pattern;
        U32 flags;
        U8 type;
        char byte;
    };
    // Folding a single letter gives EXACTF with the byte as written, whereas [ab] under the same
    // flag stays an ANYOF holding both cases.
    const Row rows[] = {
        {"[a]", 0, EXACT, 'a'},
        {"[a]", RXf_PMf_FOLD, EXACTF, 'a'},
        {"[\\]]", 0, EXACT, ']'},
        {"[\\xe9]", 0, EXACT, '\xe9'},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        RegClassRun run;
        Compile(run, r.pattern, r.flags);
        ASSERT_EQ(run.node->type, r.type);
        EXPECT_EQ(STR_LEN(run.node), 1);
        EXPECT_EQ(*STRING(run.node), r.byte);
        // A one-byte literal takes two units, against the 11 or 12 of an ANYOF node.
        EXPECT_EQ(run.st.emit, run.node + 2);
        EXPECT_EQ(run.ri->data_slots, nullptr) << "no class data is kept for a literal";
    }
}

TEST_F(RegClass, FalseRangesWarnAndKeepTheirParts)
{
    struct Row {
        const char *pattern;
        std::string members;
        const char *warning;
    };
    // A named class cannot be the end of a range, so the hyphen becomes a member beside both
    // parts. The marker follows the hyphen when the class comes first and follows the class when
    // it comes second.
    const Row rows[] = {
        {"[\\d-z]", "-0123456789z",
         "False [] range \"\\d-\" in regex; marked by <-- HERE in m/[\\d- <-- HERE z]/"},
        {"[a-\\d]", "-0123456789a",
         "False [] range \"a-\\d\" in regex; marked by <-- HERE in m/[a-\\d <-- HERE ]/"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        RegClassRun run;
        Compile(run, r.pattern);
        EXPECT_EQ(run.Members(), r.members);
        EXPECT_NE(warned.find(r.warning), std::string::npos) << warned;
        // Equal first and last positions mean one occurrence, although two passes ran. Both would
        // also be npos with no warning at all, which the check above rules out.
        EXPECT_EQ(warned.find("False"), warned.rfind("False")) << "warned once: " << warned;
    }
}

TEST_F(RegClass, APosixElementOutsideBracketsWarns)
{
    RegClassRun run;
    Compile(run, "[:alpha:]");
    EXPECT_NE(warned.find("POSIX syntax [: :] belongs inside character classes in regex; marked by <-- HERE in "
                          "m/[:alpha:] <-- HERE /"),
              std::string::npos)
        << warned;
    // The text is still compiled as an ordinary class of the characters between the outer
    // brackets, with the repeated colon and a counted once.
    EXPECT_EQ(run.Members(), ":ahlp");
}

TEST_F(RegClass, UnknownEscapesWarnInTheEmittingPass)
{
    RegClassRun run;
    Compile(run, "[\\q]");
    EXPECT_NE(warned.find("Unrecognized escape \\q in character class passed through in regex; marked by "
                          "<-- HERE in m/[\\q <-- HERE ]/"),
              std::string::npos)
        << warned;
    // The backslash is dropped and q alone remains; had both been kept, two members would have
    // made an ANYOF node.
    EXPECT_EQ(run.node->type, EXACT);
}

TEST_F(RegClass, BadClassesCroakWithTheirMarker)
{
    struct Row {
        const char *pattern;
        const char *message;
    };
    // For a missing brace or an empty property the marker stands right after the escape letter,
    // before any brace; for the other errors it follows the whole offending element.
    const Row rows[] = {
        {"[z-a]", "Invalid [] range \"z-a\" in regex; marked by <-- HERE in m/[z-a <-- HERE ]/"},
        {"[[:foo:]]", "POSIX class [:foo:] unknown in regex; marked by <-- HERE in m/[[:foo:] <-- HERE ]/"},
        {"[[:^foo:]]", "POSIX class [:^foo:] unknown in regex; marked by <-- HERE in m/[[:^foo:] <-- HERE ]/"},
        {"[[=a=]]",
         "POSIX syntax [= =] is reserved for future extensions in regex; marked by <-- HERE in m/[[=a=] <-- HERE ]/"},
        {"[=a=]",
         "POSIX syntax [= =] is reserved for future extensions in regex; marked by <-- HERE in m/[=a=] <-- HERE /"},
        {"[\\x{41]", "Missing right brace on \\x{} in regex; marked by <-- HERE in m/[\\x <-- HERE {41]/"},
        {"[\\p{Lu]", "Missing right brace on \\p{} in regex; marked by <-- HERE in m/[\\p <-- HERE {Lu]/"},
        {"[\\p{ }]", "Empty \\p{} in regex; marked by <-- HERE in m/[\\p <-- HERE { }]/"},
        {"[\\P", "Empty \\P{} in regex; marked by <-- HERE in m/[\\P <-- HERE /"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        RegClassRun run;
        // Compile is not used here because it asserts that neither pass croaks.
        run.Begin(r.pattern, 0, false);
        std::string err;
        TARN_CROAK_TEXT(err, run.Size(); run.Emit());
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
}

/* The membership test over classes the parser compiled: bytes from the bitmap, wide characters from the
   flags, locale classes from the class bits. */
TEST_F(RegClass, TheMembershipTestAnswersFromTheCompiledNode)
{
    struct Probe {
        const char *subject; /* one character, UTF-8 when utf8 */
        bool utf8;
        bool member;
    };
    struct Row {
        const char *pattern;
        U32 flags;
        std::vector<Probe> probes;
        // Whether the probes of the row, taken together, leave MSf_TAINTED set; here the locale
        // rows do.
        bool tainted;
    };
    // The bytes c4 80 are U+0100, (0xc4 & 0x1f) << 6 = 256, which lies outside the bitmap and is
    // admitted by CLSf_WIDE_ALL. For [^\d] the bitmap holds the digits, so inversion refuses 5 and
    // accepts x.
    const Row rows[] = {
        {"[a-c]", 0, {{"a", false, true}, {"c", false, true}, {"d", false, false}, {"b", true, true}}, false},
        {"[^a-z]", 0, {{"A", false, true}, {"q", false, false}, {"\xc4\x80", true, true}}, false},
        {"[^\\d]", 0, {{"5", false, false}, {"x", false, true}}, false},
        {"[aB]", RXf_PMf_FOLD, {{"A", false, true}, {"b", false, true}, {"c", false, false}}, false},
        {"[\\w]", RXf_PMf_LOCALE, {{"a", false, true}, {"_", false, true}, {"!", false, false}}, true},
        {"[[:^digit:]]", RXf_PMf_LOCALE, {{"7", false, false}, {"q", false, true}}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        RegClassRun run;
        Compile(run, r.pattern, r.flags);
        REGEXP *const rx = (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
        // The program is only lent to the REGEXP, and must be detached before the reference is
        // dropped or it would be released along with the body.
        RX_BODY(rx)->program = run.ri;
        // Declared outside the probe loop so that flags gather over the whole row.
        U32 match_flags = 0;
        for (const Probe &pr : r.probes) {
            SCOPED_TRACE(pr.subject);
            EXPECT_EQ(Tarn_reginclass(rx, run.node, (const U8 *)pr.subject, nullptr, pr.utf8, &match_flags),
                      pr.member);
        }
        EXPECT_EQ((match_flags & MSf_TAINTED) != 0, r.tainted);
        RX_BODY(rx)->program = nullptr; /* the run owns it */
        SvREFCNT_dec(rx);
    }
}

TEST_F(RegClass, AMalformedSubjectCharacterIsFatal)
{
    RegClassRun run;
    Compile(run, "[a-c]");
    REGEXP *const rx = (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
    RX_BODY(rx)->program = run.ri;
    U32 match_flags = 0;
    std::string err;
    // 0xc3 announces a two-byte character, but the parenthesis (0x28) is no continuation byte. The
    // croak is caught here, so the cleanup below still runs.
    TARN_CROAK_TEXT(err, Tarn_reginclass(rx, run.node, (const U8 *)"\xc3(", nullptr, true, &match_flags));
    EXPECT_NE(err.find("Malformed UTF-8 character (fatal)"), std::string::npos) << err;
    RX_BODY(rx)->program = nullptr;
    SvREFCNT_dec(rx);
}
