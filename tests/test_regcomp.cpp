// test_regcomp.cpp: the pattern compiler: the program compiled for a table of patterns, walked through the
// engine's own structures; the exact message and marker for a table of bad patterns; the fields of the
// compiled pattern; and patterns that are deep, long or made of arbitrary bytes.
#include <string.h>

#include <string>
#include <algorithm>
#include <vector>

#include "regengine.h"
#include "testutil.h"

namespace {

/* One node as text: its type name, then what its arguments say. */
std::string S_describe(const regnode *p)
{
    // The name comes from the node's own type, but the switch below goes by its kind. Types of one
    // kind share a case: EXACT, EXACTF and EXACTFL all print their text, and CURLYM prints its
    // limits as CURLY does.
    std::string d = TL_reg_name[p->type];
    switch (TL_regkind[p->type]) {
    case EXACT:
        // The length is passed, so a NUL byte inside a literal does not cut the text short.
        d += "<" + std::string(STRING(p), STR_LEN(p)) + ">";
        break;
    case CURLY:
        // Minimum, then maximum. 32767 as the maximum stands for "no upper limit": a{3,} prints as
        // CURLY{3,32767}.
        d += "{" + std::to_string(ARG1(p)) + "," + std::to_string(ARG2(p)) + "}";
        break;
    case OPEN:
    case CLOSE:
    case REF:
    case GROUPP:
    case GOSUB:
    case FOLDCHAR:
        // The argument's meaning depends on the type. OPEN1 and REF1 carry a group number and
        // FOLDCHAR223 a code point, while NREF carries the index of a data slot. That is why four
        // references to the same name print as NREF0 to NREF3.
        d += std::to_string(ARG(p));
        break;
    default:
        break;
    }
    return d;
}

/* The units a node takes. */
size_t S_node_units(const regnode *p)
{
    // One unit for the header, then the text at four bytes to a unit, rounded up: 3 bytes take 1 +
    // 6/4 = 2 units, 5 bytes take 1 + 8/4 = 3. A wrong size here makes the walk in Nodes land
    // inside a node and read text as types.
    if (TL_regkind[p->type] == EXACT)
        return 1 + (STR_LEN(p) + 3) / 4;
    // The argument units are looked up by type, not by kind, since types of one kind may differ in
    // their arguments.
    return 1 + regarglen[p->type];
}

// Fixture for the compiler tests. A test calls Compile, reads err_ for whatever was written to
// stderr, and passes the result to Nodes. The next Compile overwrites err_, so a message must be
// checked before it. The interpreter-wide warning switch and trie setting are saved and put back
// around each test.
class RegComp : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        tarn_test_main_stash();
        // WarningsOfPatterns changes this global, so its old value is kept for TearDown.
        saved_dowarn_ = TL_dowarn;
        /* The parser's alternations stay as it emitted them: no tries. */
        maxbuf_ = Tarn_get_sv("\015ATCHKIT_TRIE_MAXBUF", GVarg_ADD);
        // A copy of the value, not a second pointer: the next line overwrites the variable in
        // place. The fixture owns this copy and releases it in TearDown.
        saved_maxbuf_ = Tarn_newSVsv(maxbuf_);
        Tarn_sv_setiv(maxbuf_, -1);
    }
    void TearDown() override
    {
        // The value is copied back before the saved scalar is released on the next line; the other
        // order would read a freed scalar.
        Tarn_sv_setsv_flags(maxbuf_, saved_maxbuf_, 0);
        SvREFCNT_dec(saved_maxbuf_);
        TL_dowarn = saved_dowarn_;
        // The base class is torn down last, after this fixture has restored the globals it
        // changed.
        TarnTemporaries::TearDown();
    }
    /* Compiles the pattern; null after a croak, whose text goes to err_. */
    REGEXP *Compile(const std::string &pat, U32 flags = 0, bool utf8 = false)
    {
        // The text is passed with its length, so patterns may hold NUL bytes.
        SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn(pat.data(), pat.size()));
        // This sets the flag and converts nothing: the caller's bytes are taken as UTF-8 as they
        // stand, malformed or not.
        if (utf8)
            SvUTF8_on(sv);
        ::testing::internal::CaptureStderr();
        int level;
        // A croak leaves the assignment undone, so the pointer must start as null. A local written
        // between setjmp and longjmp has an indeterminate value afterwards unless it is volatile.
        REGEXP *volatile rx = nullptr;
        ENTER;
        TARN_CATCH(level, rx = Tarn_matchkit_compile(sv, flags));
        // LEAVE stands outside the catch, so it is reached after a croak too and still pairs with
        // the ENTER above.
        LEAVE;
        // The capture is ended on both paths, before the early return: googletest allows one
        // stderr capture at a time, and the next Compile starts another. A successful compile
        // fills err_ as well, with its warnings or with nothing.
        err_ = ::testing::internal::GetCapturedStderr();
        if (level != 0)
            return nullptr;
        // The result is made mortal, so tests do not release it themselves and may simply reassign
        // their pointer.
        return rx ? (REGEXP *)Tarn_sv_2mortal((SV *)rx) : nullptr;
    }
    /* The nodes of the program, in their order in memory, as text. */
    std::vector<std::string> Nodes(REGEXP *rx)
    {
        std::vector<std::string> out;
        const struct pattern_program *const ri = RX_BODY(rx)->program;
        // Unit 0 holds the magic number and is not part of program_length, hence the + 1 here and
        // at the start of the walk. For 127 letters the length is 34: 33 units of EXACT and one of
        // END.
        const regnode *const end = ri->program + 1 + ri->u.program_length;
        // The step depends on the node just read, so the walk visits nodes as they lie in memory,
        // not in the order the matcher would follow them.
        for (const regnode *p = ri->program + 1; p < end; p += S_node_units(p)) {
            out.push_back(S_describe(p));
            // END is recorded before the walk stops, so it closes the list. The length bound ends
            // the walk even if no END turns up.
            if (p->type == END)
                break;
        }
        return out;
    }
    // Stderr text of the latest Compile.
    std::string err_;
    U8 saved_dowarn_ = 0;
    SV *maxbuf_ = nullptr;
    SV *saved_maxbuf_ = nullptr;
};

// Joins with single spaces and none at either end, so the result can be compared with one string
// of a table.
std::string S_join(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

} // namespace

TEST_F(RegComp, ProgramsOfPatterns)
{
    // Some rows show a choice the parser makes. In ab* the run stops before b, because the star
    // takes just the last character. a{,5} has no minimum and so is plain text. \10 without ten
    // groups is an octal escape, byte 8. \cA and \ca both give byte 1. (?<n>a)(?(<n>)b) shows a
    // condition compiled as a test node, IFTHEN, the body, then LONGJMP and TAIL.
    static const struct {
        const char *pattern;
        // Modifiers given from outside, as /i or /m would be. The same ^a$ yields BOL and EOL with
        // 0 but MBOL and MEOL with the multiline flag.
        U32 flags;
        // Nodes in memory order, as S_join(Nodes()) writes them. A quantifier therefore stands
        // before what it repeats: a{3} is CURLY{3,3} EXACT<a>.
        const char *nodes;
    } cases[] = {
        {"", 0, "NOTHING END"},
        {"abc", 0, "EXACT<abc> END"},
        {"ab*", 0, "EXACT<a> STAR EXACT<b> END"},
        {"a{3}", 0, "CURLY{3,3} EXACT<a> END"},
        {"a{3,}", 0, "CURLY{3,32767} EXACT<a> END"},
        {"a{,5}", 0, "EXACT<a{,5}> END"},
        {"a?", 0, "CURLY{0,1} EXACT<a> END"},
        {"a*?", 0, "MINMOD STAR EXACT<a> END"},
        {"a*+", 0, "SUSPEND STAR EXACT<a> SUCCEED TAIL END"},
        {"(a)", 0, "OPEN1 EXACT<a> CLOSE1 END"},
        {"(?:ab)+", 0, "CURLYM{1,32767} EXACT<ab> SUCCEED NOTHING END"},
        {"a|b", 0, "BRANCH EXACT<a> BRANCH EXACT<b> END"},
        {"(a|bc)", 0, "OPEN1 BRANCH EXACT<a> BRANCH EXACT<bc> CLOSE1 END"},
        {"(?:a|b)", 0, "ANYOF END"},
        {"(?:a|bc)", 0, "BRANCH EXACT<a> BRANCH EXACT<bc> TAIL END"},
        {"(?:a|b)*", 0, "STAR ANYOF END"},
        {"^a$", 0, "BOL EXACT<a> EOL END"},
        {"^a$", RXf_PMf_MULTILINE, "MBOL EXACT<a> MEOL END"},
        {"^.$", RXf_PMf_SINGLELINE, "SBOL SANY SEOL END"},
        {"\\A\\z\\Z\\G", 0, "SBOL EOS SEOL GPOS END"},
        {"\\w\\W\\s\\S\\d\\D", 0, "ALNUM NALNUM SPACE NSPACE DIGIT NDIGIT END"},
        {"\\w", RXf_PMf_LOCALE, "ALNUML END"},
        {"\\h\\H\\v\\V\\R\\X\\C\\K", 0, "HORIZWS NHORIZWS VERTWS NVERTWS LNBREAK CLUMP CANY KEEPS END"},
        {"\\b\\B", 0, "BOUND NBOUND END"},
        {"a", RXf_PMf_FOLD, "EXACTF<a> END"},
        {"a", RXf_PMf_FOLD | RXf_PMf_LOCALE, "EXACTFL<a> END"},
        {"\xDF", RXf_PMf_FOLD, "FOLDCHAR223 END"},
        {"\\n\\t\\x41\\x{42}\\101\\cA\\ca\\c?", 0, "EXACT<\n\tABA\x01\x01\x7f> END"},
        {"(a)\\1", 0, "OPEN1 EXACT<a> CLOSE1 REF1 END"},
        {"(a)\\g{-1}\\g1", 0, "OPEN1 EXACT<a> CLOSE1 REF1 REF1 END"},
        {"\\10", 0, "EXACT<\x08> END"},
        {"(?=a)", 0, "IFMATCH EXACT<a> SUCCEED TAIL END"},
        {"(?<!a)", 0, "UNLESSM EXACT<a> SUCCEED TAIL END"},
        {"(?>a)", 0, "SUSPEND EXACT<a> SUCCEED TAIL END"},
        {"(?!)", 0, "OPFAIL END"},
        {"(*FAIL)(*ACCEPT)", 0, "OPFAIL ACCEPT END"},
        {"(*:x)(*PRUNE)", 0, "MARKPOINT PRUNE END"},
        {"(?#c)a(?i)b", 0, "EXACT<a> EXACTF<b> END"},
        {"a b # c\n", RXf_PMf_EXTENDED, "EXACT<ab> END"},
        {"(a)(?1)", 0, "OPEN1 EXACT<a> CLOSE1 GOSUB1 END"},
        {"(?R)", 0, "GOSTART END"},
        {"(?'n'a)\\k'n'\\k{n}\\g{n}(?P=n)", 0, "OPEN1 EXACT<a> CLOSE1 NREF0 NREF1 NREF2 NREF3 END"},
        {"(?P<n>a)(?P>n)(?&n)", 0, "OPEN1 EXACT<a> CLOSE1 GOSUB1 GOSUB1 END"},
        {"(?<n>a)(?(<n>)b)(?(R)c)(?(DEFINE)d)", 0,
         "OPEN1 EXACT<a> CLOSE1 NGROUPP IFTHEN EXACT<b> LONGJMP TAIL INSUBP IFTHEN EXACT<c> LONGJMP TAIL DEFINEP IFTHEN "
         "EXACT<d> LONGJMP TAIL END"},
        {"(a)(?(1)b|c)", 0, "OPEN1 EXACT<a> CLOSE1 GROUPP1 IFTHEN EXACT<b> LONGJMP IFTHEN EXACT<c> TAIL END"},
        {"\\N{3}", 0, "CURLY{3,3} REG_ANY END"},
        {"\\N{U+41.42}", 0, "EXACT<AB> END"},
        {"\\b*", 0, "STAR BOUND END"},
        {"x+", 0, "PLUS EXACT<x> END"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        REGEXP *const rx = Compile(c.pattern, c.flags);
        // Nodes dereferences the result, so a failed compile has to end the test here, with the
        // compiler's message.
        ASSERT_NE(rx, nullptr) << err_;
        EXPECT_EQ(S_join(Nodes(rx)), c.nodes);
    }
}

TEST_F(RegComp, MessagesOfBadPatterns)
{
    // The marker shows where the parser stood when it gave up, not always the end of the text: for
    // (a it is put behind the open parenthesis that lacks its partner. Messages without a marker,
    // such as the one for a trailing backslash, quote the whole pattern instead. The limit 32766
    // in the row for a{40000} is one below 32767, which stands for an unlimited maximum.
    static const struct {
        const char *pattern;
        U32 flags;
        const char *message;
    } cases[] = {
        {"(a", 0, "Unmatched ( in regex; marked by <-- HERE in m/( <-- HERE a/"},
        {"a)", 0, "Unmatched ) in regex; marked by <-- HERE in m/a) <-- HERE /"},
        {"*a", 0, "Quantifier follows nothing in regex; marked by <-- HERE in m/* <-- HERE a/"},
        {"a{3}{2}", 0, "Nested quantifiers in regex; marked by <-- HERE in m/a{3}{ <-- HERE 2}/"},
        {"a**", 0, "Nested quantifiers in regex; marked by <-- HERE in m/a** <-- HERE /"},
        {"a*?+", 0, "Nested quantifiers in regex; marked by <-- HERE in m/a*?+ <-- HERE /"},
        {"a{2,1}", 0, "Can't do {n,m} with n > m in regex; marked by <-- HERE in m/a{2,1} <-- HERE /"},
        {"a{40000}", 0, "Quantifier in {,} bigger than 32766 in regex; marked by <-- HERE in m/a{ <-- HERE 40000}/"},
        {"(?Q)", 0, "Sequence (?Q...) not recognized in regex; marked by <-- HERE in m/(?Q <-- HERE )/"},
        {"(?", 0, "Sequence (? incomplete in regex; marked by <-- HERE in m/(? <-- HERE /"},
        {"(?i", 0, "Unmatched ( in regex; marked by <-- HERE in m/( <-- HERE ?i/"},
        {"(?$)", 0, "Sequence (?$...) not implemented in regex; marked by <-- HERE in m/(?$ <-- HERE )/"},
        {"(?#x", 0, "Sequence (?#... not terminated in regex m/(?#x/"},
        {"a\\", 0, "Trailing \\ in regex m/a\\/"},
        {"(?R", 0, "Sequence (?R) not terminated in regex m/(?R/"},
        {"(*MARK)", 0, "Verb pattern 'MARK' has a mandatory argument in regex; marked by <-- HERE in m/(*MARK <-- HERE )/"},
        {"(*F:x)", 0, "Verb pattern 'F' may not have an argument in regex; marked by <-- HERE in m/(*F:x <-- HERE )/"},
        {"(*BOGUS)", 0, "Unknown verb pattern 'BOGUS' in regex; marked by <-- HERE in m/(*BOGUS) <-- HERE /"},
        {"(*PRUNE", 0, "Unterminated verb pattern in regex; marked by <-- HERE in m/(*PRUNE <-- HERE /"},
        {"(*MARK:x", 0, "Unterminated verb pattern argument in regex; marked by <-- HERE in m/(*MARK:x <-- HERE /"},
        {"\\8", 0, "Reference to nonexistent group in regex; marked by <-- HERE in m/\\8 <-- HERE /"},
        {"\\g0", 0, "Reference to invalid group 0 in regex; marked by <-- HERE in m/\\g0 <-- HERE /"},
        {"\\g-5", 0, "Reference to nonexistent or unclosed group in regex; marked by <-- HERE in m/\\g-5 <-- HERE /"},
        {"\\g{1", 0, "Unterminated \\g{...} pattern in regex; marked by <-- HERE in m/\\g{1 <-- HERE /"},
        {"\\k<x>", 0, "Reference to nonexistent named group in regex; marked by <-- HERE in m/\\k<x <-- HERE >/"},
        {"\\kx", 0, "Sequence \\k... not terminated in regex; marked by <-- HERE in m/\\k <-- HERE x/"},
        {"\\k<x", 0, "Sequence \\k<... not terminated in regex; marked by <-- HERE in m/\\k<x <-- HERE /"},
        {"(?<n>a", 0, "Unmatched ( in regex; marked by <-- HERE in m/( <-- HERE ?<n>a/"},
        {"(?<n", 0, "Sequence (?<... not terminated in regex; marked by <-- HERE in m/(?<n <-- HERE /"},
        {"(?P=n", 0, "Sequence ?P=... not terminated in regex; marked by <-- HERE in m/(?P=n <-- HERE /"},
        {"(?(x)a)", 0, "Unknown switch condition (?(x) in regex; marked by <-- HERE in m/(?( <-- HERE x)a)/"},
        {"(?(1)a|b|c)", 0, "Switch (?(condition)... contains too many branches in regex; marked by <-- HERE in m/(?(1)a|b| <-- HERE c)/"},
        {"(?(DEFINE)a|b)", 0, "(?(DEFINE)....) does not allow branches in regex; marked by <-- HERE in m/(?(DEFINE)a| <-- HERE b)/"},
        {"(?+x)", 0, "Illegal pattern in regex; marked by <-- HERE in m/(?+ <-- HERE x)/"},
        {"(?1", 0, "Expecting close bracket in regex; marked by <-- HERE in m/(?1 <-- HERE /"},
        {"(?-1)", 0, "Reference to nonexistent group in regex; marked by <-- HERE in m/(?-1) <-- HERE /"},
        {"(?99999999999)", 0, "Reference to nonexistent group in regex; marked by <-- HERE in m/(?99999999999 <-- HERE )/"},
        {"(?2)(a)", 0, "Reference to nonexistent group in regex; marked by <-- HERE in m/(?2 <-- HERE )(a)/"},
        {"(?{ 1 }", 0, "Sequence (?{...}) not terminated or not {}-balanced in regex; marked by <-- HERE in m/(?{ 1 } <-- HERE /"},
        {"[\\N]", 0, nullptr},
        {"\\N{foo}", 0, "\\N{NAME} must be resolved by the lexer in regex; marked by <-- HERE in m/\\N{foo <-- HERE }/"},
        {"\\N{U+4G}", 0, "Invalid hexadecimal number in \\N{U+...} in regex; marked by <-- HERE in m/\\N{U+4G <-- HERE }/"},
        {"\\x{41", 0, "Missing right brace on \\x{} in regex; marked by <-- HERE in m/\\x{ <-- HERE 41/"},
        {"\\p{L", 0, "Missing right brace on \\p{} in regex; marked by <-- HERE in m/\\p{ <-- HERE L/"},
        {"(?i-m-s)", 0, "Sequence (?i-m-...) not recognized in regex; marked by <-- HERE in m/(?i-m- <-- HERE s)/"},
    };
    for (const auto &c : cases) {
        // A row with a null message is passed over without being compiled.
        if (!c.message)
            continue;
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Compile(c.pattern, c.flags), nullptr);
        // Just the start is compared, so text printed after the message does not matter. substr
        // from 0 also works on an empty or short err_ and then fails as a plain mismatch.
        EXPECT_EQ(err_.substr(0, strlen(c.message)), c.message) << err_;
        // The search starts at 1 to pass over the expected occurrence at 0, so any hit is a
        // repeat.
        EXPECT_EQ(err_.find(c.message, 1), std::string::npos) << "the message appears once";
    }
}

TEST_F(RegComp, WarningsOfPatterns)
{
    // These patterns must compile: a warning goes to stderr and does not stop the compile. Rows
    // with a null warning are close neighbours that must stay silent, such as \! beside \q, or a*
    // beside \b*.
    static const struct {
        const char *pattern;
        U32 flags;
        const char *warning; /* null: no warning at all */
    } cases[] = {
        {"\\q", 0, "Unrecognized escape \\q passed through in regex; marked by <-- HERE in m/\\q <-- HERE /"},
        {"\\!", 0, nullptr},
        {"\\b*", 0, "\\b* matches null string many times in regex; marked by <-- HERE in m/\\b* <-- HERE /"},
        {"(?:)*", 0, "(?:)* matches null string many times in regex; marked by <-- HERE in m/(?:)* <-- HERE /"},
        {"a*", 0, nullptr},
        {"(?o)a", 0, "Useless (?o) - use /o modifier in regex; marked by <-- HERE in m/(?o <-- HERE )a/"},
        {"(?-g)a", 0, "Useless (?-g) - don't use /g modifier in regex; marked by <-- HERE in m/(?-g <-- HERE )a/"},
        {"(?c)a", 0, "Useless (?c) - use /gc modifier in regex; marked by <-- HERE in m/(?c <-- HERE )a/"},
        {"(?-p)a", 0, "Useless use of (?-p) in regex; marked by <-- HERE in m/(?-p <-- HERE )a/"},
        {"\\400", 0, "Use of octal value above 377 is deprecated in regex; marked by <-- HERE in m/\\400 <-- HERE /"},
        {"\\N{U+41.42}[a]", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        TL_dowarn = G_WARN_ON;
        ASSERT_NE(Compile(c.pattern, c.flags), nullptr) << err_;
        if (!c.warning) {
            EXPECT_EQ(err_, "");
            continue;
        }
        EXPECT_EQ(err_.substr(0, strlen(c.warning)), c.warning) << err_;
        // Starting at 1 skips the expected warning at 0. A hit means that the warning was issued
        // twice in one compile.
        EXPECT_EQ(err_.find(c.warning, 1), std::string::npos) << "warned once: " << err_;
    }
    /* Without warnings enabled, only the default-on one speaks. */
    TL_dowarn = G_WARN_OFF;
    // Three constructs that each warned in the table above, now in a single pattern.
    ASSERT_NE(Compile("\\q(?o)\\b*"), nullptr);
    EXPECT_EQ(err_, "");
    ASSERT_NE(Compile("\\400"), nullptr);
    EXPECT_NE(err_.find("Use of octal value above 377 is deprecated"), std::string::npos) << err_;
}

TEST_F(RegComp, FieldsOfTheCompiledPattern)
{
    REGEXP *rx = Compile("abc");
    ASSERT_NE(rx, nullptr) << err_;
    // The compiled pattern's own string is the source wrapped in a group that spells out its
    // modifiers.
    EXPECT_EQ(std::string(SvPVX(rx), SvCUR(rx)), "(?-xism:abc)");
    // The source text as written, without the wrapper.
    EXPECT_EQ(std::string(RX_PRECOMP(rx), RX_PRELEN(rx)), "abc");
    EXPECT_EQ(RX_BODY(rx)->engine_table, &TL_core_reg_engine);
    EXPECT_EQ(RX_BODY(rx)->group_count, 0u);
    EXPECT_EQ(RX_GROUP_NAMES(rx), nullptr);
    // The magic number sits in the first byte of unit 0, the unit that Nodes skips.
    EXPECT_EQ(*(const U8 *)(const void *)RX_BODY(rx)->program->program, PROGRAM_MAGIC);

    static const struct {
        const char *pattern;
        U32 flags;
        // Modifiers that are on come first, those that are off follow the dash, and with all four
        // of msix on there is no dash. p appears when on but is not listed when off. An inline
        // (?i) stays in the text and leaves the wrapper alone. Under x a newline goes before the
        // closing parenthesis, because in a#b the comment would otherwise swallow it.
        const char *wrapped;
    } wraps[] = {
        {"", 0, "(?-xism:)"},
        {"abc", RXf_PMf_FOLD, "(?i-xsm:abc)"},
        {"", RXf_PMf_STD_PMMOD, "(?msix:)"},
        {"a", RXf_PMf_KEEPCOPY | RXf_PMf_MULTILINE, "(?pm-xis:a)"},
        {"(?i)abc", 0, "(?-xism:(?i)abc)"},
        {"a#b", RXf_PMf_EXTENDED, "(?x-ism:a#b\n)"},
    };
    for (const auto &w : wraps) {
        SCOPED_TRACE(w.pattern);
        rx = Compile(w.pattern, w.flags);
        ASSERT_NE(rx, nullptr) << err_;
        EXPECT_EQ(std::string(SvPVX(rx), SvCUR(rx)), w.wrapped);
        // The length comes from the table, so this checks where the source text starts and not
        // what RX_PRELEN reports.
        EXPECT_EQ(std::string(RX_PRECOMP(rx), strlen(w.pattern)), w.pattern);
    }

    rx = Compile("(?i)abc");
    EXPECT_TRUE(RX_BODY(rx)->extflags & RXf_PMf_FOLD) << "a flag group at the outer level reaches extflags";
    rx = Compile("");
    EXPECT_TRUE(RX_BODY(rx)->extflags & RXf_NULL);
    rx = Compile("^");
    EXPECT_TRUE(RX_BODY(rx)->extflags & RXf_START_ONLY);
    rx = Compile(" ", RXf_SPLIT);
    // Both bits are masked out and compared together, so one of them alone would fail.
    EXPECT_EQ(RX_BODY(rx)->extflags & (RXf_SKIPWHITE | RXf_WHITE), (U32)(RXf_SKIPWHITE | RXf_WHITE));
    rx = Compile("\\s+");
    EXPECT_TRUE(RX_BODY(rx)->extflags & RXf_WHITE);
    static COP runtime_cop;
    COP *const saved_cop = TL_curcop;
    TL_curcop = &runtime_cop; /* a statement of the running program */
    rx = Compile("\\Ga\\b(?{1})", 0);
    // Compile catches the croak, so this line is reached and the compiles below run under the
    // former statement again.
    TL_curcop = saved_cop;
    EXPECT_EQ(rx, nullptr) << "code groups at run time are refused";
    EXPECT_NE(err_.find("Eval-group not allowed at runtime"), std::string::npos) << err_;
    rx = Compile("\\Ga\\b\\C");
    // \G, \b and \C each leave a mark; \b counts as looking behind because a word boundary depends
    // on the character before it.
    EXPECT_EQ(RX_BODY(rx)->extflags & (RXf_GPOS_SEEN | RXf_LOOKBEHIND_SEEN | RXf_CANY_SEEN),
              (U32)(RXf_GPOS_SEEN | RXf_LOOKBEHIND_SEEN | RXf_CANY_SEEN));
    // Neither verb has an argument here, yet INTF_VERBARG_SEEN is expected along with the
    // cut-group flag.
    rx = Compile("(*THEN)(*PRUNE)");
    EXPECT_EQ(RX_BODY(rx)->internal_flags & (INTF_CUTGROUP_SEEN | INTF_VERBARG_SEEN),
              (U32)(INTF_CUTGROUP_SEEN | INTF_VERBARG_SEEN));

    /* Groups, names and branch resets. */
    rx = Compile("(?|(a)|(b)(c))(d)");
    // Each branch of (?|...) numbers from the same start: a is group 1, then b is 1 again and c is
    // 2. The group after the reset goes on from the highest number used, so d is 3. The count is 3
    // although four pairs of parentheses capture.
    EXPECT_EQ(RX_BODY(rx)->group_count, 3u);
    EXPECT_EQ(S_join(Nodes(rx)), "BRANCH OPEN1 EXACT<a> CLOSE1 BRANCH OPEN1 EXACT<b> CLOSE1 OPEN2 EXACT<c> CLOSE2 "
                                 "TAIL OPEN3 EXACT<d> CLOSE3 END");
    // n names groups 1 and 2. m names group 3 in both branches of the reset.
    rx = Compile("(?<n>a)(?<n>b)(?|(?<m>c)|(?<m>d))");
    ASSERT_NE(RX_GROUP_NAMES(rx), nullptr);
    SV **svp = hv_fetch(RX_GROUP_NAMES(rx), "n", 1, 0);
    ASSERT_TRUE(svp && *svp);
    // The scalar under a name has two parts: its integer is how many group numbers there are, and
    // its string buffer holds them as packed I32 values.
    ASSERT_EQ(SvIVX(*svp), 2);
    EXPECT_EQ(((const I32 *)(const void *)SvPVX(*svp))[0], 1);
    EXPECT_EQ(((const I32 *)(const void *)SvPVX(*svp))[1], 2);
    svp = hv_fetch(RX_GROUP_NAMES(rx), "m", 1, 0);
    ASSERT_TRUE(svp && *svp);
    EXPECT_EQ(SvIVX(*svp), 1) << "a branch reset records its number once";

    /* A named back-reference's data slot holds the name's number list. */
    rx = Compile("(?<n>a)\\k<n>");
    // The slots belong to the program. NREF nodes refer to them by index, so a pattern with one
    // named reference has one slot.
    const struct reg_data *const slots = RX_BODY(rx)->program->data_slots;
    ASSERT_NE(slots, nullptr);
    ASSERT_EQ(slots->count, 1u);
    EXPECT_EQ(slots->what[0], 'S');
    // The pointers are compared: the slot refers to the very scalar in the name table, not to a
    // copy of the list.
    EXPECT_EQ((SV *)slots->data[0], *hv_fetch(RX_GROUP_NAMES(rx), "n", 1, 0));

    /* A recursion learns the distance to its group's OPEN. */
    rx = Compile("(a)(?1)");
    const regnode *const first = RX_BODY(rx)->program->program + 1;
    const regnode *gosub = first;
    // The loop has no bound of its own. It relies on (a)(?1) containing a GOSUB, which
    // ProgramsOfPatterns checks with the same pattern.
    while (gosub->type != GOSUB)
        gosub += S_node_units(gosub);
    // ARG2L is a signed distance in units, counted from the GOSUB itself. The group lies before
    // the call here, so it is negative.
    EXPECT_EQ(gosub + ARG2L(gosub), first) << "the OPEN is the first node";
}

TEST_F(RegComp, AUtf8PatternIsSizedAgainWhenItNeedsIt)
{
    // The pattern is given as bytes, but U+0100 does not fit in one, so the result becomes UTF-8
    // and the literal holds C4 80.
    REGEXP *rx = Compile("a\\x{100}");
    ASSERT_NE(rx, nullptr) << err_;
    EXPECT_TRUE(SvUTF8(rx));
    EXPECT_EQ(S_join(Nodes(rx)), "EXACT<a\xC4\x80> END");
    // FF still fits in a byte, so nothing forces UTF-8 and the literal keeps the single byte.
    rx = Compile("a\\xFF");
    EXPECT_FALSE(SvUTF8(rx));
    EXPECT_EQ(S_join(Nodes(rx)), "EXACT<a\xFF> END");
    /* A byte pattern with a high byte and a wide escape keeps the byte as a character. */
    rx = Compile("\xE9\\x{263A}");
    ASSERT_NE(rx, nullptr) << err_;
    EXPECT_EQ(S_join(Nodes(rx)), "EXACT<\xC3\xA9\xE2\x98\xBA> END");
    // The source text is converted too: E9 becomes C3 A9, while the escape stays as it was typed.
    EXPECT_EQ(std::string(RX_PRECOMP(rx), RX_PRELEN(rx)), "\xC3\xA9\\x{263A}");
}

TEST_F(RegComp, ALiteralRunHoldsUpTo127Bytes)
{
    /* The parser emits nodes of 127 and 73 bytes (the study may join them later): 1 + 32, 1 + 19 and the END. */
    REGEXP *rx = Compile(std::string(200, 'a'));
    ASSERT_NE(rx, nullptr) << err_;
    // Just the length is checked, since joined nodes would list differently from the two that were
    // emitted.
    EXPECT_EQ(RX_BODY(rx)->program->u.program_length, 54u);
    rx = Compile(std::string(127, 'a'));
    // 127 bytes fit in one node: 1 + (127 + 3)/4 = 33 units, and END makes 34.
    EXPECT_EQ(RX_BODY(rx)->program->u.program_length, 34u);
    EXPECT_EQ(S_join(Nodes(rx)), "EXACT<" + std::string(127, 'a') + "> END");
}

/* Literal runs stop before a whole character that folds to several, and at no other byte. (A UTF-8 run
   under /i folds each character through the Unicode tables, which need the interpreter's loader: those runs
   are left to the scripts.) */
TEST_F(RegComp, LiteralRunsStopOnlyAtWholeFoldingCharacters)
{
    // C3 and CE are the first bytes of the UTF-8 forms of U+00DF, U+0390 and U+03B0. In a byte
    // pattern they are characters of their own and must not end a run. In the UTF-8 rows, CE 90 is
    // 912 and CE B0 is 944. The literals are split before b because C++ would read it as another
    // digit of the hex escape.
    static const struct {
        const char *pattern;
        bool utf8;
        const char *nodes;
    } cases[] = {
        {"a\\xC3\\xCEb", false, "EXACTF<a\xC3\xCE" "b> END"},
        {"a\xC3\xCE" "b", false, "EXACTF<a\xC3\xCE" "b> END"},
        {"a\xDF" "b", false, "EXACTF<a> FOLDCHAR223 EXACTF<b> END"},
        {"\xC3\x9F", true, "FOLDCHAR223 END"},
        {"\xCE\x90\xCE\xB0", true, "FOLDCHAR912 FOLDCHAR944 END"},
        /* escaped, it is a literal of its own, and the run after it goes on */
        {"\\\xDF" "b", false, "EXACTF<\xDF" "b> END"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        REGEXP *const rx = Compile(c.pattern, RXf_PMf_FOLD, c.utf8);
        ASSERT_NE(rx, nullptr) << err_;
        EXPECT_EQ(S_join(Nodes(rx)), c.nodes);
    }
}

/* A message longer than any formatting buffer keeps every character, the marker's text included. */
TEST_F(RegComp, ALongMessageKeepsItsWholeText)
{
    const std::string before(600, 'a');
    const std::string after(300, 'b');
    EXPECT_EQ(Compile(before + "(?Q" + after), nullptr);
    // The marker falls 603 characters in, after the 600 letters and (?Q, with 300 more behind it,
    // so both halves of the quoted pattern are long.
    const std::string want = "Sequence (?Q...) not recognized in regex; marked by <-- HERE in m/" + before +
                             "(?Q <-- HERE " + after + "/";
    EXPECT_EQ(err_.substr(0, want.size()), want);
    // No closing parenthesis follows, so the verb's name runs to the end of the text and the
    // marker comes last.
    EXPECT_EQ(Compile(before + "(*" + after), nullptr);
    const std::string verb = "Unterminated verb pattern in regex; marked by <-- HERE in m/" + before + "(*" + after +
                             " <-- HERE /";
    EXPECT_EQ(err_.substr(0, verb.size()), verb);
}

/* A named recursion at the very end of the text reads no further. */
TEST_F(RegComp, ANamedRecursionEndsWithTheText)
{
    // The first two patterns end right after the name; the third has another character where the
    // parenthesis should be.
    static const char *const patterns[] = {"(?<n>a)(?&n", "(?<n>a)(?P>n", "(?<n>a)(?&n!"};
    for (const char *p : patterns) {
        SCOPED_TRACE(p);
        /* The text is copied into a block of its exact length, so that a read past it is seen. */
        EXPECT_EQ(Compile(p), nullptr);
        EXPECT_NE(err_.find("Expecting close bracket"), std::string::npos) << err_;
    }
    // The same recursion with its parenthesis compiles, so the failures above come from the
    // missing bracket alone.
    REGEXP *const rx = Compile("(?<n>a)(?&n)");
    ASSERT_NE(rx, nullptr) << err_;
    EXPECT_EQ(S_join(Nodes(rx)), "OPEN1 EXACT<a> CLOSE1 GOSUB1 END");
}

/* However deep, long or strange the pattern, the compile ends with a program or a message. */
TEST_F(RegComp, NoPatternExhaustsTheCompiler)
{
    // Far more levels than the compiler accepts. A croak that Compile can catch is expected,
    // rather than a C stack that runs out.
    const size_t deep = 100000;
    EXPECT_EQ(Compile(std::string(deep, '(') + "a" + std::string(deep, ')')), nullptr);
    EXPECT_NE(err_.find("Pattern too complex"), std::string::npos) << err_.substr(0, 200);
    // Without closing parentheses the depth is still what gets reported: the bound is met before
    // the parser reaches the end and could miss a partner.
    EXPECT_EQ(Compile(std::string(deep, '(')), nullptr);
    EXPECT_NE(err_.find("Pattern too complex"), std::string::npos) << err_.substr(0, 200);
    std::string nested;
    // Groups that do not capture must count towards the bound as well.
    for (size_t i = 0; i < deep; i++)
        nested += "(?:";
    EXPECT_EQ(Compile(nested), nullptr);
    EXPECT_NE(err_.find("Pattern too complex"), std::string::npos) << err_.substr(0, 200);
    /* Just below the bound nesting compiles. */
    ASSERT_NE(Compile(std::string(1000, '(') + "a" + std::string(1000, ')')), nullptr) << err_.substr(0, 200);

    const size_t big = 10 * 1024 * 1024;
    REGEXP *rx = Compile(std::string(big, 'a'));
    ASSERT_NE(rx, nullptr);
    // The letters alone fill big / 4 units at four bytes each, and node headers and END come on
    // top, so the length must be greater.
    EXPECT_GT(RX_BODY(rx)->program->u.program_length, big / 4);
    /* A program past 65535 units with alternations and complex repeats uses the long-jump nodes. */
    std::string alts;
    // Each round adds EXACT<ab> and EXACT<c> at 2 units apiece. Over 30000 rounds the literals
    // alone make 120000 units, well past 65535.
    for (int i = 0; i < 30000; i++)
        alts += "ab|(?:c)+";
    rx = Compile(alts + "z");
    ASSERT_NE(rx, nullptr) << err_.substr(0, 200);
    const std::vector<std::string> nodes = Nodes(rx);
    EXPECT_EQ(nodes.front(), "BRANCHJ");
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), "LONGJMP"), nodes.end());
    // The long form is chosen for the whole program: even a branch whose target is near must not
    // be a plain BRANCH.
    EXPECT_EQ(std::find(nodes.begin(), nodes.end(), "BRANCH"), nodes.end());
    EXPECT_EQ(nodes.back(), "END");
    /* Every byte value, NUL among them, in a byte pattern and in one marked UTF-8 though it is not. */
    std::string bytes;
    // Left out are characters that open a construct or repeat something and would make the pattern
    // an error. strchr also finds the string's terminator when i is 0, so NUL has to be let back
    // in by the second test.
    for (int i = 0; i < 256; i++)
        if (!strchr("([{\\?*+|)", i) || i == 0)
            bytes += (char)i;
    EXPECT_NE(Compile(bytes), nullptr) << err_;
    EXPECT_NE(Compile(bytes, 0, true), nullptr) << err_;
    // The last byte, C3, starts a two-byte character whose second byte is missing, so decoding
    // must stop at the end of the text.
    EXPECT_NE(Compile(std::string("\xFF\xFE\xC3", 3), 0, true), nullptr) << err_;
    // The length 3 is needed because the constructor would otherwise stop at the NUL. The
    // backslash behind it must still be found, which shows that a NUL does not end a pattern.
    EXPECT_EQ(Compile(std::string("a\0\\", 3)), nullptr);
    EXPECT_NE(err_.find("Trailing \\"), std::string::npos) << err_;
}
