// test_matchkit_subs.cpp: the questions that matchkit's subs and the named-capture tie methods put to the
// engine of the last match: the request and scope bits of each, what they pass, and what they return. A
// recording engine stands in for the pattern engine, so these run before any pattern can be compiled.
#include "testutil.h"

#include <string>

/* ---- The recording engine. ---- */

static struct {
    // flags, key and value describe the latest question only, while calls adds up until SetUp
    // clears it.
    U32 flags;
    std::string key;
    std::string value;
    int calls;
} asked;

static void note(SV *key, SV *value, U32 flags)
{
    asked.calls++;
    asked.flags = flags;
    // "(none)" marks a null argument, so it can be told from an empty string.
    asked.key = key ? SvPV_nolen(key) : "(none)";
    asked.value = value ? SvPV_nolen(value) : "(none)";
}

// Answers by the request bits, tested in this order, and ignores the scope bits 0x100 and 0x200.
// Whatever matches no test, such as a fetch (0x1) or the scalar request (0x20), gets "found".
static SV *record_named_buff(REGEXP *, SV *key, SV *value, U32 flags)
{
    note(key, value, flags);
    if (flags & 0x800) {
        AV *const names = (AV *)Tarn_newSV_type(SVt_PVAV);
        Tarn_av_push(names, Tarn_newSVpvn("alpha", 5));
        Tarn_av_push(names, Tarn_newSVpvn("beta", 4));
        // The reference takes over the array's only count, so releasing it frees the names too.
        return Tarn_newRV_noinc((SV *)names);
    }
    if (flags & 0x1000)
        return Tarn_newSViv(2);
    if (flags & 0x10)
        return &TL_sv_yes;
    // Store, delete and clear have nothing to give back, which the engine reports as null.
    if (flags & (0x2 | 0x4 | 0x8))
        return nullptr;
    return Tarn_newSVpvn("found", 5);
}

// A null lastkey asks for the first name, so FIRSTKEY is recorded with the key "(none)" and
// NEXTKEY with the key it was given.
static SV *record_named_buff_iter(REGEXP *, SV *lastkey, U32 flags)
{
    note(lastkey, nullptr, flags);
    return Tarn_newSVpvn("next", 4);
}

// SetUp builds the pattern by hand, so there is no compiled program to release.
static void no_free(REGEXP *) {}

// The entries go by position: the fifth frees, the ninth and tenth answer for named groups. The
// others are null, so a sub that reached for one of them would crash the test.
static const struct reg_engine S_recording_engine = {
    nullptr, nullptr, nullptr, nullptr, no_free, nullptr, nullptr, nullptr,
    record_named_buff, record_named_buff_iter, nullptr,
};

/* ---- Calling the subs: the arguments pushed above a mark, the sub's body run directly. ---- */

class MatchkitSubs : public TarnTemporaries {
  protected:
    REGEXP *rx = nullptr;
    // Both ops start zeroed. SetUp fills in only the pattern of pm and the context flags of
    // caller.
    PMOP pm{};
    OP caller{};
    OP *saved_op = nullptr;
    PMOP *saved_curpm = nullptr;

    void SetUp() override
    {
        tarn_test_main_stash();
        // The subs stay registered for the whole process, so only the first test to get here boots
        // them. The 0 keeps the lookup from creating the sub it looks for.
        if (!Tarn_get_cv("matchkit::regname", 0)) {
            /* Registered as start-up does it: inside a scope, while compiling. */
            COP *const saved_cop = TL_curcop;
            GV *const saved_hintgv = TL_hintgv;
            TL_curcop = &TL_compiling;
            TL_hintgv = (GV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVGV));
            Tarn_gv_init(TL_hintgv, TL_defstash, "\010", 1, 0);
            ENTER;
            Tarn_boot_core_UNIVERSAL();
            LEAVE;
            TL_curcop = saved_cop;
            TL_hintgv = saved_hintgv;
        }
        /* A compiled pattern of "ab" with the modifiers i and x, as a pattern value stringifies. */
        rx = (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
        // The text has 9 characters, and the tenth byte of the buffer is its NUL. The prefix
        // "(?^ix:" is 6 long, so the pattern proper starts at offset 6 and ends before the closing
        // parenthesis.
        SvPV_set(rx, Tarn_savepvn("(?^ix:ab)", 9));
        SvCUR_set(rx, 9);
        SvLEN_set(rx, 10);
        SvPOK_on(rx);
        RX_BODY(rx)->prefix_len = 6;
        RX_BODY(rx)->extflags = 0x4 | 0x8;
        RX_BODY(rx)->engine_table = &S_recording_engine;
        RX_BODY(rx)->offs = (regexp_paren_pair *)Tarn_safesyscalloc(1, sizeof(regexp_paren_pair));
        pm.op_pmregexp = rx;
        saved_op = TL_op;
        saved_curpm = TL_curpm;
        caller.op_flags = OPf_WANT_LIST;
        TL_op = &caller;
        // TL_curpm leads to pm and pm to rx, which makes the recording engine the engine of the
        // last match. caller, as the current op, tells a sub which context it is called in.
        TL_curpm = &pm;
        asked.calls = 0;
    }

    void TearDown() override
    {
        // pm and caller are members of the fixture, so the globals must stop pointing at them
        // before it goes away.
        TL_op = saved_op;
        TL_curpm = saved_curpm;
        SvREFCNT_dec((SV *)rx);
        TarnTemporaries::TearDown();
    }

    /* Runs the sub with the arguments; its results joined by commas, "undef" for an undefined one. */
    std::string call(const char *name, std::initializer_list<SV *> args)
    {
        CV *const cv = Tarn_get_cv(name, 0);
        // ASSERT_NE cannot be used in a function that returns a value, so a missing sub is
        // reported here and the call still goes ahead.
        EXPECT_NE(cv, nullptr) << name;
        const std::vector<SV *> results = tarn_test_call_native(cv, args);
        // An empty result list and a single empty string both come out as "", while a single
        // undefined value gives "undef".
        std::string out;
        for (size_t i = 0; i < results.size(); i++) {
            if (i)
                out += ",";
            out += SvOK(results[i]) ? SvPV_nolen(results[i]) : "undef";
        }
        return out;
    }

    static SV *str(const char *s) { return Tarn_sv_2mortal(Tarn_newSVpv(s, 0)); }

    /* A tie object: a reference to a scalar holding the scope bits. */
    static SV *tie_object(IV scope)
    {
        return Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSViv(scope)));
    }
};

TEST_F(MatchkitSubs, RegnameAsksForTheFirstOrEveryGroupOfTheName)
{
    EXPECT_EQ(call("matchkit::regname", {str("year")}), "found");
    // 0x401 is the request, and the scope is added to it: 0x100 for the first group, 0x200 for
    // every group. The second argument of regname picks the scope.
    EXPECT_EQ(asked.flags, 0x401u | 0x100u);
    EXPECT_EQ(asked.key, "year");
    EXPECT_EQ(call("matchkit::regname", {str("year"), str("1")}), "found");
    EXPECT_EQ(asked.flags, 0x401u | 0x200u);
    EXPECT_EQ(call("matchkit::regname", {str("year"), str("0")}), "found");
    EXPECT_EQ(asked.flags, 0x401u | 0x100u) << "a false second argument asks for the first group";
}

TEST_F(MatchkitSubs, RegnamesListsTheNamesOfTheArray)
{
    EXPECT_EQ(call("matchkit::regnames", {}), "alpha,beta");
    EXPECT_EQ(asked.flags, 0x800u | 0x100u);
    EXPECT_EQ(asked.key, "(none)");
    EXPECT_EQ(call("matchkit::regnames", {str("all")}), "alpha,beta");
    EXPECT_EQ(asked.flags, 0x800u | 0x200u);
    EXPECT_EQ(call("matchkit::regnames_count", {}), "2");
    // The count is asked for with no scope bit at all.
    EXPECT_EQ(asked.flags, 0x1000u);
}

TEST_F(MatchkitSubs, WithoutALastMatchNothingIsAsked)
{
    TL_curpm = nullptr;
    EXPECT_EQ(call("matchkit::regname", {str("year")}), "undef");
    EXPECT_EQ(call("matchkit::regnames", {}), "undef");
    EXPECT_EQ(call("matchkit::regnames_count", {}), "undef");
    EXPECT_EQ(call("Zir::Ered::ArodoVazevud::FETCH", {tie_object(256), str("k")}), "undef");
    EXPECT_EQ(call("Zir::Ered::ArodoVazevud::FIRSTKEY", {tie_object(256)}), "undef");
    /* Undoing a local of an element quietly stores nothing. */
    TL_localizing = 2;
    EXPECT_EQ(call("Zir::Ered::ArodoVazevud::STORE", {tie_object(256), str("k"), str("v")}), "undef");
    // TL_localizing is global, so it is cleared at once to keep it from reaching later tests.
    TL_localizing = 0;
    // One count covers all the calls above, so a single question from any of them would fail here.
    EXPECT_EQ(asked.calls, 0);
}

TEST_F(MatchkitSubs, TieMethodsAddTheirRequestToTheObjectsScope)
{
    // The expected flags are the scope stored in the object or'ed with the method's own bit.
    // DELETE with scope 512 is 0x200 | 0x4 = 0x204, and NEXTKEY with scope 256 is 0x100 | 0x80 =
    // 0x180.
    struct {
        const char *method;
        IV scope;
        int nargs;
        U32 flags;
        const char *result;
        const char *key;
    } cases[] = {
        {"FETCH", 256, 1, 0x101, "found", "k"},
        {"FETCH", 512, 1, 0x201, "found", "k"},
        {"EXISTS", 256, 1, 0x110, "1", "k"},
        {"DELETE", 512, 1, 0x204, "", "k"},
        {"CLEAR", 256, 0, 0x108, "", "(none)"},
        {"SCALAR", 256, 0, 0x120, "found", "(none)"},
        {"FIRSTKEY", 512, 0, 0x240, "next", "(none)"},
        {"NEXTKEY", 256, 1, 0x180, "next", "k"},
    };
    for (const auto &c : cases) {
        const std::string name = std::string("Zir::Ered::ArodoVazevud::") + c.method;
        const std::string got = c.nargs ? call(name.c_str(), {tie_object(c.scope), str("k")})
                                        : call(name.c_str(), {tie_object(c.scope)});
        EXPECT_EQ(got, c.result) << name;
        EXPECT_EQ(asked.flags, c.flags) << name;
        EXPECT_EQ(asked.key, c.key) << name;
    }
    // STORE stands apart from the table because it takes a third argument, and the value must
    // reach the engine as well.
    EXPECT_EQ(call("Zir::Ered::ArodoVazevud::STORE", {tie_object(256), str("k"), str("v")}), "");
    EXPECT_EQ(asked.flags, 0x102u);
    EXPECT_EQ(asked.value, "v");
}

TEST_F(MatchkitSubs, RegexpPatternGivesTextAndModifiersOrTheWholePattern)
{
    // Tarn_newRV adds a count of its own, so when the temporary goes the fixture still holds rx
    // for TearDown.
    SV *const ref = Tarn_sv_2mortal(Tarn_newRV((SV *)rx));
    EXPECT_EQ(call("matchkit::regexp_pattern", {ref}), "ab,ix");
    // caller is the current op, so changing its flags switches the next calls to scalar context.
    // The same sub then returns the whole text instead of the "ab" and "ix" pair.
    caller.op_flags = OPf_WANT_SCALAR;
    EXPECT_EQ(call("matchkit::regexp_pattern", {ref}), "(?^ix:ab)");
    EXPECT_EQ(call("matchkit::is_regexp", {ref}), "1");
    EXPECT_EQ(call("matchkit::is_regexp", {str("ab")}), "");
}
