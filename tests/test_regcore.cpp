// test_regcore.cpp: the pattern engine's node tables, the node walk, the quantifier brace, and the choice of
// the engine that compiles a pattern.
#include <string.h>

#include <string>

#include "regengine.h"
#include "testutil.h"

/* Whether type is in a zero-terminated list. */
static bool S_listed(const U8 *list, U8 type)
{
    // The zero ends the list, so a type numbered 0 could not be found in it.
    for (; *list; list++)
        if (*list == type)
            return true;
    return false;
}

TEST(RegNodes, TheTablesDescribeEachType)
{
    struct Row {
        U8 type;
        const char *name;
        // The three numbers are the expected entries of TL_regkind, regarglen and reg_off_by_arg,
        // in that order.
        U8 kind, args, offarg;
        bool simple, varies;
    };
    static const Row rows[] = {
        {END, "END", END, 0, 0, false, false},          {SBOL, "SBOL", BOL, 0, 0, false, false},
        {ANYOF, "ANYOF", ANYOF, 0, 0, true, false},       {DIGITL, "DIGITL", DIGIT, 0, 0, false, false},
        {EXACTFL, "EXACTFL", EXACT, 0, 0, false, false},  {CURLYX, "CURLYX", CURLY, 1, 0, false, true},
        {IFMATCH, "IFMATCH", BRANCHJ, 1, 2, false, false}, {SUSPEND, "SUSPEND", BRANCHJ, 1, 1, false, true},
        {TRIEC, "TRIEC", TRIE, 9, 0, false, false},       {GOSUB, "GOSUB", GOSUB, 2, 0, false, false},
        {NREFFL, "NREFFL", REF, 1, 0, false, true},       {OPFAIL, "OPFAIL", ENDLIKE, 0, 0, false, false},
        {NHORIZWS, "NHORIZWS", NHORIZWS, 0, 0, true, false}, {FOLDCHAR, "FOLDCHAR", FOLDCHAR, 1, 0, false, false},
        {PSEUDO, "PSEUDO", PSEUDO, 0, 0, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(TL_reg_name[r.type], r.name);
        EXPECT_EQ(TL_regkind[r.type], r.kind);
        EXPECT_EQ(regarglen[r.type], r.args);
        EXPECT_EQ(reg_off_by_arg[r.type], r.offarg);
        EXPECT_EQ(S_listed(TL_simple, r.type), r.simple);
        EXPECT_EQ(S_listed(TL_varies, r.type), r.varies);
    }
    // The tables are indexed by these numbers, so a type inserted in the middle shifts the entries
    // after it. The fixed values make such a shift visible.
    EXPECT_EQ(FOLDCHAR, 88);
    EXPECT_EQ(REGNODE_MAX, 90);
    // The matcher's own states continue the numbering right after the last node type, 90 + 1 = 91,
    // and share the name and kind tables with the nodes.
    EXPECT_EQ(TRIE_next, 91);
    EXPECT_EQ(REGMATCH_STATE_MAX, 130);
    EXPECT_STREQ(TL_reg_name[KEEPS_next_fail], "KEEPS_next_fail");
    EXPECT_EQ(TL_regkind[CURLYM_B], CURLYM);
    EXPECT_STREQ(TL_reg_extflags_name[31], "NULL");
    EXPECT_STREQ(TL_reg_extflags_name[20], "MATCH_UTF8");
}

TEST(RegNodes, TheWalkFollowsEitherFormOfTheNextOffset)
{
    regnode prog[8] = {};
    // The walk goes from 0 by next_offset 3 to unit 3, and from there by the argument 4 to unit 7.
    // The next_offset of 1 in the BRANCHJ is a decoy: following it would end at unit 4. The zeroed
    // offset of the END gives a null result.
    prog[0].type = BRANCH;
    prog[0].next_offset = 3;
    prog[3].type = BRANCHJ; /* its distance is the argument, however large */
    prog[3].next_offset = 1;
    ARG_SET(&prog[3], 4);
    prog[7].type = END;
    EXPECT_EQ(Tarn_regnext(&prog[0]), &prog[3]);
    EXPECT_EQ(Tarn_regnext(&prog[3]), &prog[7]);
    EXPECT_EQ(Tarn_regnext(&prog[7]), nullptr);
    EXPECT_EQ(Tarn_regnext(nullptr), nullptr);
}

TEST(RegNodes, AQuantifierBraceNeedsDigitsFirst)
{
    static const struct {
        const char *text;
        bool brace;
    } cases[] = {
        {"{0}", true},  {"{12,}", true}, {"{1,23}", true}, {"{3}x", true}, {"{", false},  {"{a}", false},
        {"{12", false}, {"{12,", false}, {"{,5}", false},  {"{}", false},  {"{1,a}", false}, {"x{1}", false},
    };
    // The text must start at the brace, so x{1} fails, while characters after the closing brace,
    // as in {3}x, do not matter.
    for (const auto &c : cases)
        EXPECT_EQ(Tarn_regcurly(c.text) != 0, c.brace) << c.text;
}

/* A stand-in engine that only says it was asked. */
static int S_fake_compiles;
// The null result is itself a sign that this function was reached, and the counter confirms it.
static REGEXP *S_fake_compile(SV *, U32)
{
    S_fake_compiles++;
    return nullptr;
}
// The compile slot alone is filled. A call through another slot would go through a null pointer,
// so this engine serves for compiling and nothing else.
static const struct reg_engine S_fake_engine = {S_fake_compile, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr,        nullptr, nullptr, nullptr, nullptr};

// Fixture that gives the tests a hints hash to write to. The engine choice reads the global
// TL_hintgv, so SetUp saves the pointer and TearDown puts it back after emptying the hash, which
// keeps a test's engine address out of later compilations.
class RegEngineChoice : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        tarn_test_main_stash();
        saved_hintgv_ = TL_hintgv;
        // The name is the single control character \010, hence the length 1.
        TL_hintgv = Tarn_gv_fetchpvn_flags("\010", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVHV);
        if (!GvHV(TL_hintgv))
            GvHV(TL_hintgv) = (HV *)Tarn_newSV_type(SVt_PVHV);
        hints_ = GvHV(TL_hintgv);
        S_fake_compiles = 0;
    }
    void TearDown() override
    {
        Tarn_hv_clear(hints_);
        TL_hintgv = saved_hintgv_;
        TarnTemporaries::TearDown();
    }
    void Hint(SV *value) { hv_store(hints_, "regcomp", 7, value, 0); }
    /* Compiles "a" under the hints; true when the built-in engine was the one asked. */
    bool BuiltInCompiles()
    {
        SV *const pat = Tarn_sv_2mortal(Tarn_newSVpvn("a", sizeof "a" - 1));
        std::string err;
        ::testing::internal::CaptureStderr();
        int level;
        REGEXP *rx = nullptr;
        TARN_CATCH(level, rx = Tarn_pregcomp(pat, 0));
        err = ::testing::internal::GetCapturedStderr();
        if (rx)
            SvREFCNT_dec(rx);
        // Two outcomes count as the built-in engine being asked: it returned a program, or the
        // captured error text names its compile function. In both cases the fake's counter must
        // still be 0.
        return S_fake_compiles == 0 && (rx || err.find("Tarn_matchkit_compile") != std::string::npos);
    }
    GV *saved_hintgv_ = nullptr;
    HV *hints_ = nullptr;
};

TEST_F(RegEngineChoice, ARegisteredEngineNamedInTheHintsCompiles)
{
    Tarn_reg_engine_register(&S_fake_engine);
    // The hint holds the engine's address as a plain integer; it is followed because that address
    // was registered first.
    Hint(Tarn_newSViv((IV)(uintptr_t)&S_fake_engine));
    EXPECT_EQ(Tarn_pregcomp(Tarn_sv_2mortal(Tarn_newSVpvn("a", sizeof "a" - 1)), 0), nullptr);
    EXPECT_EQ(S_fake_compiles, 1);
}

TEST_F(RegEngineChoice, AnyOtherValueMeansTheBuiltInEngine)
{
    /* An address nobody registered, as a script could store it: never called through. */
    static const struct reg_engine unregistered = S_fake_engine;
    // The copy has the same contents as the registered table but another address, so the lookup
    // has to go by address and not by what the table holds.
    Hint(Tarn_newSViv((IV)(uintptr_t)&unregistered));
    EXPECT_TRUE(BuiltInCompiles());
    Hint(Tarn_newSViv(0x41414141));
    EXPECT_TRUE(BuiltInCompiles());
    Hint(Tarn_newSViv(0));
    EXPECT_TRUE(BuiltInCompiles());
    Hint(Tarn_newSVpvn("0x1234", sizeof "0x1234" - 1));
    EXPECT_TRUE(BuiltInCompiles());
    EXPECT_TRUE(Tarn_reg_engine_known(&TL_core_reg_engine));
    EXPECT_FALSE(Tarn_reg_engine_known(&unregistered));
}

/* The trace colours: fields of the environment variable, cut at tabs. */
TEST(RegColors, FieldsOfTheVariableAndEmptyStringsForTheRest)
{
    // The value is duplicated because setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    char *const saved_env = getenv("TARN_MATCHKIT_COLORS") ? strdup(getenv("TARN_MATCHKIT_COLORS")) : nullptr;
    struct {
        const char *env;
        // There are six slots. A seventh field is not dropped: the last slot takes the rest of the
        // text with its tab, "6\t7".
        const char *colors[6];
    } cases[] = {
        {"red\tblue", {"red", "blue", "", "", "", ""}},
        {"", {"", "", "", "", "", ""}},
        {"1\t2\t3\t4\t5\t6\t7", {"1", "2", "3", "4", "5", "6\t7"}},
        {nullptr, {"", "", "", "", "", ""}},
    };
    char *kept[6];
    memcpy(kept, TL_colors, sizeof kept);
    const U8 kept_set = TL_colorset;
    for (auto &c : cases) {
        if (c.env)
            setenv("TARN_MATCHKIT_COLORS", c.env, 1);
        else
            unsetenv("TARN_MATCHKIT_COLORS");
        // Clearing the flag makes the colours count as not yet read, and the call must set it to 1
        // again.
        TL_colorset = 0;
        Tarn_reginitcolors();
        EXPECT_EQ(TL_colorset, 1);
        for (int i = 0; i < 6; i++)
            EXPECT_STREQ(TL_colors[i], c.colors[i]) << (c.env ? c.env : "(unset)") << " field " << i;
        // One free per pass, of slot 0 and only with the variable set; the other slots must not be
        // freed on their own.
        if (c.env)
            Safefree(TL_colors[0]);
    }
    // After the last free TL_colors may still hold stale pointers, so the saved ones go back
    // before other code can read them.
    memcpy(TL_colors, kept, sizeof kept);
    TL_colorset = kept_set;
    if (saved_env) {
        setenv("TARN_MATCHKIT_COLORS", saved_env, 1);
        free(saved_env);
    }
    else
        unsetenv("TARN_MATCHKIT_COLORS");
}
