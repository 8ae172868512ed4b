// test_regcomp_study.cpp: what the study of a program finds (minimum length, anchored and floating check
// substrings with their offsets, start class, anchoring) and how it rewrites the program, on programs
// assembled as the parser emits them.
#include "regcomp_testutil.h"

/* The test framework takes the name SUCCEED for its own macro: the node type after END. */
static const U8 S_SUCCEED = END + 1;

class RegStudy : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        saved_dowarn_ = TL_dowarn;
        TL_dowarn = 1;
        tarn_test_main_stash(); /* ${^MATCHKIT_TRIE_MAXBUF} lives in main */
    }
    void TearDown() override
    {
        TL_dowarn = saved_dowarn_;
        TarnTemporaries::TearDown();
    }
    U8 saved_dowarn_ = 0;
};

/* The findings for one program: minimum length, the two substrings with their offsets, the check choice. */
struct Findings {
    I32 minlen;
    std::string anchored;
    I32 anchored_offset;
    std::string floating;
    I32 float_min, float_max;
    bool check_is_float;
};

static void S_expect(RegProgram &p, const Findings &f)
{
    struct regexp *const r = RX_BODY(p.rx);
    EXPECT_EQ(r->minlen, f.minlen);
    EXPECT_EQ(p.Substr(RX_ANCHORED_SUBSTR), f.anchored);
    if (f.anchored != "-") {
        EXPECT_EQ(p.Entry(RX_ANCHORED_SUBSTR).min_offset, f.anchored_offset);
    }
    EXPECT_EQ(p.Substr(RX_FLOAT_SUBSTR), f.floating);
    if (f.floating != "-") {
        EXPECT_EQ(p.Entry(RX_FLOAT_SUBSTR).min_offset, f.float_min);
        EXPECT_EQ(p.Entry(RX_FLOAT_SUBSTR).max_offset, f.float_max);
    }
    EXPECT_EQ(p.Substr(RX_CHECK_SUBSTR), f.check_is_float ? f.floating : f.anchored);
}

TEST_F(RegStudy, ALiteralIsTheAnchoredSubstringAndDecidesTheMatch)
{
    RegProgram p; /* abc */
    const int e = p.Exact("abc"), end = p.Node(END);
    p.Chain({e, end});
    p.Study("abc");
    S_expect(p, {3, "abc", 0, "-", 0, 0, false});
    EXPECT_TRUE(RX_BODY(p.rx)->extflags & RXf_CHECK_ALL);
    EXPECT_TRUE(RX_BODY(p.rx)->extflags & RXf_USE_INTUIT_NOML);
    EXPECT_EQ(RX_BODY(p.rx)->program->regstclass, nullptr) << "the anchored string at 0 does the work";
}

TEST_F(RegStudy, LiteralsAfterAPlusFloat)
{
    RegProgram p; /* a+bc */
    const int plus = p.Node(PLUS), a = p.Exact("a"), bc = p.Exact("bc"), end = p.Node(END);
    (void)a;
    p.Chain({plus, bc, end});
    p.Study("a+bc");
    S_expect(p, {3, "a", 0, "abc", 0, I32_MAX, true});
    EXPECT_TRUE(RX_BODY(p.rx)->internal_flags & INTF_SKIP);
}

TEST_F(RegStudy, AConstantBodyRepeatsIntoTheStrings)
{
    /* x(?:ab){2,5} and (?:ab){3}c: CURLYX, the body, WHILEM, NOTHING */
    {
        RegProgram p;
        const int x = p.Exact("x"), cx = p.Curly(CURLYX, 2, 5), ab = p.Exact("ab"), wm = p.Node(WHILEM),
                  nothing = p.Node(NOTHING), end = p.Node(END);
        p.Chain({x, cx, nothing, end});
        p.Link(ab, wm);
        p.Study("x(?:ab){2,5}");
        S_expect(p, {5, "xabab", 0, "abab", 1, 7, false});
        EXPECT_EQ(p.At(cx)->type, CURLYM) << "a fixed-length body without groups";
        EXPECT_EQ(p.At(cx)->flags, 0);
        EXPECT_EQ(p.At(wm)->type, S_SUCCEED);
    }
    {
        RegProgram p;
        const int cx = p.Curly(CURLYX, 3, 3), ab = p.Exact("ab"), wm = p.Node(WHILEM), nothing = p.Node(NOTHING),
                  c = p.Exact("c"), end = p.Node(END);
        p.Chain({cx, nothing, c, end});
        p.Link(ab, wm);
        p.Study("(?:ab){3}c");
        S_expect(p, {7, "abababc", 0, "-", 0, 0, false});
    }
}

TEST_F(RegStudy, OfTwoEqualRunsTheEarlierStaysUnlessTheLaterEndsTheLine)
{
    for (bool dollar : {false, true}) {
        SCOPED_TRACE(dollar ? "a.*foo.*bar$" : "a.*foo.*bar");
        RegProgram p;
        const int a = p.Exact("a"), s1 = p.Node(STAR), any1 = p.Node(REG_ANY), foo = p.Exact("foo"),
                  s2 = p.Node(STAR), any2 = p.Node(REG_ANY), bar = p.Exact("bar");
        (void)any1;
        (void)any2;
        const int eol = dollar ? p.Node(EOL) : -1;
        const int end = p.Node(END);
        p.Chain({a, s1, foo, s2, bar});
        p.Link(bar, dollar ? eol : end);
        if (dollar)
            p.Link(eol, end);
        p.Study(dollar ? "a.*foo.*bar$" : "a.*foo.*bar");
        /* a key that may sit before a final newline is compiled with that newline */
        S_expect(p, {7, "a", 0, dollar ? "bar\n" : "foo", dollar ? 4 : 1, I32_MAX, true});
        const bool tail = (RX_BODY(p.rx)->extflags & RXf_INTUIT_TAIL) != 0;
        EXPECT_EQ(tail, dollar) << "the floating string may sit before the end of the string";
    }
}

TEST_F(RegStudy, LoopsBecomeCurlynAndCurlym)
{
    /* (a)*c: CURLYX, OPEN 1, a, CLOSE 1, WHILEM, NOTHING, c */
    {
        RegProgram p;
        const int cx = p.Curly(CURLYX, 0, REG_INFTY), open = p.Arg(OPEN, 1), a = p.Exact("a"),
                  close = p.Arg(CLOSE, 1), wm = p.Node(WHILEM), nothing = p.Node(NOTHING), c = p.Exact("c"),
                  end = p.Node(END);
        p.Chain({open, a, close, wm});
        p.Chain({cx, nothing, c, end});
        p.Study("(a)*c", 0, 0, 2);
        EXPECT_EQ(p.At(cx)->type, CURLYN);
        EXPECT_EQ(p.At(cx)->flags, 1);
        EXPECT_EQ(p.At(open)->type, NOTHING);
        EXPECT_EQ(RX_BODY(p.rx)->minlen, 1);
    }
    /* (ab)*c: the group is optimised away into CURLYM's flags */
    {
        RegProgram p;
        const int cx = p.Curly(CURLYX, 0, REG_INFTY), open = p.Arg(OPEN, 1), ab = p.Exact("ab"),
                  close = p.Arg(CLOSE, 1), wm = p.Node(WHILEM), nothing = p.Node(NOTHING), c = p.Exact("c"),
                  end = p.Node(END);
        p.Chain({open, ab, close, wm});
        p.Chain({cx, nothing, c, end});
        p.Study("(ab)*c", 0, 0, 2);
        EXPECT_EQ(p.At(cx)->type, CURLYM);
        EXPECT_EQ(p.At(cx)->flags, 1);
        EXPECT_EQ(p.At(open)->type, OPTIMIZED);
        EXPECT_EQ(p.At(close)->type, OPTIMIZED);
        EXPECT_EQ(p.At(wm)->type, S_SUCCEED);
    }
}

TEST_F(RegStudy, ALookbehindGetsItsLengthOrFails)
{
    /* (?<=ab)x */
    {
        RegProgram p;
        const int look = p.Arg(IFMATCH, 0, 1), ab = p.Exact("ab"), succeed = p.Node(S_SUCCEED), x = p.Exact("x"),
                  end = p.Node(END);
        p.Link(ab, succeed);
        p.Chain({look, x, end});
        p.Study("(?<=ab)x");
        EXPECT_EQ(p.At(look)->flags, 2);
        S_expect(p, {1, "x", 0, "-", 0, 0, false});
    }
    /* (?<=a|bc)x */
    {
        RegProgram p;
        const int look = p.Arg(IFMATCH, 0, 1), b1 = p.Node(BRANCH), a = p.Exact("a"), b2 = p.Node(BRANCH),
                  bc = p.Exact("bc"), tail = p.Node(TAIL), succeed = p.Node(S_SUCCEED), x = p.Exact("x"),
                  end = p.Node(END);
        p.Chain({b1, b2, tail, succeed});
        p.Link(a, tail);
        p.Link(bc, tail);
        p.Chain({look, x, end});
        std::string err;
        TARN_CROAK_TEXT(err, p.Study("(?<=a|bc)x"));
        EXPECT_NE(err.find("Variable length lookbehind not implemented in regex m/(?<=a|bc)x/"), std::string::npos)
            << err;
    }
}

TEST_F(RegStudy, AQuantifiedZeroLengthBodyWarns)
{
    /* (?:^){2}a and (?:^)?a */
    for (U16 max : {2, 1}) {
        RegProgram p;
        const int curly = p.Curly(CURLY, max == 2 ? 2 : 0, max), bol = p.Node(BOL), a = p.Exact("a"),
                  end = p.Node(END);
        (void)bol;
        p.Chain({curly, a, end});
        ::testing::internal::CaptureStderr();
        p.Study(max == 2 ? "(?:^){2}a" : "(?:^)?a");
        const std::string warned = ::testing::internal::GetCapturedStderr();
        const bool said = warned.find("Quantifier unexpected on zero-length expression in regex; marked by <-- "
                                      "HERE in m/") != std::string::npos;
        EXPECT_EQ(said, max == 2) << warned;
    }
}

TEST_F(RegStudy, AStartClassIsMadeWhereNoAnchoredStringStartsTheMatch)
{
    /* [ab]c+d: the class starts every match */
    RegProgram p;
    const int cls = p.Class("ab"), plus = p.Node(PLUS), c = p.Exact("c"), d = p.Exact("d"), end = p.Node(END);
    (void)c;
    p.Chain({cls, plus, d, end});
    p.Study("[ab]c+d");
    regnode *const stclass = RX_BODY(p.rx)->program->regstclass;
    ASSERT_NE(stclass, nullptr);
    EXPECT_EQ(stclass, p.At(cls)) << "the first node itself is the start class";

    /* x?[ab]: a synthetic start class {x, a, b} */
    RegProgram q;
    const int curly = q.Curly(CURLY, 0, 1), x = q.Exact("x"), cls2 = q.Class("ab"), end2 = q.Node(END);
    (void)x;
    q.Chain({curly, cls2, end2});
    q.Study("x?[ab]");
    regnode *const synth = RX_BODY(q.rx)->program->regstclass;
    ASSERT_NE(synth, nullptr);
    std::string members;
    for (unsigned ch = 0; ch < 256; ch++)
        if (ANYOF_BITMAP_TEST(synth, ch))
            members += (char)ch;
    EXPECT_EQ(members, "abx");
    EXPECT_EQ(synth->flags & CLSf_EMPTY, 0);
}

TEST_F(RegStudy, UnderTheLocalePragmaAStartClassAdmitsTheLocaleClasses)
{
    /* x?\w under the locale pragma: the word class joins the set by its class bit, which the start-position
       scan reads only when the set says so; without that, a word character would never start a match. */
    const U8 types[] = {ALNUML, SPACEL, NALNUML, DIGIT};
    const I32 classes[] = {CC_WORD, CC_SPACE, CC_NWORD, CC_DIGIT};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(TL_reg_name[types[i]]);
        RegProgram p;
        const int curly = p.Curly(CURLY, 0, 1), x = p.Exact("x"), w = p.Node(types[i]), end = p.Node(END);
        (void)x;
        p.Chain({curly, w, end});
        p.Study("x?\\w", RXf_PMf_LOCALE);
        regnode *const synth = RX_BODY(p.rx)->program->regstclass;
        if (!synth)
            continue; /* no start class: every position is tried */
        EXPECT_TRUE(Tarn_study_cl_is_anything(synth) ||
                    ((synth->flags & CLSf_NAMED) && ANYOF_CLASS_TEST(synth, classes[i])))
            << "flags " << (int)synth->flags;
    }
}

TEST_F(RegStudy, AnchorsAndImplicitAnchors)
{
    struct Row {
        const char *pattern;
        U8 first, second; /* the two nodes before END; 0: none */
        U32 extflags;
        U32 intflags;
    };
    const Row rows[] = {
        {"^a", BOL, EXACT, RXf_ANCH_BOL, 0},
        {"\\Aa", SBOL, EXACT, RXf_ANCH_SBOL, 0},
        {"\\Ga", GPOS, EXACT, RXf_ANCH_GPOS, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        RegProgram p;
        const int a = p.Node(r.first), b = r.second == EXACT ? p.Exact("a") : p.Node(r.second), end = p.Node(END);
        p.Chain({a, b, end});
        p.Study(r.pattern, 0, r.first == GPOS ? SEEN_GPOS : 0);
        EXPECT_EQ(RX_BODY(p.rx)->extflags & (RXf_ANCH | RXf_GPOS_FLOAT), r.extflags);
        EXPECT_EQ(RX_BODY(p.rx)->gpos_offset, 0U);
    }
    /* .*foo: the leading .* anchors at line starts */
    RegProgram p;
    const int star = p.Node(STAR), any = p.Node(REG_ANY), foo = p.Exact("foo"), end = p.Node(END);
    (void)any;
    p.Chain({star, foo, end});
    p.Study(".*foo");
    EXPECT_TRUE(RX_BODY(p.rx)->extflags & RXf_ANCH_MBOL);
    EXPECT_TRUE(RX_BODY(p.rx)->internal_flags & INTF_IMPLICIT);
    /* a*\Gb: \G floats */
    RegProgram g;
    const int st = g.Node(STAR), a = g.Exact("a"), gpos = g.Node(GPOS), b = g.Exact("b"), end2 = g.Node(END);
    (void)a;
    g.Chain({st, gpos, b, end2});
    g.Study("a*\\Gb", 0, SEEN_GPOS);
    EXPECT_TRUE(RX_BODY(g.rx)->extflags & RXf_GPOS_FLOAT);
    EXPECT_FALSE(RX_BODY(g.rx)->extflags & RXf_ANCH_GPOS);
}

TEST_F(RegStudy, AUnionKeepsTheWideMembersOfAClass)
{
    /* x?[a\x{100}]: the set unites {x} with the class, whose list text holds U+0100; the start class must
       still send a wide character to the class's list. */
    RegProgram p;
    const int curly = p.Curly(CURLY, 0, 1), x = p.Exact("x"), cls = p.Class("a", CLSf_WIDE), end = p.Node(END);
    (void)x;
    ARG_SET(&p.units[cls], 7); /* the class data slot, as the class parser leaves it */
    p.Chain({curly, cls, end});
    p.Study("x?[a\\x{100}]");
    regnode *const synth = RX_BODY(p.rx)->program->regstclass;
    ASSERT_NE(synth, nullptr);
    EXPECT_TRUE(ANYOF_BITMAP_TEST(synth, 'x'));
    EXPECT_TRUE(ANYOF_BITMAP_TEST(synth, 'a'));
    ASSERT_TRUE(synth->flags & (CLSf_WIDE | CLSf_WIDE_ALL)) << "flags " << (int)synth->flags;
    if (synth->flags & CLSf_WIDE) {
        EXPECT_EQ(ARG(synth), 7U) << "the class's list text answers for wide characters";
    }
}
