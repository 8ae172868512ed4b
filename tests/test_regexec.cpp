// test_regexec.cpp: the matcher run through the engine's exec slot on programs assembled node by node as the
// parser emits them (and studied as the compile driver studies them): match offsets and capture offsets for
// literals, classes, anchors, quantifiers, alternation, groups, backreferences, lookaround, recursion and the
// verbs, with the limits that keep deep and exponential patterns in bounds.
#include <chrono>
#include <functional>
#include <vector>

#include "regcomp_testutil.h"
#include "regexec.h"

/* The test framework takes the name SUCCEED for its own macro: the node type after END. */
static const U8 S_SUCCEED_NODE = END + 1;

/* The Unicode tables the matcher asks, as a native loader hands them out: word characters and the case
   mappings of a few Latin-1 and Greek letters, with the sharp s folding to ss. */
static const struct {
    // Each line of a list is a range of hexadecimal code points: first, tab, last, or a single
    // point. The mapping tables have a third column, the image of the first point; the others
    // follow in step. In ToLower, 0041 005a 0061 sends 0x41 to 0x61 and 0x42 to 0x62. The bits are
    // 1 for plain membership and 32 for a mapping.
    const char *name;
    UV bits;
    const char *list;
} S_tables[] = {
    {"IsWord", 1, "0030\t0039\n0041\t005a\n005f\n0061\t007a\n00c0\t00d6\n00d8\t00f6\n0391\t03a9\n03b1\t03c9\n"},
    {"IsDigit", 1, "0030\t0039\n"},
    {"IsSpaceTarn", 1, "0009\t000a\n000c\t000d\n0020\n"},
    {"ToLower", 32, "0041\t005a\t0061\n00c0\t00d6\t00e0\n0391\t03a1\t03b1\n"},
    {"ToUpper", 32, "0061\t007a\t0041\n00e0\t00f6\t00c0\n03b1\t03c1\t0391\n"},
    {"ToFold", 32, "0041\t005a\t0061\n00c0\t00d6\t00e0\n0391\t03a1\t03b1\n"},
};

static void S_loader(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    TARN_UNUSED(items);
    // The table name is the second argument. It is copied into a string of its own before ST(0) is
    // overwritten with the result.
    const std::string name = SvPV_nolen(ST(1));
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    // These defaults serve a name that is not in the table: it gets an empty membership list, so
    // the lookup yields a table without characters instead of an error.
    UV bits = 1;
    const char *list = "";
    for (const auto &t : S_tables)
        if (name == t.name) {
            bits = t.bits;
            list = t.list;
        }
    hv_store(hv, "TYPE", 4, Tarn_newSVpv(name.c_str(), 0), 0);
    hv_store(hv, "BITS", 4, Tarn_newSVuv(bits), 0);
    hv_store(hv, "NONE", 4, Tarn_newSVuv(0), 0);
    hv_store(hv, "LIST", 4, Tarn_newSVpv(list, 0), 0);
    hv_store(hv, "EXTRAS", 6, Tarn_newSVpv("", 0), 0);
    // The reference takes over the one count on the hash, and being mortal it is released together
    // with the hash once the caller's temporaries are freed.
    ST(0) = Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)hv));
    XSRETURN(1);
}

// Fixture for running programs with small Unicode tables. SetUp installs the native loader and the
// one special fold; TearDown removes both and drops the tables the matcher cached in globals, so
// that each test loads its own.
class RegExec : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        saved_dowarn_ = TL_dowarn;
        TL_dowarn = 1;
        tarn_test_swash_loader_on(&native_loader_, S_loader);
        // The special fold is keyed by the two UTF-8 bytes of the sharp s and gives two
        // characters, which a one-to-one range table such as ToFold cannot express.
        HV *const fold = Tarn_get_hv("utf8::ToSpecFold", GVarg_ADD);
        hv_store(fold, "\xc3\x9f", 2, Tarn_newSVpv("ss", 0), 0);
    }
    void TearDown() override
    {
        Tarn_hv_clear(Tarn_get_hv("utf8::ToSpecFold", 0));
        // These globals cache loaded tables between matches. Each is set to null after its
        // release; otherwise the next test would use a freed table instead of asking its loader.
        for (SV **p : {&TL_utf8_alnum, &TL_utf8_space, &TL_utf8_digit, &TL_utf8_tolower, &TL_utf8_toupper,
                       &TL_utf8_tofold, (SV **)&TL_utf8_spec_fold, (SV **)&TL_utf8_spec_lower,
                       (SV **)&TL_utf8_spec_upper}) {
            SvREFCNT_dec(*p);
            *p = nullptr;
        }
        // Tests that provoke a croak can leave a message here, which must not be taken for an
        // error of the next test.
        Tarn_sv_setpvn(ERRSV, "", 0);
        tarn_test_swash_loader_off(&native_loader_);
        TL_dowarn = saved_dowarn_;
        TarnTemporaries::TearDown();
    }
    U8 saved_dowarn_ = 0;
    NativeSwashLoader native_loader_{};
};

/* A program ready to run: studied like a compiled pattern (or, for programs the study does not take, given
   the fields the compile driver would give them), with its capture offsets. */
struct Matcher {
    RegProgram p;
    // The matcher owns the subject of the latest Exec and keeps it until the next Exec or its own
    // end.
    SV *subject = nullptr;

    // Prepares the assembled units for a run. With study the helper builds the regexp; without it
    // the fields are filled in by hand, which leaves out the minimum length, required literals and
    // start class that a study would derive. npar counts the whole match as well as the groups, so
    // a pattern with two groups passes 3.
    void Ready(const char *text, U32 flags = 0, U32 seen = 0, I32 npar = 1, bool study = true)
    {
        if (study) {
            p.Study(text, flags, seen, npar);
        } else {
            p.text = text;
            p.rx = (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
            struct regexp *const r = RX_BODY(p.rx);
            r->engine_table = &TL_core_reg_engine;
            // The units are copied behind the program header, so a later change to p.units has no
            // effect on the program that runs. The block is zeroed, which leaves the remaining
            // header fields empty.
            const size_t bytes = sizeof(struct pattern_program) + p.units.size() * sizeof(regnode);
            r->program = (struct pattern_program *)Tarn_safesyscalloc(1, bytes);
            memcpy(r->program->program, p.units.data(), p.units.size() * sizeof(regnode));
            // The matcher checks this magic number before it runs a program and croaks when it is
            // wrong.
            r->program->program[0].flags = PROGRAM_MAGIC;
            // Zeroed substring data says that no literal is required, so nothing can be rejected
            // on that ground.
            Newxz(r->check_substrings, 1, struct reg_substr_data);
            r->extflags = flags;
        }
        struct regexp *const r = RX_BODY(p.rx);
        r->group_count = (U32)(npar - 1);
        // One pair for the whole match and one per group: with npar 3 these are pairs 0, 1 and 2.
        Newxz(r->offs, (size_t)npar, struct regexp_paren_pair);
    }
    /* Matches from the offset start; true on a match. */
    bool Exec(const std::string &s, bool utf8 = false, I32 start = 0, U32 flags = 0, I32 minend = 0)
    {
        // The previous subject goes first, so one Matcher can run several subjects in turn.
        if (subject)
            SvREFCNT_dec(subject);
        subject = Tarn_newSVpvn(s.data(), s.size());
        if (utf8)
            SvUTF8_on(subject);
        // The pointers handed to the matcher point into the scalar's own buffer. The end comes
        // from the length and not from a terminator, so subjects may hold zero bytes. The buffer's
        // beginning is passed separately, so a match started at a later offset still sees the text
        // before it.
        char *const b = SvPVX(subject);
        return Tarn_regexec_flags(p.rx, b + start, b + s.size(), b, minend, subject, nullptr, flags) != 0;
    }
    // Offsets are in bytes from the beginning of the subject, for UTF-8 subjects too.
    I32 Start(U32 n = 0) const { return RX_BODY(p.rx)->offs[n].start; }
    I32 End(U32 n = 0) const { return RX_BODY(p.rx)->offs[n].end; }
    ~Matcher()
    {
        if (subject)
            SvREFCNT_dec(subject);
    }
};

/* One case of the table: the program, the subject and what the match gives. */
struct MatchCase {
    const char *what;
    // The function gets a fresh Matcher for its case, so programs do not affect each other.
    std::function<void(Matcher &)> build; /* assembles and readies the program */
    std::string subject;
    bool utf8;
    I32 start, end;                          /* -1 -1: no match */
    // Groups not listed here are not checked.
    std::vector<std::pair<I32, I32>> groups; /* groups 1.. */
};

static void S_run(const std::vector<MatchCase> &cases)
{
    for (const MatchCase &c : cases) {
        Matcher m;
        c.build(m);
        const bool matched = m.Exec(c.subject, c.utf8);
        // A negative start means that the match must fail. The offsets are not looked at in that
        // case.
        if (c.start < 0) {
            EXPECT_FALSE(matched) << c.what;
            continue;
        }
        // A failed ASSERT returns from this function, so the cases after it in the same table do
        // not run.
        ASSERT_TRUE(matched) << c.what;
        EXPECT_EQ(m.Start(), c.start) << c.what;
        EXPECT_EQ(m.End(), c.end) << c.what;
        for (size_t g = 0; g < c.groups.size(); g++) {
            // The vector counts from 0 and the groups from 1, hence the + 1.
            EXPECT_EQ(m.Start((U32)g + 1), c.groups[g].first) << c.what << " group " << g + 1;
            EXPECT_EQ(m.End((U32)g + 1), c.groups[g].second) << c.what << " group " << g + 1;
        }
    }
}

/* A literal alone, then END. */
static void S_literal(Matcher &m, const char *s, U8 type = EXACT, U32 flags = 0)
{
    const int e = m.p.Exact(s, type), end = m.p.Node(END);
    m.p.Chain({e, end});
    m.Ready(s, flags);
}

/* One single-character node under a simple quantifier, then a literal. */
static void S_quantified(Matcher &m, U8 quant, std::function<int(RegProgram &)> body, const char *after,
                         bool minimal = false, U16 min = 0, U16 max = 0)
{
    RegProgram &p = m.p;
    // A minimal quantifier is announced by a MINMOD node laid down in front of it and linked to
    // it.
    int mm = -1;
    if (minimal)
        mm = p.Node(MINMOD);
    const int q = quant == CURLY ? p.Curly(CURLY, min, max) : p.Node(quant);
    // The body goes directly behind the quantifier, which finds it by position. It therefore needs
    // no link, and the returned index is ignored.
    body(p);
    // Without a literal the index stays -1 and the quantifier links straight to END. The match
    // then ends where the quantifier stops.
    const int lit = after ? p.Exact(after) : -1, end = p.Node(END);
    if (mm >= 0)
        p.Link(mm, q);
    if (lit >= 0)
        p.Chain({q, lit, end});
    else
        p.Chain({q, end});
    // The text is a mere label here; the nodes decide what is matched.
    m.Ready("quantified");
}

TEST_F(RegExec, LiteralsClassesAndAnchors)
{
    // In the byte literal case the pattern holds Latin-1 bytes and the subject UTF-8. The three
    // characters take 2 + 1 + 2 bytes, so the match ends at 5.
    const std::vector<MatchCase> cases = {
        {"literal in the middle", [](Matcher &m) { S_literal(m, "abc"); }, "xxabcx", false, 2, 5, {}},
        {"literal absent", [](Matcher &m) { S_literal(m, "abd"); }, "xxabcx", false, -1, -1, {}},
        {"folded literal", [](Matcher &m) { S_literal(m, "aBc", EXACTF, RXf_PMf_FOLD); }, "xAbC", false, 1, 4, {}},
        {"byte literal against a UTF-8 subject", [](Matcher &m) { S_literal(m, "\xe9t\xe9"); },
         "\xc3\xa9t\xc3\xa9", true, 0, 5, {}},
        {"class run",
         [](Matcher &m) {
             // The class is the operand of PLUS by position and stays out of the chain. In xxcabdx
             // the run takes c, a and b at 2 to 4, then d at 5, which gives 2 to 6.
             const int plus = m.p.Node(PLUS);
             m.p.Class("abc");
             const int d = m.p.Exact("d"), end = m.p.Node(END);
             m.p.Chain({plus, d, end});
             m.Ready("[abc]+d");
         },
         "xxcabdx", false, 2, 6, {}},
        {"^ without /m makes one attempt",
         [](Matcher &m) {
             // There is an a at offset 1, but without /m the anchor holds at offset 0 alone, where
             // c stands.
             const int bol = m.p.Node(BOL), a = m.p.Exact("a"), end = m.p.Node(END);
             m.p.Chain({bol, a, end});
             m.Ready("^a");
         },
         "ca", false, -1, -1, {}},
        {"^ under /m after a newline",
         [](Matcher &m) {
             const int bol = m.p.Node(MBOL), a = m.p.Exact("a"), end = m.p.Node(END);
             m.p.Chain({bol, a, end});
             m.Ready("^a", RXf_PMf_MULTILINE);
         },
         "c\na", false, 2, 3, {}},
        {"$ before a final newline",
         [](Matcher &m) {
             // The anchor holds at offset 2, in front of the final newline, and consumes nothing,
             // so the match ends at 2 and not at 3.
             const int a = m.p.Exact("a"), eol = m.p.Node(EOL), end = m.p.Node(END);
             m.p.Chain({a, eol, end});
             m.Ready("a$");
         },
         "ba\n", false, 1, 2, {}},
        {"$ not before an inner newline",
         [](Matcher &m) {
             // The newline at offset 1 has a b behind it, so it is not the final one. The MEOL
             // case below takes the same subject and matches.
             const int a = m.p.Exact("a"), eol = m.p.Node(EOL), end = m.p.Node(END);
             m.p.Chain({a, eol, end});
             m.Ready("a$");
         },
         "a\nb", false, -1, -1, {}},
        {"$ under /m before an inner newline",
         [](Matcher &m) {
             const int a = m.p.Exact("a"), eol = m.p.Node(MEOL), end = m.p.Node(END);
             m.p.Chain({a, eol, end});
             m.Ready("a$", RXf_PMf_MULTILINE);
         },
         "a\nb", false, 0, 1, {}},
        {"\\z only at the very end",
         [](Matcher &m) {
             // Unlike EOL, EOS does not accept the place before a final newline.
             const int a = m.p.Exact("a"), eos = m.p.Node(EOS), end = m.p.Node(END);
             m.p.Chain({a, eos, end});
             m.Ready("a\\z");
         },
         "a\n", false, -1, -1, {}},
        {". under /s takes a newline",
         [](Matcher &m) {
             // SANY takes the newline, and REG_ANY in the next case refuses it on the same
             // subject.
             const int a = m.p.Exact("a"), any = m.p.Node(SANY), b = m.p.Exact("b"), end = m.p.Node(END);
             m.p.Chain({a, any, b, end});
             m.Ready("a.b", RXf_PMf_SINGLELINE);
         },
         "a\nb", false, 0, 3, {}},
        {". without /s does not",
         [](Matcher &m) {
             const int a = m.p.Exact("a"), any = m.p.Node(REG_ANY), b = m.p.Exact("b"), end = m.p.Node(END);
             m.p.Chain({a, any, b, end});
             m.Ready("a.b");
         },
         "a\nb", false, -1, -1, {}},
        {"\\b at the start of a UTF-8 word",
         [](Matcher &m) {
             // The letter takes two bytes, so one \w moves from 0 to 2. Whether it is a word
             // character comes from the IsWord table of the loader.
             const int b = m.p.Node(BOUND), w = m.p.Node(ALNUM), end = m.p.Node(END);
             m.p.Chain({b, w, end});
             m.Ready("\\b\\w");
         },
         "\xc3\xa9\xc3\xa9 x", true, 0, 2, {}},
        {"\\B between two UTF-8 letters",
         [](Matcher &m) {
             // Offset 0 is a boundary, so \B fails there. The next start is a whole character on,
             // at 2, where letters stand on both sides.
             const int b = m.p.Node(NBOUND), w = m.p.Node(ALNUM), end = m.p.Node(END);
             m.p.Chain({b, w, end});
             m.Ready("\\B\\w");
         },
         "\xc3\xa9\xc3\xa9", true, 2, 4, {}},
        {"\\b does not split a UTF-8 word",
         [](Matcher &m) {
             // After the first letter, at offset 2, another letter follows, so there is no
             // boundary and the attempt at 0 fails. The attempt at 2 ends at the end of the text,
             // which is one.
             const int w = m.p.Node(ALNUM), b = m.p.Node(BOUND), end = m.p.Node(END);
             m.p.Chain({w, b, end});
             m.Ready("\\w\\b");
         },
         "\xc3\xa9\xc3\xa9", true, 2, 4, {}},
        {"\\d does not match a zero byte, \\D does",
         [](Matcher &m) {
             // The subject literal is split before the 5, which would otherwise become part of the
             // octal escape, and its length 3 is given because of the zero bytes. At 0 the second
             // byte is no digit; at 1 the zero byte and the 5 fit, giving 1 to 3.
             const int d = m.p.Node(NDIGIT), dd = m.p.Node(DIGIT), end = m.p.Node(END);
             m.p.Chain({d, dd, end});
             m.Ready("\\D\\d");
         },
         std::string("\0\0" "5", 3), false, 1, 3, {}},
        {"\\R takes CR LF whole",
         [](Matcher &m) {
             // CR and LF stand at 1 and 2 and the x at 3. If \R took the CR alone, x would be
             // compared with the LF.
             const int r = m.p.Node(LNBREAK), x = m.p.Exact("x"), end = m.p.Node(END);
             m.p.Chain({r, x, end});
             m.Ready("\\Rx");
         },
         "a\r\nx", false, 1, 4, {}},
    };
    S_run(cases);
}

TEST_F(RegExec, GreedyLazyAndCountedQuantifiers)
{
    const auto a = [](RegProgram &p) { return p.Exact("a"); };
    // In xaaab the star takes the three a and hands one back, so that ab fits at 3. With {2,3} on
    // abaab the single a at 0 is too few, and the match starts at 2. In the UTF-8 case the star
    // must back off by whole characters, not bytes, to reach the x at offset 4, which ends the
    // match at 5.
    const std::vector<MatchCase> cases = {
        {"greedy star gives back", [&](Matcher &m) { S_quantified(m, STAR, a, "ab"); }, "xaaab", false, 1, 5, {}},
        {"lazy star takes the least", [&](Matcher &m) { S_quantified(m, STAR, a, "a", true); }, "aaa", false, 0, 1,
         {}},
        {"lazy star skips to the literal", [&](Matcher &m) { S_quantified(m, STAR, a, "b", true); }, "aaaab", false,
         0, 5, {}},
        {"plus needs one", [&](Matcher &m) { S_quantified(m, PLUS, a, "b"); }, "b", false, -1, -1, {}},
        {"counted at most three", [&](Matcher &m) { S_quantified(m, CURLY, a, nullptr, false, 2, 3); }, "aaaaa",
         false, 0, 3, {}},
        {"counted at least two", [&](Matcher &m) { S_quantified(m, CURLY, a, "b", false, 2, 3); }, "abaab", false,
         2, 5, {}},
        {"lazy counted", [&](Matcher &m) { S_quantified(m, CURLY, a, nullptr, true, 2, 4); }, "aaaa", false, 0, 2,
         {}},
        {"min above max never matches", [&](Matcher &m) { S_quantified(m, CURLY, a, nullptr, false, 3, 2); }, "aaaa",
         false, -1, -1, {}},
        {"star over any char stops at a newline",
         [&](Matcher &m) { S_quantified(m, STAR, [](RegProgram &p) { return p.Node(REG_ANY); }, "c"); },
         "abc\nc", false, 0, 3, {}},
        {"greedy star before $ takes the run",
         [&](Matcher &m) {
             // The star takes both a, and the anchor holds at 2 in front of the final newline, so
             // nothing has to be given back.
             const int st = m.p.Node(STAR), body = m.p.Exact("a"), eol = m.p.Node(EOL), end = m.p.Node(END);
             (void)body;
             m.p.Chain({st, eol, end});
             m.Ready("a*$");
         },
         "aa\n", false, 0, 2, {}},
        {"UTF-8 star counts characters and gives one back",
         [&](Matcher &m) { S_quantified(m, STAR, [](RegProgram &p) { return p.Node(SANY); }, "x"); },
         "\xc3\xa9\xc3\xa9x\xc3\xa9", true, 0, 5, {}},
        {"possessive star gives nothing back",
         [&](Matcher &m) {
             RegProgram &p = m.p; /* (?>a*)a */
             // The body of the SUSPEND ends in its own success node, which closes the inner match.
             // The star takes the whole run from whichever a it starts at, and no shorter run is
             // tried afterwards, so the a behind the group finds nothing.
             const int sus = p.Arg(SUSPEND, 0), st = p.Node(STAR), body = p.Exact("a"), succ = p.Node(S_SUCCEED_NODE),
                       a2 = p.Exact("a"), end = p.Node(END);
             (void)body;
             // There are two chains: the inner one ends at the success node, while the SUSPEND
             // itself links past its body to what follows the group.
             p.Chain({st, succ});
             p.Link(sus, a2);
             p.Link(a2, end);
             m.Ready("(?>a*)a");
         },
         "aaa", false, -1, -1, {}},
    };
    S_run(cases);
}

/* (a)x|c, (a|ab)(c|bcd)(d*) and friends: alternation with groups. */
TEST_F(RegExec, AlternationAndGroups)
{
    const std::vector<MatchCase> cases = {
        {"a failed branch leaves its group unset",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (a)x|c */
             // At 0 the first branch sets group 1 and then fails, because x meets c. The match
             // comes from the second branch at 1, and the earlier capture must not show in the
             // result.
             const int b1 = p.Node(BRANCH), open = p.Arg(OPEN, 1), a = p.Exact("a"), close = p.Arg(CLOSE, 1),
                       x = p.Exact("x"), b2 = p.Node(BRANCH), c = p.Exact("c"), end = p.Node(END);
             p.Chain({b1, b2, end});
             p.Chain({open, a, close, x, end});
             p.Link(c, end);
             m.Ready("(a)x|c", 0, TOP_LEVEL_BRANCHES, 2);
         },
         "ac", false, 1, 2, {{-1, -1}}},
        {"alternatives in order, later groups retried",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (a|ab)(c|bcd)(d*) */
             // On abcd the first group takes a. Then c fails against b, and bcd takes 1 to 4. That
             // leaves d* an empty capture at 4, which is set and so differs from -1 -1.
             const int o1 = p.Arg(OPEN, 1), b1 = p.Node(BRANCH), a = p.Exact("a"), b2 = p.Node(BRANCH),
                       ab = p.Exact("ab"), t1 = p.Node(TAIL), c1 = p.Arg(CLOSE, 1), o2 = p.Arg(OPEN, 2),
                       b3 = p.Node(BRANCH), c = p.Exact("c"), b4 = p.Node(BRANCH), bcd = p.Exact("bcd"),
                       t2 = p.Node(TAIL), c2 = p.Arg(CLOSE, 2), o3 = p.Arg(OPEN, 3), st = p.Node(STAR),
                       d = p.Exact("d"), c3 = p.Arg(CLOSE, 3), end = p.Node(END);
             (void)d;
             p.Chain({o1, b1, b2, t1, c1, o2, b3, b4, t2, c2, o3, st, c3, end});
             // An alternative inside a group links to the group's TAIL, and the last BRANCH does
             // too; from there the chain goes on to CLOSE.
             p.Link(a, t1);
             p.Link(ab, t1);
             p.Link(c, t2);
             p.Link(bcd, t2);
             m.Ready("(a|ab)(c|bcd)(d*)", 0, 0, 4);
         },
         "abcd", false, 0, 4, {{0, 1}, {1, 4}, {4, 4}}},
        {"a repeated group keeps its last iteration",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (a)+ as CURLYX, studied into CURLYN */
             const int cx = p.Curly(CURLYX, 1, REG_INFTY), open = p.Arg(OPEN, 1), a = p.Exact("a"),
                       close = p.Arg(CLOSE, 1), wm = p.Node(WHILEM), nothing = p.Node(NOTHING), end = p.Node(END);
             (void)a;
             // The body of the loop ends at WHILEM, which decides on another round. The CURLYX
             // links past the body, to the NOTHING in front of the rest.
             p.Chain({open, a, close, wm});
             p.Chain({cx, nothing, end});
             m.Ready("(a)+", 0, 0, 2);
         },
         "aaa", false, 0, 3, {{2, 3}}},
        {"a general loop with alternation inside",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (?:(a)|b)*c */
             // In xabbac the loop starts at 1 and takes a, b, b, a before the c at 5. Group 1 is
             // set again in the last round, so it reports 4 to 5 and not the first a at 1.
             const int cx = p.Curly(CURLYX, 0, REG_INFTY), b1 = p.Node(BRANCH), open = p.Arg(OPEN, 1),
                       a = p.Exact("a"), close = p.Arg(CLOSE, 1), b2 = p.Node(BRANCH), b = p.Exact("b"),
                       tail = p.Node(TAIL), wm = p.Node(WHILEM), nothing = p.Node(NOTHING), c = p.Exact("c"),
                       end = p.Node(END);
             p.Chain({b1, b2, tail, wm});
             p.Chain({open, a, close, tail});
             p.Link(b, tail);
             p.Chain({cx, nothing, c, end});
             m.Ready("(?:(a)|b)*c", 0, 0, 2);
         },
         "xabbac", false, 1, 6, {{4, 5}}},
        {"a lazy general loop",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (?:ab|a)*?b */
             // On aab the loop tries as few rounds as it can. One round of a reaches 1, where b
             // does not fit. A second round takes ab and leaves nothing for the b, so it is redone
             // with the shorter a, and the b at 2 ends the match at 3.
             const int mm = p.Node(MINMOD), cx = p.Curly(CURLYX, 0, REG_INFTY), b1 = p.Node(BRANCH),
                       ab = p.Exact("ab"), b2 = p.Node(BRANCH), a = p.Exact("a"), tail = p.Node(TAIL),
                       wm = p.Node(WHILEM), nothing = p.Node(NOTHING), b = p.Exact("b"), end = p.Node(END);
             p.Link(mm, cx);
             p.Chain({b1, b2, tail, wm});
             p.Link(ab, tail);
             p.Link(a, tail);
             p.Chain({cx, nothing, b, end});
             m.Ready("(?:ab|a)*?b", 0, 0, 1);
         },
         "aab", false, 0, 3, {}},
    };
    S_run(cases);
}

TEST_F(RegExec, BackreferencesAndLookaround)
{
    const std::vector<MatchCase> cases = {
        {"numbered backreference",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (a+)b\1 */
             // The group takes 0 to 2, b stands at 2, and the reference needs the same two letters
             // again, at 3 to 5.
             const int o = p.Arg(OPEN, 1), plus = p.Node(PLUS), a = p.Exact("a"), c = p.Arg(CLOSE, 1),
                       b = p.Exact("b"), ref = p.Arg(REF, 1), end = p.Node(END);
             (void)a;
             p.Chain({o, plus, c, b, ref, end});
             m.Ready("(a+)b\\1", 0, 0, 2);
         },
         "aabaa", false, 0, 5, {{0, 2}}},
        {"backreference shortens the group",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (a+)b\1$ */
             // One a alone follows the b in aaaba, and \z allows nothing after it. Starts 0 and 1
             // capture three and two letters, which the reference cannot repeat. The attempt at 2
             // captures one, giving 2 to 5.
             const int o = p.Arg(OPEN, 1), plus = p.Node(PLUS), a = p.Exact("a"), c = p.Arg(CLOSE, 1),
                       b = p.Exact("b"), ref = p.Arg(REF, 1), eol = p.Node(EOS), end = p.Node(END);
             (void)a;
             p.Chain({o, plus, c, b, ref, eol, end});
             m.Ready("(a+)b\\1\\z", 0, 0, 2, false);
         },
         "aaaba", false, 2, 5, {{2, 3}}},
        {"folded backreference in a UTF-8 subject",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (.)\1 under /i */
             // The capital and the small letter differ in their second byte. ToFold maps 00c9 to
             // 00e9, so the reference matches 3 to 5 as the folded form of the group at 1 to 3.
             const int o = p.Arg(OPEN, 1), any = p.Node(REG_ANY), c = p.Arg(CLOSE, 1), ref = p.Arg(REFF, 1),
                       end = p.Node(END);
             p.Chain({o, any, c, ref, end});
             m.Ready("(.)\\1", RXf_PMf_FOLD, 0, 2);
         },
         "x\xc3\x89\xc3\xa9", true, 1, 5, {{1, 3}}},
        {"backreference to an unclosed group fails",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (a)?\1 written as a branch: (?:(a)|)\1b */
             // On b the first alternative fails and the empty one is taken, so group 1 is unset
             // when the reference is reached. Such a reference fails; if it counted as an empty
             // text, the b would match.
             const int b1 = p.Node(BRANCH), o = p.Arg(OPEN, 1), a = p.Exact("a"), c = p.Arg(CLOSE, 1),
                       b2 = p.Node(BRANCH), nothing = p.Node(NOTHING), tail = p.Node(TAIL), ref = p.Arg(REF, 1),
                       b = p.Exact("b"), end = p.Node(END);
             p.Chain({b1, b2, tail, ref, b, end});
             p.Chain({o, a, c, tail});
             p.Link(nothing, tail);
             m.Ready("(?:(a)|)\\1b", 0, 0, 2, false);
         },
         "b", false, -1, -1, {}},
        {"lookahead consumes nothing",
         [](Matcher &m) {
             RegProgram &p = m.p; /* a(?=b) */
             // The look's body ends in a success node, and the look itself links past the body to
             // END. The a at 0 has c behind it; the a at 2 has b, which is tested but not taken,
             // so the match is 2 to 3.
             const int a = p.Exact("a"), look = p.Arg(IFMATCH, 0), b = p.Exact("b"), succ = p.Node(S_SUCCEED_NODE),
                       end = p.Node(END);
             p.Chain({b, succ});
             p.Chain({a, look, end});
             m.Ready("a(?=b)");
         },
         "acab", false, 2, 3, {}},
        {"negative lookahead",
         [](Matcher &m) {
             RegProgram &p = m.p; /* a(?!b) */
             // This is the same shape with the test turned round: the a at 0 is refused because of
             // the b behind it, and the a at 2 passes.
             const int a = p.Exact("a"), look = p.Arg(UNLESSM, 0), b = p.Exact("b"), succ = p.Node(S_SUCCEED_NODE),
                       end = p.Node(END);
             p.Chain({b, succ});
             p.Chain({a, look, end});
             m.Ready("a(?!b)");
         },
         "abac", false, 2, 3, {}},
        {"lookbehind of one UTF-8 character",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (?<=\xe9)x */
             // The last argument is the distance to step back, 1, and it counts characters: the
             // letter in front of the x at 4 takes two bytes, from 2 to 4. The x at 1 follows an a
             // and is refused.
             const int look = p.Arg(IFMATCH, 0, 1), e = p.Exact("\xc3\xa9"), succ = p.Node(S_SUCCEED_NODE),
                       x = p.Exact("x"), end = p.Node(END);
             p.Chain({e, succ});
             p.Chain({look, x, end});
             m.Ready("(?<=\xc3\xa9)x", 0, SEEN_LOOKBEHIND, 1, false);
             // The literal holds UTF-8 bytes, so the pattern has to be marked as such; otherwise
             // they would stand for two separate characters.
             SvUTF8_on(m.p.rx);
         },
         "ax\xc3\xa9x", true, 4, 5, {}},
        {"negative lookbehind at the start",
         [](Matcher &m) {
             RegProgram &p = m.p; /* (?<!a)b */
             // At offset 0 there is no character to step back to, so the a cannot be there and the
             // negative look holds.
             const int look = p.Arg(UNLESSM, 0, 1), a = p.Exact("a"), succ = p.Node(S_SUCCEED_NODE),
                       b = p.Exact("b"), end = p.Node(END);
             p.Chain({a, succ});
             p.Chain({look, b, end});
             m.Ready("(?<!a)b", 0, SEEN_LOOKBEHIND, 1, false);
         },
         "bab", false, 0, 1, {}},
    };
    S_run(cases);
}

/* (a)?(?(1)b|c), with the optional group as a branch: (?:(a)|)(?(1)b|c) */
static void S_condition(Matcher &m)
{
    RegProgram &p = m.p;
    const int b1 = p.Node(BRANCH), o = p.Arg(OPEN, 1), a = p.Exact("a"), c1 = p.Arg(CLOSE, 1),
              b2 = p.Node(BRANCH), nothing = p.Node(NOTHING), tail = p.Node(TAIL), cond = p.Arg(GROUPP, 1),
              yes = p.Arg(IFTHEN, 0), b = p.Exact("b"), no = p.Arg(IFTHEN, 0), c = p.Exact("c"),
              t2 = p.Node(TAIL), end = p.Node(END);
    // The optional group is a choice between (a) and nothing, and both ways meet at the first
    // TAIL. GROUPP with argument 1 then asks whether group 1 is set, and the IFTHEN nodes hold the
    // two parts.
    p.Chain({b1, b2, tail, cond, yes});
    p.Chain({o, a, c1, tail});
    p.Link(nothing, tail);
    // The yes part links to the no part, which is how the second part is reached when the group is
    // unset. Both bodies then meet at the last TAIL.
    p.Link(yes, no);
    p.Link(b, t2);
    p.Link(c, t2);
    p.Link(t2, end);
    m.Ready("(?:(a)|)(?(1)b|c)", 0, 0, 2, false);
}

TEST_F(RegExec, ConditionsAndKeep)
{
    // In xab the group takes the a at 1, so b is required at 2. In xc the group stays unset at 1,
    // so c is required there.
    const std::vector<MatchCase> cases = {
        {"a group condition takes the yes part", S_condition, "xab", false, 1, 3, {{1, 2}}},
        {"a group condition takes the no part", S_condition, "xc", false, 1, 2, {{-1, -1}}},
        {"\\K moves the start of the match",
         [](Matcher &m) {
             RegProgram &p = m.p; /* ab\Kc */
             // The text matched is 1 to 4, but KEEPS moves the reported start to 3, behind ab.
             const int ab = p.Exact("ab"), k = p.Node(KEEPS), c = p.Exact("c"), end = p.Node(END);
             p.Chain({ab, k, c, end});
             m.Ready("ab\\Kc", 0, SEEN_LOOKBEHIND, 1, false);
         },
         "xabc", false, 3, 4, {}},
    };
    S_run(cases);
}

/* (?1) into a group: OPEN, the body with its GOSUB, CLOSE. */
static int S_gosub(RegProgram &p, U32 group, int open)
{
    const int g = p.Node(GOSUB);
    // The first argument is the group number. The second is the signed distance in units from the
    // GOSUB to the group's OPEN, so it is negative for a group that opened earlier. It can be set
    // only once g is known.
    ARG_SET(&p.units[g], group);
    ARG2L_SET(&p.units[g], open - g);
    return g;
}

TEST_F(RegExec, RecursionMatchesDeepNestingOnTheHeap)
{
    /* (a(?1)?b): a million levels of nesting need a million records, not native stack */
    Matcher m;
    RegProgram &p = m.p;
    // The optional call is a CURLYM from 0 to 1 whose body is the GOSUB with its own success node.
    // On aabb the outer level takes an a and calls itself, the inner level takes ab without a
    // call, and the outer b closes the match.
    const int o = p.Arg(OPEN, 1), a = p.Exact("a"), cu = p.Curly(CURLYM, 0, 1);
    const int g = S_gosub(p, 1, o);
    const int succ = p.Node(S_SUCCEED_NODE), b = p.Exact("b"), c = p.Arg(CLOSE, 1), end = p.Node(END);
    p.Chain({o, a, cu, b, c, end});
    p.Link(g, succ);
    m.Ready("(a(?1)?b)", 0, SEEN_RECURSE, 2, false);
#if defined(__SANITIZE_ADDRESS__)
    const size_t depth = 20000; /* the checked allocator makes each level costly; the release build goes deep */
#else
    const size_t depth = 1000000;
#endif
    // The levels have to be entered one inside the other, since no b comes before the last a. The
    // full length of 2000000 still fits the 32-bit offsets.
    std::string s(depth, 'a');
    s.append(depth, 'b');
    ASSERT_TRUE(m.Exec(s));
    EXPECT_EQ(m.Start(), 0);
    EXPECT_EQ(m.End(), (I32)(2 * depth));
    EXPECT_EQ(m.Start(1), 0);
    EXPECT_EQ(m.End(1), (I32)(2 * depth));
}

TEST_F(RegExec, RecursionWithoutProgressEndsWithItsMessage)
{
    {
        /* ((?1)): group 1 calls itself where it is */
        Matcher m;
        RegProgram &p = m.p;
        // The group's body is nothing but the call, so the second entry stands at the same offset
        // as the first and no text is ever taken.
        const int o = p.Arg(OPEN, 1);
        const int g = S_gosub(p, 1, o);
        const int c = p.Arg(CLOSE, 1), end = p.Node(END);
        p.Chain({o, g, c, end});
        m.Ready("((?1))", 0, SEEN_RECURSE, 2, false);
        std::string err;
        TARN_CROAK_TEXT(err, m.Exec("a"));
        EXPECT_NE(err.find("Infinite recursion in regex"), std::string::npos) << err;
    }
    {
        /* ((?2))((?1)): two groups calling each other without moving on */
        Matcher m;
        RegProgram &p = m.p;
        const int o1 = p.Arg(OPEN, 1);
        // Group 2 opens after this call, so its index is not known yet and S_gosub cannot be used.
        // The arguments are filled in below, and this time the distance is positive.
        const int g2 = p.Node(GOSUB);
        const int c1 = p.Arg(CLOSE, 1), o2 = p.Arg(OPEN, 2);
        const int g1 = S_gosub(p, 1, o1);
        const int c2 = p.Arg(CLOSE, 2), end = p.Node(END);
        ARG_SET(&p.units[g2], 2);
        ARG2L_SET(&p.units[g2], o2 - g2);
        p.Chain({o1, g2, c1, o2, g1, c2, end});
        m.Ready("((?2))((?1))", 0, SEEN_RECURSE, 3, false);
        std::string err;
        TARN_CROAK_TEXT(err, m.Exec("a"));
        // Each group calls the other and not itself, so the message differs from the case above:
        // here the limit on nesting without movement ends the match.
        EXPECT_NE(err.find("Pattern subroutine nesting without pos change exceeded limit in regex"),
                  std::string::npos)
            << err;
    }
}

TEST_F(RegExec, WholePatternRecursionAtTheSamePlaceIsInfinite)
{
    /* a?(?R): the second call of the whole pattern where the first one stands; the node after GOSTART is END,
       whose head word is no group number */
    Matcher m;
    RegProgram &p = m.p;
    // On b the optional a takes nothing, so GOSTART starts the pattern again at offset 0, where
    // the same thing happens once more.
    const int cu = p.Curly(CURLY, 0, 1), a = p.Exact("a"), gs = p.Node(GOSTART), end = p.Node(END);
    (void)a;
    p.Chain({cu, gs, end});
    // The value has to be planted before Ready, which works from the units as they are at that
    // moment. A matcher that read this word as a group number would miss the repeated call.
    p.units[end].flags = 0xDE;
    m.Ready("a?(?R)", 0, SEEN_RECURSE, 1, false);
    std::string err;
    TARN_CROAK_TEXT(err, m.Exec("b"));
    EXPECT_NE(err.find("Infinite recursion in regex"), std::string::npos) << err;
}

/* (?:a|a)*b: a general loop whose alternatives match the same text. */
static void S_exponential(Matcher &m)
{
    RegProgram &p = m.p;
    // Both alternatives match the same a, so n letters can be taken in 2^n ways. In a subject
    // without a b they would all have to fail before the match can.
    const int cx = p.Curly(CURLYX, 0, REG_INFTY), b1 = p.Node(BRANCH), a1 = p.Exact("a"), b2 = p.Node(BRANCH),
              a2 = p.Exact("a"), tail = p.Node(TAIL), wm = p.Node(WHILEM), nothing = p.Node(NOTHING),
              b = p.Exact("b"), end = p.Node(END);
    p.Chain({b1, b2, tail, wm});
    p.Link(a1, tail);
    p.Link(a2, tail);
    p.Chain({cx, nothing, b, end});
    m.Ready("(?:a|a)*b", 0, 0, 1);
}

TEST_F(RegExec, TheLoopCacheKeepsExponentialPatternsPolynomial)
{
    Matcher m;
    S_exponential(m);
    ASSERT_NE(m.p.units.size(), 0u);
    const auto t0 = std::chrono::steady_clock::now();
    // Without a b in the subject there is no early success to shorten the work.
    EXPECT_FALSE(m.Exec(std::string(60, 'a')));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The bound is loose on purpose of slow machines: polynomial work on 60 letters stays far
    // below it, and 2^60 attempts could not finish.
    EXPECT_LT(secs, 10.0) << "2^60 attempts without the cache";
    // The same program then has to match, so what the failed run remembered must not carry over
    // into this one.
    EXPECT_TRUE(m.Exec(std::string(60, 'a') + "b"));
    EXPECT_EQ(m.End(), 61);
}

TEST_F(RegExec, CommitStopsEveryLaterStart)
{
    /* ^ under /m, a, (*COMMIT), b: the failure after the commit ends the match; no later line start is tried */
    Matcher m;
    RegProgram &p = m.p;
    const int bol = p.Node(MBOL), a = p.Exact("a"), commit = p.Arg(COMMIT, 0, 1), b = p.Exact("b"),
              end = p.Node(END);
    p.Chain({bol, a, commit, b, end});
    m.Ready("^a(*COMMIT)b", RXf_PMf_MULTILINE, 0, 1, false);
    // With the study left out, this flag is set by hand. It limits the attempts to line starts,
    // which is the scan that the commit has to stop.
    RX_BODY(m.p.rx)->extflags |= RXf_ANCH_MBOL;
    // On the first line b meets c after the commit. The ab on the second line, at offset 3, would
    // match but is not tried.
    EXPECT_FALSE(m.Exec("ac\nab"));
    /* without the commit the second line matches */
    Matcher plain;
    RegProgram &q = plain.p;
    const int bol2 = q.Node(MBOL), a2 = q.Exact("a"), b2 = q.Exact("b"), end2 = q.Node(END);
    q.Chain({bol2, a2, b2, end2});
    plain.Ready("^ab", RXf_PMf_MULTILINE, 0, 1, false);
    RX_BODY(plain.p.rx)->extflags |= RXf_ANCH_MBOL;
    // This is the control run: the same subject and flags without the verb match at 3, so the
    // failure above is due to the commit.
    ASSERT_TRUE(plain.Exec("ac\nab"));
    EXPECT_EQ(plain.Start(), 3);
}

TEST_F(RegExec, CommitStopsTheScanOfStartPositions)
{
    /* a(*COMMIT)b|c against "acc": the first attempt commits */
    Matcher m;
    RegProgram &p = m.p;
    const int a = p.Exact("a"), commit = p.Arg(COMMIT, 0, 1), b = p.Exact("b"), end = p.Node(END);
    p.Chain({a, commit, b, end});
    m.Ready("a(*COMMIT)b", 0, 0, 1, false);
    // The attempt at 0 passes the commit and fails at the c. The ab at 2 would match, but the scan
    // has ended by then. This program has no anchor, so it takes another scan than the test above.
    EXPECT_FALSE(m.Exec("acab"));
}

TEST_F(RegExec, SkipMovesTheNextStart)
{
    /* a+(*SKIP)b: after the run of a fails, the next attempt starts after it */
    Matcher m;
    RegProgram &p = m.p;
    const int plus = p.Node(PLUS), a = p.Exact("a"), skip = p.Arg(SKIP, 0, 1), b = p.Exact("b"), end = p.Node(END);
    (void)a;
    p.Chain({plus, skip, b, end});
    m.Ready("a+(*SKIP)b", 0, 0, 1, false);
    // The run of a covers 0 to 2 and SKIP is passed at 3. After the failure the next start is 3,
    // skipping 1 and 2; the c fails there, and ab matches at 4.
    ASSERT_TRUE(m.Exec("aaacab"));
    EXPECT_EQ(m.Start(), 4);
}

TEST_F(RegExec, TheSubjectCopyHoldsTheWholeSubject)
{
    /* ^a+(*SKIP)b under /m: the first attempt cuts, the second line matches; the copy is the whole subject */
    Matcher m;
    RegProgram &p = m.p;
    const int bol = p.Node(MBOL), plus = p.Node(PLUS), a = p.Exact("a"), skip = p.Arg(SKIP, 0, 1),
              b = p.Exact("b"), end = p.Node(END);
    (void)a;
    p.Chain({bol, plus, skip, b, end});
    m.Ready("^a+(*SKIP)b", RXf_PMf_MULTILINE, 0, 1, false);
    RX_BODY(m.p.rx)->extflags |= RXf_ANCH_MBOL;
    // The flag asks for a copy of the subject to be kept with the regexp. The first line fails
    // through the cut at 2, so the match is found by a later attempt, from 4 to 6.
    ASSERT_TRUE(m.Exec("aac\nab", false, 0, EXECf_SAVE_SUBJECT));
    struct regexp *const r = RX_BODY(m.p.rx);
    EXPECT_EQ(m.Start(), 4);
    EXPECT_EQ(m.End(), 6);
    EXPECT_TRUE(r->extflags & RXf_COPY_DONE);
    // The copy begins at offset 0 and not at the start of the attempt that matched, because the
    // capture offsets count from the beginning of the subject.
    EXPECT_EQ(r->sublen, 6) << "the end of the subject minus its beginning";
    EXPECT_EQ(std::string(r->subbeg, (size_t)r->sublen), "aac\nab");
}

/* A folded literal alone, matched without the study's length bounds (the sharp s is one character). */
static void S_folded(Matcher &m, const char *s)
{
    const int e = m.p.Exact(s, EXACTF), end = m.p.Node(END);
    m.p.Chain({e, end});
    m.Ready(s, RXf_PMf_FOLD, 0, 1, false);
}

TEST_F(RegExec, SharpSInTheSubjectStandsForTheLeadingSs)
{
    // One sharp s, two bytes long, satisfies both letters of ss through the special fold that the
    // fixture stores. The x after it stands at 2, so ssx ends at 3 and the exclamation mark is
    // left over.
    const std::vector<MatchCase> cases = {
        {"the rest of the literal follows the sharp s", [](Matcher &m) { S_folded(m, "ssx"); }, "\xc3\x9fx!", true,
         0, 3, {}},
        {"a differing rest fails", [](Matcher &m) { S_folded(m, "ssx"); }, "\xc3\x9fy!", true, -1, -1, {}},
        {"the match ends after the sharp s, not at the subject's end",
         [](Matcher &m) {
             // Here the literal ends together with the sharp s, at offset 2. The y must be looked
             // for there, and the z shows that the match does not run on to the end.
             const int e = m.p.Exact("ss", EXACTF), y = m.p.Exact("y"), end = m.p.Node(END);
             m.p.Chain({e, y, end});
             m.Ready("ssy", RXf_PMf_FOLD, 0, 1, false);
         },
         "\xc3\x9fyz", true, 0, 3, {}},
    };
    S_run(cases);
}

TEST_F(RegExec, CorruptProgramsAndMissingArguments)
{
    Matcher m;
    S_literal(m, "a");
    // Clearing the magic number makes the program look damaged, and the check has to croak before
    // a node is run.
    RX_BODY(m.p.rx)->program->program[0].flags = 0;
    std::string err;
    TARN_CROAK_TEXT(err, m.Exec("a"));
    EXPECT_NE(err.find("corrupted regexp program"), std::string::npos) << err;
    // The number is restored so that the next croak can come only from the null argument.
    RX_BODY(m.p.rx)->program->program[0].flags = PROGRAM_MAGIC;
    char buf[2] = "a";
    TARN_CROAK_TEXT(err, Tarn_regexec_flags(m.p.rx, nullptr, buf + 1, buf, 0, nullptr, nullptr, 0));
    EXPECT_NE(err.find("NULL regexp parameter"), std::string::npos) << err;
}

TEST_F(RegExec, AFailedMatchKeepsTheCapturesOfTheCurrentOne)
{
    Matcher m;
    RegProgram &p = m.p; /* (a)b */
    const int o = p.Arg(OPEN, 1), a = p.Exact("a"), c = p.Arg(CLOSE, 1), b = p.Exact("b"), end = p.Node(END);
    p.Chain({o, a, c, b, end});
    m.Ready("(a)b", 0, 0, 2);
    ASSERT_TRUE(m.Exec("xab"));
    // Making this the current match operation marks the regexp as the one whose captures are
    // visible to the running code. A failed match on it must leave those captures as they were.
    PMOP pm = {};
    pm.op_pmregexp = m.p.rx;
    PMOP *const saved = TL_curpm;
    TL_curpm = &pm;
    EXPECT_FALSE(m.Exec("xaa"));
    // The pointer goes back before pm leaves its scope, or the global would point at a dead local.
    TL_curpm = saved;
    // These are the offsets of the first match on xab, untouched by the failed run on xaa.
    EXPECT_EQ(m.Start(), 1);
    EXPECT_EQ(m.End(), 3);
    EXPECT_EQ(m.Start(1), 1);
    EXPECT_EQ(m.End(1), 2);
}

TEST_F(RegExec, AGigabyteSubjectIsMatchedWithoutOverflow)
{
    /* a*b over 2^30 bytes of a with the b at the end */
    Matcher m;
    S_quantified(m, STAR, [](RegProgram &p) { return p.Exact("a"); }, "b");
    // 2^30 still fits a signed 32-bit offset, whose limit is 2^31 - 1, but doubling it would not.
    const size_t n = (size_t)1 << 30;
    // The scalar's buffer is filled in place, which avoids a second gigabyte for a temporary
    // string. The extra byte is for the terminator.
    SV *const sv = Tarn_newSV(n + 1);
    char *const buf = SvPVX(sv);
    memset(buf, 'a', n - 1);
    buf[n - 1] = 'b';
    buf[n] = '\0';
    // Writing to the buffer directly changes neither the length nor the type of the scalar, so
    // both are set by hand before the match.
    SvCUR_set(sv, n);
    SvPOK_on(sv);
    ASSERT_TRUE(Tarn_regexec_flags(m.p.rx, buf, buf + n, buf, 0, sv, nullptr, 0));
    EXPECT_EQ(m.Start(), 0);
    EXPECT_EQ(m.End(), (I32)n);
    SvREFCNT_dec(sv);
}

/* ---- Whole patterns through the compile entry. ---- */

/* One compiled pattern against one subject: the match and its groups (-1 -1: no match). */
struct CompiledCase {
    const char *pattern;
    U32 flags;
    std::string subject;
    bool utf8;
    I32 start, end;
    std::vector<std::pair<I32, I32>> groups;
};

static REGEXP *S_compile(const char *pattern, U32 flags, bool utf8 = false)
{
    // The length comes from strlen, so a pattern in these tables cannot contain a zero byte.
    SV *const pat = Tarn_sv_2mortal(Tarn_newSVpvn(pattern, strlen(pattern)));
    if (utf8)
        SvUTF8_on(pat);
    // The scope makes sure that whatever the compilation saves for later restoring is undone here.
    // The returned regexp outlives it and belongs to the caller, who must release it.
    ENTER;
    REGEXP *const rx = Tarn_matchkit_compile(pat, flags);
    LEAVE;
    return rx;
}

static bool S_exec_compiled(REGEXP *rx, const std::string &subject, bool utf8, U32 flags = 0)
{
    // The subject is a temporary that this function does not keep, so a caller that wants the text
    // of a capture later passes EXECf_SAVE_SUBJECT. Offsets alone can be read without it.
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn(subject.data(), subject.size()));
    if (utf8)
        SvUTF8_on(sv);
    char *const b = SvPVX(sv);
    return Tarn_regexec_flags(rx, b, b + subject.size(), b, 0, sv, nullptr, flags) != 0;
}

static void S_run_compiled(const std::vector<CompiledCase> &cases, bool pattern_utf8 = false)
{
    for (const CompiledCase &c : cases) {
        REGEXP *const rx = S_compile(c.pattern, c.flags, pattern_utf8);
        const bool matched = S_exec_compiled(rx, c.subject, c.utf8);
        const struct regexp *const r = RX_BODY(rx);
        if (c.start < 0) {
            EXPECT_FALSE(matched) << c.pattern << " on " << c.subject;
        } else if (!matched) {
            // The failure is recorded without leaving the function, so the regexp is still
            // released below and the remaining cases run.
            ADD_FAILURE() << c.pattern << " on " << c.subject << ": no match";
        } else {
            EXPECT_EQ(r->offs[0].start, c.start) << c.pattern << " on " << c.subject;
            EXPECT_EQ(r->offs[0].end, c.end) << c.pattern << " on " << c.subject;
            for (size_t g = 0; g < c.groups.size(); g++) {
                EXPECT_EQ(r->offs[g + 1].start, c.groups[g].first) << c.pattern << " group " << g + 1;
                EXPECT_EQ(r->offs[g + 1].end, c.groups[g].second) << c.pattern << " group " << g + 1;
            }
        }
        SvREFCNT_dec(rx);
    }
}

TEST_F(RegExec, CompiledPatterns)
{
    // The three names stand for the pattern modifiers of the same letters.
    const U32 m = RXf_PMf_MULTILINE, s = RXf_PMf_SINGLELINE, i = RXf_PMf_FOLD;
    // In (foo|foobar)x the first alternative fits but x then meets b, so the longer one is tried
    // and group 1 becomes 0 to 6. The recursive parenthesis pattern starts at offset 1 and enters
    // itself for the inner pair, so it ends at 8 behind the outer bracket. In xaabb the inner call
    // sets group 1 for itself, and the outer group still reports 1 to 5.
    const std::vector<CompiledCase> cases = {
        /* literals, classes, anchors */
        {"abc", 0, "xxabcx", false, 2, 5, {}},
        {"a[^b]c", 0, "abcadc", false, 3, 6, {}},
        {"[a-c]+d", 0, "xcabd", false, 1, 5, {}},
        {"^b", 0, "ab", false, -1, -1, {}},
        {"^b", m, "a\nb", false, 2, 3, {}},
        {"a$", 0, "a\nb", false, -1, -1, {}},
        {"a$", m, "a\nb", false, 0, 1, {}},
        {"a\\Z", 0, "ba\n", false, 1, 2, {}},
        {"a\\z", 0, "ba\n", false, -1, -1, {}},
        {"a.b", 0, "a\nb", false, -1, -1, {}},
        {"a.b", s, "a\nb", false, 0, 3, {}},
        {"\\bcat\\b", 0, "concat cat", false, 7, 10, {}},
        {"\\Bcat", 0, "cat concat", false, 7, 10, {}},
        {"\\d+", 0, "ab123c", false, 2, 5, {}},
        {"\\s\\S", 0, "ab c", false, 2, 4, {}},
        /* quantifiers */
        {"a*ab", 0, "xaaab", false, 1, 5, {}},
        {"a*?a", 0, "aaa", false, 0, 1, {}},
        {"a+?b", 0, "aaab", false, 0, 4, {}},
        {"a{2,3}", 0, "aaaaa", false, 0, 3, {}},
        {"a{2,3}?", 0, "aaaaa", false, 0, 2, {}},
        {"(?:ab){2}", 0, "abxabab", false, 3, 7, {}},
        {"a++a", 0, "aaa", false, -1, -1, {}},
        {"(?>a*)b", 0, "aab", false, 0, 3, {}},
        {"(a)+", 0, "aaa", false, 0, 3, {{2, 3}}},
        {"(ab)*c", 0, "ababc", false, 0, 5, {{2, 4}}},
        {"(a|b)*?c", 0, "abc", false, 0, 3, {{1, 2}}},
        {"(?:a|ab)(?:c|bcd)(d*)", 0, "abcd", false, 0, 4, {{4, 4}}},
        {"(a|ab)(c|bcd)(d*)", 0, "abcd", false, 0, 4, {{0, 1}, {1, 4}, {4, 4}}},
        /* alternation and groups */
        {"(a)x|c", 0, "ac", false, 1, 2, {{-1, -1}}},
        {"foo|bar|baz", 0, "xxbaz", false, 2, 5, {}},
        {"(foo|foobar)x", 0, "foobarx", false, 0, 7, {{0, 6}}},
        /* backreferences */
        {"(a+)b\\1", 0, "aabaa", false, 0, 5, {{0, 2}}},
        {"(\\w)\\1", 0, "abccd", false, 2, 4, {{2, 3}}},
        {"(a)(b)\\g{-1}", 0, "abb", false, 0, 3, {{0, 1}, {1, 2}}},
        {"(?<x>a)\\k<x>", 0, "baa", false, 1, 3, {{1, 2}}},
        {"(a)\\1", i, "aA", false, 0, 2, {{0, 1}}},
        /* lookaround */
        {"a(?=b)", 0, "acab", false, 2, 3, {}},
        {"a(?!b)", 0, "abac", false, 2, 3, {}},
        {"(?<=a)b", 0, "cbab", false, 3, 4, {}},
        {"(?<!a)b", 0, "abcb", false, 3, 4, {}},
        /* conditions, recursion, verbs */
        {"(a)?(?(1)b|c)", 0, "xc", false, 1, 2, {{-1, -1}}},
        {"(a)?(?(1)b|c)", 0, "ab", false, 0, 2, {{0, 1}}},
        {"\\((?:[^()]|(?R))*\\)", 0, "x(a(b)c)", false, 1, 8, {}},
        {"(a(?1)?b)", 0, "xaabb", false, 1, 5, {{1, 5}}},
        {"a(*COMMIT)b|ac", 0, "ac", false, -1, -1, {}},
        {"a+(*SKIP)b|a", 0, "aaac", false, -1, -1, {}},
        {"a+(*SKIP)b|a", 0, "aaacab", false, 4, 6, {}},
        {"a(*FAIL)|b", 0, "ab", false, 1, 2, {}},
        {"ab\\Kc", 0, "abc", false, 2, 3, {}},
    };
    // The verb cases cut alternatives as well as later starts. On ac the commit is passed before b
    // fails, so the second alternative ac is not tried. On aaac the SKIP moves the next start to
    // 3, behind the letters the lone a could have matched; with ab appended the match is 4 to 6.
    S_run_compiled(cases);
}

TEST_F(RegExec, CompiledCaseFoldsAndUtf8)
{
    const U32 i = RXf_PMf_FOLD;
    // The offsets are bytes: the word of three characters runs from 2 to 7, and the single sharp s
    // that matches ss from 0 to 2. The class range takes the two letters between a and z, four
    // bytes, from 1 to 5.
    const std::vector<CompiledCase> cases = {
        {"ABC", i, "xabc", false, 1, 4, {}},
        {"\\w+", 0, "  \xc3\xa9t\xc3\xa9 ", true, 2, 7, {}},
        {"\\b.", 0, " \xc3\xa9", true, 1, 3, {}},
        {"\xc3\xa9", i, "\xc3\x89", true, 0, 2, {}},
        {"ss", i, "\xc3\x9f", true, 0, 2, {}},
        {"[\xc3\xa0-\xc3\xa9]+", 0, "a\xc3\xa1\xc3\xa2z", true, 1, 5, {}},
    };
    // The patterns are flagged as UTF-8 too, so that their two-byte sequences are read as one
    // character and not as two Latin-1 ones.
    S_run_compiled(cases, true);
}

/* ---- Capture access. ---- */

TEST_F(RegExec, TheTextsAroundTheMatchAndTheirLengths)
{
    REGEXP *const rx = S_compile("b(x)?", 0);
    // The texts are read after the subject scalar has left the helper, so the regexp needs its own
    // copy.
    ASSERT_TRUE(S_exec_compiled(rx, "abc", false, EXECf_SAVE_SUBJECT));
    const struct reg_engine *const e = RX_BODY(rx)->engine_table;
    SV *const sv = Tarn_sv_2mortal(Tarn_newSV(0));
    // Negative numbers ask for the surroundings of the match: -2 is the text before it, -1 the
    // text after it, and 0 the match itself. On abc with b matched these are a, c and b.
    const struct {
        I32 paren;
        const char *text;
    } texts[] = {{-2, "a"}, {-1, "c"}, {0, "b"}};
    for (const auto &t : texts) {
        e->numbered_buff_fetch(rx, t.paren, sv);
        ASSERT_TRUE(SvOK(sv)) << t.paren;
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), t.text) << t.paren;
        EXPECT_EQ(e->numbered_buff_length(rx, sv, t.paren), 1) << t.paren;
    }
    for (I32 paren : {1, 2}) {
        // The scalar still holds b from the loop above, so the fetch has to clear it actively.
        // Group 1 took no part in the match, and group 2 does not exist.
        e->numbered_buff_fetch(rx, paren, sv);
        EXPECT_FALSE(SvOK(sv)) << "an unset group and one above the count are undef";
    }
    std::string err;
    TARN_CROAK_TEXT(err, e->numbered_buff_store(rx, 1, sv));
    EXPECT_NE(err.find("Modification of a read-only value attempted"), std::string::npos) << err;
    SV *const pkg = e->qr_package(rx);
    EXPECT_STREQ(SvPV_nolen(pkg), "Regexp");
    // The package name comes back as a new scalar that the caller owns.
    SvREFCNT_dec(pkg);
    SvREFCNT_dec(rx);
}

TEST_F(RegExec, TheLengthOfAUtf8CaptureIsInCharacters)
{
    REGEXP *const rx = S_compile("(.)", 0);
    ASSERT_TRUE(S_exec_compiled(rx, "\xc3\xa9x", true, EXECf_SAVE_SUBJECT));
    const struct regexp *const r = RX_BODY(rx);
    // The offsets count the two bytes of the letter, while the length callback below must answer 1
    // character.
    EXPECT_EQ(r->offs[1].end - r->offs[1].start, 2);
    SV *const sv = Tarn_sv_2mortal(Tarn_newSV(0));
    EXPECT_EQ(r->engine_table->numbered_buff_length(rx, sv, 1), 1);
    r->engine_table->numbered_buff_fetch(rx, 1, sv);
    // The fetched scalar needs the flag as well, or its two bytes would be read as two characters.
    EXPECT_TRUE(SvUTF8(sv));
    SvREFCNT_dec(rx);
}

TEST_F(RegExec, NamedCapturesOfOneAndOfAllGroups)
{
    // The name a belongs to groups 1 and 2 and b to group 3. On y only group 2 takes part, so
    // asking for the first group of the name without looking at the match would give the wrong
    // one.
    REGEXP *const rx = S_compile("(?<a>x)|(?<a>y)|(?<b>z)", 0);
    ASSERT_TRUE(S_exec_compiled(rx, "y", false, EXECf_SAVE_SUBJECT));
    const struct reg_engine *const e = RX_BODY(rx)->engine_table;
    SV *const key = Tarn_sv_2mortal(Tarn_newSVpvn("a", 1));
    SV *const one = e->named_buff(rx, key, nullptr, RXapif_FETCH | RXapif_ONE);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(SvPV_nolen(one), "y") << "the first matched group of the name";
    SvREFCNT_dec(one);
    SV *const all = e->named_buff(rx, key, nullptr, RXapif_FETCH | RXapif_ALL);
    ASSERT_TRUE(all && SvROK(all));
    AV *const av = (AV *)SvRV(all);
    // Tarn_av_len gives the last index, so 1 means two elements, one per group of the name and in
    // group order: undef for group 1 and y for group 2.
    ASSERT_EQ(Tarn_av_len(av), 1);
    EXPECT_FALSE(SvOK(AvARRAY(av)[0]));
    EXPECT_STREQ(SvPV_nolen(AvARRAY(av)[1]), "y");
    SvREFCNT_dec(all);
    // The answers are the shared yes and no scalars, compared by address and not released.
    EXPECT_EQ(e->named_buff(rx, key, nullptr, RXapif_EXISTS | RXapif_ONE), &TL_sv_yes);
    SV *const bkey = Tarn_sv_2mortal(Tarn_newSVpvn("b", 1));
    EXPECT_EQ(e->named_buff(rx, bkey, nullptr, RXapif_EXISTS | RXapif_ONE), &TL_sv_no);
    // With RXapif_ALL it is enough that the pattern has the name; with RXapif_ONE one of its
    // groups must have matched, as the line above shows for b.
    EXPECT_EQ(e->named_buff(rx, bkey, nullptr, RXapif_EXISTS | RXapif_ALL), &TL_sv_yes);
    /* iterating %+ passes over b, which did not match; %- visits both */
    std::vector<std::string> plus, minus;
    // The first call starts the iteration and later ones pass the previous key, until null ends
    // it. The key is made mortal and not freed at once, because the next call still receives it.
    for (SV *k = e->named_buff_iter(rx, nullptr, RXapif_FIRSTKEY | RXapif_ONE); k;
         k = e->named_buff_iter(rx, k, RXapif_NEXTKEY | RXapif_ONE)) {
        plus.push_back(SvPV_nolen(k));
        Tarn_sv_2mortal(k);
    }
    for (SV *k = e->named_buff_iter(rx, nullptr, RXapif_FIRSTKEY | RXapif_ALL); k;
         k = e->named_buff_iter(rx, k, RXapif_NEXTKEY | RXapif_ALL)) {
        minus.push_back(SvPV_nolen(k));
        Tarn_sv_2mortal(k);
    }
    EXPECT_EQ(plus, std::vector<std::string>{"a"});
    // The number of names is checked and not their order, which the iteration does not promise.
    EXPECT_EQ(minus.size(), 2u);
    SV *const count = e->named_buff(rx, nullptr, nullptr, RXapif_SCALAR | RXapif_ONE);
    // With RXapif_ONE the count covers names with a matched group, here a alone. The count of
    // names below ignores the match and gives 2, although there are three groups.
    EXPECT_EQ(SvIV(count), 1);
    SvREFCNT_dec(count);
    SV *const names = e->named_buff(rx, nullptr, nullptr, RXapif_REGNAMES_COUNT);
    EXPECT_EQ(SvIV(names), 2);
    SvREFCNT_dec(names);
    std::string err;
    TARN_CROAK_TEXT(err, e->named_buff(rx, key, nullptr, RXapif_STORE));
    EXPECT_NE(err.find("Modification of a read-only value attempted"), std::string::npos) << err;
    SvREFCNT_dec(rx);
}
