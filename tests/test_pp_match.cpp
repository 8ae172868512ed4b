// test_pp_match.cpp: the match and qr ops over an engine of literal text, which finds its pattern's text in
// the subject and, when the pattern has a group, captures the whole match as group 1 as well.
#include <string>
#include <vector>

#include "pp_testutil.h"

// Counts entries into literal_exec. SetUp sets it to zero for each test, so a match that fails
// with the count unchanged was refused by the op before it asked the engine.
static int literal_execs;

// Tries each position from stringarg on and stops at the first that holds the literal and ends at
// least minend bytes past stringarg. A literal longer than the rest of the subject gives no pass
// through the loop, hence a failure.
static I32 literal_exec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer,
                        void *data, U32 flags)
{
    TARN_UNUSED(screamer);
    TARN_UNUSED(data);
    TARN_UNUSED(flags);
    literal_execs++;
    struct regexp *const r = RX_BODY(rx);
    const char *const lit = RX_PRECOMP(rx);
    const STRLEN n = RX_PRELEN(rx);
    for (char *s = stringarg; s + n <= strend; s++) {
        if (memcmp(s, lit, n) != 0 || s + n < stringarg + minend)
            continue;
        // Offsets count from strbeg, not from where the search began, so that a repeated match
        // yields positions in the whole subject: the second "bc" of "abcabc" is 4 to 6 even when
        // the search starts at 3.
        r->offs[0].start = (I32)(s - strbeg);
        r->offs[0].end = (I32)(s + n - strbeg);
        // The second offset pair exists only when pattern() was given a group, so it must not be
        // written otherwise.
        if (r->group_count)
            r->offs[1] = r->offs[0];
        r->lastparen = r->lastcloseparen = r->group_count;
        return 1;
    }
    return 0;
}

static void literal_free(REGEXP *rx) { TARN_UNUSED(rx); }

// Names the class that qr blesses its copy into; TearDown deletes the matching "Literal::" stash.
static SV *literal_qr_package(REGEXP *rx)
{
    TARN_UNUSED(rx);
    return Tarn_newSVpvn("Literal", 7);
}

// The entries are positional and must follow the field order of reg_engine. Just exec, free and
// the qr package are filled in; a test that reaches another callback needs it added here.
static const reg_engine literal_engine = {
    nullptr, literal_exec, nullptr, nullptr, literal_free, nullptr, nullptr, nullptr, nullptr, nullptr,
    literal_qr_package,
};

// A test calls pattern() to build the op and then match() to run it, as often as it likes. The op
// function is called directly, not through the op loop, so match() sets the stack and TL_op
// itself.
struct Match : PPChain {
    PMOP pm = {};
    OP after = {};
    SV *target = nullptr;
    std::vector<std::string> out;
    PMOP *saved_curpm = nullptr;

    void SetUp() override
    {
        PPChain::SetUp();
        tarn_test_main_stash();
        saved_curpm = TL_curpm;
        literal_execs = 0;
    }
    void TearDown() override
    {
        if (pm.op_pmregexp)
            SvREFCNT_dec(pm.op_pmregexp);
        // A successful match leaves TL_curpm pointing at pm, which dies with the fixture, so the
        // old pointer must come back.
        TL_curpm = saved_curpm;
        PPChain::TearDown();
        /* the class the qr test blessed into */
        (void)hv_delete(TL_defstash, "Literal::", 9, G_DISCARD);
    }
    /* The pattern op of the literal text with the pattern flags and groups (0 or 1). */
    void pattern(const char *lit, U32 pmflags, U32 groups = 0)
    {
        // The op holds the one reference to its regexp; it has to be dropped before pm is
        // overwritten below.
        if (pm.op_pmregexp)
            SvREFCNT_dec(pm.op_pmregexp);
        REGEXP *const rx = (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
        // The regexp's string is the wrapped form, and prefix_len tells how much precedes the
        // literal: "ab" is stored as "(ab)", and the engine reads back "ab" with length 2. These
        // parentheses are not a group; group_count alone decides that.
        const std::string wrapped = std::string("(") + lit + ")";
        char *buf;
        // The scalar takes over this buffer through the pointer and length set below, so it comes
        // from the interpreter's allocator and is not freed here.
        Newx(buf, wrapped.size() + 1, char);
        memcpy(buf, wrapped.c_str(), wrapped.size() + 1);
        SvPV_set(rx, buf);
        SvCUR_set(rx, wrapped.size());
        SvLEN_set(rx, wrapped.size() + 1);
        SvPOK_on(rx);
        struct regexp *const r = RX_BODY(rx);
        r->prefix_len = 1;
        r->engine_table = &literal_engine;
        r->group_count = groups;
        r->minlen = (I32)strlen(lit);
        // One pair for the whole match and one for each group.
        Newxz(r->offs, groups + 1, regexp_paren_pair);
        // Starting from an empty op also drops PMf_USED, so a once-only pattern can match again
        // after a new pattern() call. The pos of a target is kept on the scalar and survives.
        pm = PMOP{};
        pm.op_type = OP_MATCH;
        pm.op_pmregexp = rx;
        pm.op_pmflags = pmflags;
        pm.op_next = &after;
        pm.op_flags = OPf_STACKED;
    }
    /* Runs the match on the target in the context; keeps the results' strings (undef as "<undef>") and
       returns their number. */
    size_t match(SV *sv, U8 want)
    {
        TL_stack_sp = TL_stack_base;
        SV **sp = TL_stack_sp;
        XPUSHs(sv);
        TL_stack_sp = sp;
        // Replaces the flags of the previous run, so one pattern can be matched in different
        // contexts.
        pm.op_flags = (U8)(OPf_STACKED | want);
        TL_op = (OP *)&pm;
        EXPECT_EQ(Tarn_pp_match(), &after);
        out.clear();
        for (SV **p = TL_stack_base + 1; p <= TL_stack_sp; p++)
            out.push_back(SvOK(*p) ? std::string(SvPV_nolen(*p)) : "<undef>");
        const size_t n = (size_t)(TL_stack_sp - TL_stack_base);
        TL_stack_sp = TL_stack_base;
        return n;
    }
    // Returns -2 when the scalar has no pos magic at all, which differs from the -1 that a reset
    // leaves in it. Types below SVt_PVMG cannot carry magic and are not searched.
    static I32 pos(SV *sv)
    {
        MAGIC *const mg = SvTYPE(sv) >= SVt_PVMG ? Tarn_mg_find(sv, TARN_MAGIC_regex_global) : nullptr;
        return mg ? mg->mg_len : -2;
    }
};

TEST_F(Match, ScalarAndListResults)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpv("hello world", 0));
    struct {
        const char *what, *lit;
        U32 groups;
        U8 want;
        std::vector<std::string> results;
    } cases[] = {
        {"a scalar match is true", "o w", 0, OPf_WANT_SCALAR, {"1"}},
        {"a scalar failure is false", "xyz", 0, OPf_WANT_SCALAR, {""}},
        {"a list match without groups gives 1", "o w", 0, OPf_WANT_LIST, {"1"}},
        {"a list match gives its groups", "o w", 1, OPf_WANT_LIST, {"o w"}},
        {"a list failure is empty", "xyz", 1, OPf_WANT_LIST, {}},
    };
    for (auto &c : cases) {
        pattern(c.lit, 0, c.groups);
        // Cleared for each case, so that a pointer left by an earlier success cannot pass for this
        // one's.
        TL_curpm = nullptr;
        match(sv, c.want);
        EXPECT_EQ(out, c.results) << c.what;
        // An empty list or an empty first string stands for failure, which must leave TL_curpm
        // alone. A new case that succeeds with an empty string would break this test of the
        // result.
        EXPECT_EQ(TL_curpm, c.results.empty() || c.results[0].empty() ? nullptr : &pm) << c.what;
    }
}

TEST_F(Match, GlobalInListContextGivesEveryMatch)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpv("abcabcab", 0));
    pattern("ab", PMf_GLOBAL);
    // The matches start at 0, 3 and 6. Without a group each one contributes its whole text.
    EXPECT_EQ(match(sv, OPf_WANT_LIST), 3u);
    EXPECT_EQ(out, (std::vector<std::string>{"ab", "ab", "ab"}));
    pattern("ca", PMf_GLOBAL, 1);
    // Two matches, at 2 and 5, give two results and not four: with a group, only the group's text
    // is returned, not the whole match as well.
    EXPECT_EQ(match(sv, OPf_WANT_LIST), 2u);
    EXPECT_EQ(out, (std::vector<std::string>{"ca", "ca"}));
}

TEST_F(Match, GlobalInScalarContextMovesPos)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpv("abcabc", 0));
    pattern("bc", PMf_GLOBAL);
    // "bc" lies at 1 to 3 and 4 to 6, and pos is the end of the last match. The third run starts
    // at 6 and finds nothing.
    const I32 want[] = {3, 6};
    for (I32 p : want) {
        match(sv, OPf_WANT_SCALAR);
        EXPECT_EQ(out, std::vector<std::string>{"1"});
        EXPECT_EQ(pos(sv), p);
    }
    match(sv, OPf_WANT_SCALAR);
    EXPECT_EQ(out, std::vector<std::string>{""});
    EXPECT_EQ(pos(sv), -1) << "a failure resets pos";

    /* with /c a failure keeps pos */
    pattern("bc", PMf_GLOBAL | PMf_CONTINUE);
    match(sv, OPf_WANT_SCALAR);
    match(sv, OPf_WANT_SCALAR);
    match(sv, OPf_WANT_SCALAR);
    EXPECT_EQ(out, std::vector<std::string>{""});
    EXPECT_EQ(pos(sv), 6);
}

TEST_F(Match, ShortTargetsAndOnceOnlyPatternsFailWithoutTheEngine)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpv("ab", 0));
    pattern("abc", 0);
    EXPECT_EQ(match(sv, OPf_WANT_LIST), 0u);
    EXPECT_EQ(literal_execs, 0) << "shorter than the pattern's minimum length";

    pattern("a", PMf_ONCE);
    match(sv, OPf_WANT_SCALAR);
    EXPECT_EQ(out, std::vector<std::string>{"1"});
    EXPECT_TRUE(pm.op_pmflags & PMf_USED);
    match(sv, OPf_WANT_SCALAR);
    EXPECT_EQ(out, std::vector<std::string>{""}) << "a once-only pattern matches once";
    // The short target never got to the engine and the second once-only run was stopped by
    // PMf_USED, so the single call is the first match of "a".
    EXPECT_EQ(literal_execs, 1);
}

TEST_F(Match, QrMakesABlessedCopy)
{
    pattern("ab", 0);
    TL_stack_sp = TL_stack_base;
    pm.op_type = OP_QR;
    TL_op = (OP *)&pm;
    EXPECT_EQ(Tarn_pp_qr(), &after);
    ASSERT_EQ(TL_stack_sp, TL_stack_base + 1);
    SV *const rv = *TL_stack_sp;
    TL_stack_sp = TL_stack_base;
    ASSERT_TRUE(SvROK(rv));
    SV *const copy = SvRV(rv);
    EXPECT_EQ(SvTYPE(copy), SVt_REGEXP);
    // The copy refers back to the regexp held by the op.
    EXPECT_EQ(RX_BODY(copy)->parent, pm.op_pmregexp);
    ASSERT_TRUE(SvOBJECT(copy));
    EXPECT_STREQ(HvNAME(SvSTASH(copy)), "Literal");
}

TEST_F(Match, PushreGivesItsOwnOp)
{
    pattern("ab", 0);
    TL_stack_sp = TL_stack_base;
    TL_op = (OP *)&pm;
    EXPECT_EQ(Tarn_pp_pushre(), &after);
    ASSERT_EQ(TL_stack_sp, TL_stack_base + 1);
    // The stack slot holds the op's own address, not a scalar, so match(), which reads its results
    // as strings, cannot be used here.
    EXPECT_EQ((OP *)*TL_stack_sp, (OP *)&pm);
    TL_stack_sp = TL_stack_base;
}
