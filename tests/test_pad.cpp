// test_pad.cpp: lexical pads: temporaries and names, visibility by sequence, lookups through nested
// units, capture and cloning of closures, recursion levels, releasing a padlist.
#include <algorithm>
#include <string>

#include "testutil.h"

namespace {

/* Each test compiles in a scope of its own: the whole compile-time pad state comes back at its end.
   Code values are never released here (their destructor belongs to a later part); their padlists are. */
class PadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before anything is saved, so that TearDown can check that the save stack is back at
        // the same height. A test that forgets a LEAVE fails there.
        floor = TL_savestack_ix;
        saved_dowarn = TL_dowarn;
        ENTER;
        SAVECOMPPAD();
        SAVESPTR(TL_comppad_name);
        SAVESPTR(TL_compcv);
        SAVEI32(TL_padix);
        SAVEI32(TL_padix_floor);
        SAVEI32(TL_comppad_name_fill);
        SAVEI32(TL_comppad_name_floor);
        SAVEI32(TL_min_intro_pending);
        SAVEI32(TL_max_intro_pending);
        SAVEI32(TL_cop_seqmax);
        SAVETMPS;
        // A fixed start makes sequence numbers predictable: the first introduction in a test
        // happens at 10 and moves the counter to 11. Tests that check exact numbers rely on this.
        TL_cop_seqmax = 10;
        TL_comppad_name_floor = 0;
    }
    void TearDown() override
    {
        // Padlists go first, while the mortal packages and types that their names refer to still
        // exist. FREETMPS must come before LEAVE, because LEAVE puts back the temporaries floor
        // set by SAVETMPS and with it the limit of what belongs to this test.
        for (CV *cv : units)
            Tarn_pad_undef(cv);
        FREETMPS;
        LEAVE;
        // TL_dowarn is kept in a field and not on the save stack, so LEAVE does not bring it back.
        // Tests may change it freely.
        TL_dowarn = saved_dowarn;
        EXPECT_EQ(TL_savestack_ix, floor);
    }

    /* Starts compiling a unit inside outer (null for the outermost), as a sub body does. The caller
       brackets it with ENTER and LEAVE when it goes back to compiling the outer unit. */
    CV *Unit(CV *outer, U16 flags)
    {
        CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
        CvFLAGS(cv) = flags;
        // The link is borrowed: outer's reference count is not raised. Tests that check the count
        // of an outer unit depend on this.
        CvOUTSIDE(cv) = outer;
        // Lookups that go on into the outer unit use this number to decide which names were
        // visible where the inner unit began. A variable introduced at 10 leaves the counter at
        // 11, so a unit started then finds it.
        CvOUTSIDE_SEQ(cv) = TL_cop_seqmax;
        // The old unit must be saved before the next line replaces it. The save belongs to the
        // caller's scope, so the caller's LEAVE makes the outer unit and its pad current again.
        SAVESPTR(TL_compcv);
        TL_compcv = cv;
        CvPADLIST(cv) = Tarn_pad_new(PADnew_SAVE | PADnew_SAVESUB);
        Tarn_pad_block_start(1);
        units.push_back(cv);
        return cv;
    }

    /* my NAME; followed by the next statement, which introduces it. */
    static PADOFFSET Declare(const char *name, U32 flags = 0, HV *ourstash = nullptr)
    {
        // The name is only pending after this call. Tarn_intro_my then introduces whatever is
        // pending, so names that a test added earlier with Tarn_pad_add_name become visible too.
        const PADOFFSET ix = Tarn_pad_add_name(name, strlen(name), flags, nullptr, ourstash);
        Tarn_intro_my();
        return ix;
    }

    static PADOFFSET Find(const char *name) { return Tarn_pad_findmy(name, strlen(name), 0); }

    static SV *Name(CV *cv, PADOFFSET ix) { return AvARRAY(PadlistNAMES(CvPADLIST(cv)))[ix]; }
    // Entry 0 of a padlist is the array of names, and the pad for recursion depth n is entry n.
    // Depths therefore start at 1, and the same ix selects a variable's name and its value at each
    // depth.
    static SV *Slot(CV *cv, I32 depth, PADOFFSET ix) { return AvARRAY((AV *)PadlistARRAY(CvPADLIST(cv))[depth])[ix]; }

    /* Runs code with warnings on and returns what it wrote to standard error. */
    template <typename F>
    static std::string Warnings(F code)
    {
        const U8 dowarn = TL_dowarn;
        // The bit is added to the current setting, and the saved value is put back before the text
        // is returned, so warnings stay on only while code runs.
        TL_dowarn |= 1;
        ::testing::internal::CaptureStderr();
        code();
        TL_dowarn = dowarn;
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<CV *> units;
    I32 floor;
    U8 saved_dowarn;
};

TEST_F(PadTest, TemporariesSkipNamedSlotsAndAreReused)
{
    Unit(nullptr, CVf_UNIQUE);
    const PADOFFSET t1 = Tarn_pad_alloc(OP_CONST, SVs_PADTMP);
    const PADOFFSET x = Tarn_pad_add_name("$x", 2, 0, nullptr, nullptr);
    const PADOFFSET t2 = Tarn_pad_alloc(OP_CONST, SVs_PADTMP);
    const PADOFFSET t3 = Tarn_pad_alloc(OP_CONST, SVs_PADTMP);
    EXPECT_EQ(t1, 1u);
    EXPECT_EQ(x, 2u) << "a name takes the slot after the pad's last";
    EXPECT_EQ(t2, 3u) << "the named slot is passed over";
    EXPECT_EQ(t3, 4u);
    EXPECT_TRUE(SvPADTMP(TL_curpad[t2]));
    EXPECT_TRUE(SvPADMY(TL_curpad[x]));

    // The value stays in its slot and only loses its temporary flag. That is enough for the next
    // allocation to choose slot 1 again ahead of the higher slots.
    Tarn_pad_free(t1);
    EXPECT_FALSE(SvPADTMP(TL_curpad[t1]));
    EXPECT_EQ(Tarn_pad_alloc(OP_CONST, SVs_PADTMP), t1) << "a freed slot is found first";

    /* swiping takes the value out of the pad, leaving undef */
    SV *const v = TL_curpad[t2];
    // The extra reference keeps v alive once the pad has let it go. The count goes from 1 to 2
    // here and back to 1 with the swipe, after which the cleared flag can still be examined.
    SvREFCNT_inc(v);
    Tarn_pad_swipe(t2, true);
    EXPECT_EQ(TL_curpad[t2], &TL_sv_undef);
    EXPECT_EQ(SvREFCNT(v), 1u);
    EXPECT_FALSE(SvPADTMP(v));
    SvREFCNT_dec(v);
    EXPECT_EQ(Tarn_pad_alloc(OP_CONST, SVs_PADTMP), t2) << "the swiped slot gets a new value";
    EXPECT_NE(TL_curpad[t2], &TL_sv_undef);
}

/* A croak unwinds the whole save stack, so these run outside any fixture scope, each on a pad made
   current without saving anything. */
void S_expect_panic(const char *text, void (*code)(void), bool foreign_curpad)
{
    // The pad pointers are kept in locals because the croak unwinds the save stack, so nothing
    // saved there would survive until the end of this function. For the same reason the pad is
    // made with flags 0.
    AV *const comppad = TL_comppad, *const names = TL_comppad_name;
    SV **const curpad = TL_curpad;
    PADLIST *const pl = Tarn_pad_new(0);
    // An array that does not belong to TL_comppad breaks the rule that TL_curpad points at the
    // current pad's slots. It has two entries so that index 1, used by the cases below, lies
    // inside it.
    SV *fake[2] = {};
    if (foreign_curpad)
        TL_curpad = fake;
    std::string err;
    TARN_CROAK_TEXT(err, code());
    EXPECT_NE(err.find(text), std::string::npos) << err;
    // The names and the first pad are released separately before the container that lists them.
    // The three globals still point into these freed arrays until the assignments below put the
    // earlier pad back.
    SvREFCNT_dec(PadlistARRAY(pl)[0]);
    SvREFCNT_dec(PadlistARRAY(pl)[1]);
    SvREFCNT_dec(PADLIST_AV(pl));
    TL_comppad = comppad;
    TL_comppad_name = names;
    TL_curpad = curpad;
}

TEST(PadPanic, BrokenContracts)
{
    struct Case {
        const char *text;
        void (*code)(void);
        bool foreign_curpad; /* the slot array is not the current pad's */
    } cases[] = {
        {"panic: pad_add_name illegal flag bits 0x8", [] { Tarn_pad_add_name("$x", 2, 8, nullptr, nullptr); }, false},
        {"panic: pad_findmy illegal flag bits 0x1", [] { Tarn_pad_findmy("$x", 2, 1); }, false},
        {"panic: pad_free po", [] { Tarn_pad_free(0); }, false},
        {"panic: pad_swipe po", [] { Tarn_pad_swipe(0, false); }, false},
        {"panic: pad_alloc", [] { Tarn_pad_alloc(OP_CONST, SVs_PADTMP); }, true},
        {"panic: pad_free curpad", [] { Tarn_pad_free(1); }, true},
        {"panic: pad_swipe curpad", [] { Tarn_pad_swipe(1, false); }, true},
    };
    // Each case gets a fresh pad, so what one broken call leaves behind cannot affect the next.
    // Index 0 is refused even on a proper pad, as it is no slot for a temporary: in a sub it holds
    // @_.
    for (const Case &c : cases)
        S_expect_panic(c.text, c.code, c.foreign_curpad);

    /* no pad at all: nothing to give back */
    SV **const curpad = TL_curpad;
    TL_curpad = nullptr;
    Tarn_pad_free(1);
    Tarn_pad_swipe(1, true);
    TL_curpad = curpad;
}

TEST_F(PadTest, NamesArePendingThenVisibleThenClosed)
{
    Unit(nullptr, CVf_UNIQUE);
    const PADOFFSET a = Tarn_pad_add_name("@a", 2, 0, nullptr, nullptr);
    const PADOFFSET h = Tarn_pad_add_name("%h", 2, 0, nullptr, nullptr);
    const PADOFFSET x = Tarn_pad_add_name("$x", 2, 0, nullptr, nullptr);
    EXPECT_EQ(SvTYPE(TL_curpad[a]), SVt_PVAV);
    EXPECT_EQ(SvTYPE(TL_curpad[h]), SVt_PVHV);
    EXPECT_TRUE(SvPADMY(TL_curpad[a]));
    SV *const name = AvARRAY(TL_comppad_name)[x];
    // A pending name has low at PAD_MAX and high at 0, an empty range that no sequence number
    // falls into. This is why the lookup below fails although the slot already exists.
    EXPECT_EQ(COP_SEQ_RANGE_LOW(name), PAD_MAX);
    EXPECT_EQ(COP_SEQ_RANGE_HIGH(name), 0u);
    EXPECT_EQ(TL_min_intro_pending, (I32)a);
    EXPECT_EQ(TL_max_intro_pending, (I32)x);
    EXPECT_EQ(Find("$x"), NOT_IN_PAD) << "not visible before the next statement";

    // All three pending names are introduced together at 10 and the counter moves to 11. Their
    // upper bound becomes PAD_MAX, meaning that the scope is still open.
    const U32 seq = Tarn_intro_my();
    EXPECT_EQ(seq, 10u);
    EXPECT_EQ(TL_cop_seqmax, 11u);
    EXPECT_EQ(COP_SEQ_RANGE_LOW(name), seq);
    EXPECT_EQ(COP_SEQ_RANGE_HIGH(name), PAD_MAX);
    EXPECT_EQ(TL_min_intro_pending, 0);
    EXPECT_EQ(Find("$x"), x);
    EXPECT_EQ(Find("@a"), a);
    EXPECT_EQ(Find("$a"), NOT_IN_PAD) << "the sigil is part of the name";
    EXPECT_EQ(Find("$"), NOT_IN_PAD) << "a bare sigil is never found";
    EXPECT_EQ(Tarn_intro_my(), 11u) << "nothing pending: the sequence is only reported";

    /* an inner block: its own $x hides the outer one, and goes when the block ends */
    ENTER;
    Tarn_pad_block_start(0);
    // The inner name is introduced at 11, which moves the counter to 12. The block end closes it
    // at 12 and moves the counter to 13, so a lookup made at 13 passes over it and reaches the
    // outer $x.
    const PADOFFSET inner = Declare("$x");
    EXPECT_EQ(Find("$x"), inner) << "the latest visible declaration wins";
    LEAVE; /* as at a block's end: the block's saved state first, then its names close */
    Tarn_pad_leavemy();
    EXPECT_EQ(COP_SEQ_RANGE_HIGH(AvARRAY(TL_comppad_name)[inner]), 12u) << "closed at the sequence of the block end";
    EXPECT_EQ(TL_cop_seqmax, 13u);
    EXPECT_EQ(Find("$x"), x);
}

TEST_F(PadTest, ANameLeftPendingAtBlockEndIsReported)
{
    Unit(nullptr, CVf_UNIQUE);
    ENTER;
    Tarn_pad_block_start(0);
    // Tarn_intro_my is deliberately not called, so the name is still pending when the block's
    // names are closed.
    Tarn_pad_add_name("$never", 6, 0, nullptr, nullptr);
    const std::string err = Warnings([] { Tarn_pad_leavemy(); });
    LEAVE;
    EXPECT_NE(err.find("$never never introduced"), std::string::npos) << err;
}

TEST_F(PadTest, RepeatedOurDeclarations)
{
    Unit(nullptr, CVf_UNIQUE);
    HV *const stash = MUTABLE_HV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV)));
    /* our $v; our $v; in one block: only the redeclaration is worth saying */
    Declare("$v", PADadd_OUR, stash);
    std::string err = Warnings([stash] { Declare("$v", PADadd_OUR, stash); });
    EXPECT_NE(err.find("\"our\" variable $v redeclared"), std::string::npos) << err;
    EXPECT_EQ(err.find("masks"), std::string::npos) << err;
    EXPECT_EQ(err.find("local"), std::string::npos) << err;

    /* the same in an inner block suggests local */
    ENTER;
    // Starting a block puts the earlier declaration outside the current one. That difference is
    // what adds the hint about local to the warning.
    Tarn_pad_block_start(0);
    err = Warnings([stash] { Declare("$v", PADadd_OUR, stash); });
    Tarn_pad_leavemy();
    LEAVE;
    EXPECT_NE(err.find("\"our\" variable $v redeclared"), std::string::npos) << err;
    EXPECT_NE(err.find("\t(Did you mean \"local\" instead of \"our\"?)\n"), std::string::npos) << err;

    /* without the warning enabled nothing is said */
    TL_dowarn = 0;
    ::testing::internal::CaptureStderr();
    // Declare is called directly because the Warnings helper would switch warnings back on.
    // TearDown restores the setting.
    Declare("$v", PADadd_OUR, stash);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    /* an our name is held with its package, and found while still pending */
    const PADOFFSET w = Tarn_pad_add_name("$w", 2, PADadd_OUR, nullptr, stash);
    EXPECT_TRUE(SvPAD_OUR(AvARRAY(TL_comppad_name)[w]));
    EXPECT_EQ(SvOURSTASH(AvARRAY(TL_comppad_name)[w]), stash);
    EXPECT_EQ(Find("$w"), w);
}

TEST_F(PadTest, TypedNamesAndStateNames)
{
    Unit(nullptr, CVf_UNIQUE);
    HV *const type = MUTABLE_HV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV)));
    const PADOFFSET t = Tarn_pad_add_name("$obj", 4, 0, type, nullptr);
    const PADOFFSET s = Tarn_pad_add_name("$count", 6, PADadd_STATE, nullptr, nullptr);
    EXPECT_EQ(Tarn_pad_compname_type(t), type);
    // One reference comes from the creation, which the temporaries hold, and one from the name
    // entry.
    EXPECT_EQ(SvREFCNT(type), 2u) << "the name holds its type";
    EXPECT_EQ(Tarn_pad_compname_type(s), nullptr);
    EXPECT_TRUE(SvPAD_STATE(AvARRAY(TL_comppad_name)[s]));
}

TEST_F(PadTest, ANamedSubCapturesAtCompileTime)
{
    /* the main program: a unique unit */
    CV *const main_cv = Unit(nullptr, CVf_UNIQUE);
    const PADOFFSET x = Declare("$x");
    ENTER;
    CV *const sub = Unit(main_cv, 0);
    // An ASSERT that fails inside the lambda leaves only the lambda. The checks after it, and the
    // LEAVE that closes the inner unit, still run.
    std::string err = Warnings([&] {
        const PADOFFSET ix = Find("$x");
        ASSERT_NE(ix, NOT_IN_PAD);
        SV *const name = Name(sub, ix);
        EXPECT_TRUE(SvFAKE(name));
        EXPECT_EQ(PARENT_PAD_INDEX(name), 0u) << "captured now, not when cloned";
        EXPECT_EQ(Slot(sub, 1, ix), Slot(main_cv, 1, x)) << "the sub holds the main program's variable";
        // The main program's pad and the sub's pad each count the shared value once.
        EXPECT_EQ(SvREFCNT(Slot(main_cv, 1, x)), 2u);
        EXPECT_EQ(Find("$x"), ix) << "found again as the captured entry";
    });
    LEAVE;
    EXPECT_EQ(err, "") << "a unique unit has one instance: nothing to warn about";
    EXPECT_EQ(TL_compcv, main_cv);
    EXPECT_EQ(TL_comppad, (AV *)PadlistARRAY(CvPADLIST(main_cv))[1]) << "the outer pad is current again";
}

TEST_F(PadTest, NamedAndAnonymousSubsInsideANamedSub)
{
    Unit(nullptr, CVf_UNIQUE);
    ENTER;
    CV *const outer = Unit(TL_compcv, 0);
    const PADOFFSET x = Declare("$x");

    /* a named inner sub binds the first instance only */
    ENTER;
    // Without CVf_ANON the unit is never cloned, so it must take a value while compiling. Each
    // later call of outer may work on a new $x that this sub would not see, hence the warning.
    Unit(outer, 0);
    std::string err = Warnings([] { Find("$x"); });
    LEAVE;
    EXPECT_NE(err.find("Variable \"$x\" will not stay shared"), std::string::npos) << err;

    /* an anonymous one binds when it is cloned */
    ENTER;
    CV *const anon = Unit(outer, CVf_ANON);
    PADOFFSET ix = NOT_IN_PAD;
    err = Warnings([&] { ix = Find("$x"); });
    LEAVE;
    EXPECT_EQ(err, "");
    ASSERT_NE(ix, NOT_IN_PAD);
    // A nonzero parent index records which slot of outer to capture from when the closure is made.
    // The named sub in the previous test has 0 there because it already holds its value.
    EXPECT_EQ(PARENT_PAD_INDEX(Name(anon, ix)), x);
    EXPECT_EQ(PARENT_FAKELEX_FLAGS(Name(anon, ix)), (U32)PAD_FAKELEX_MULTI);
    EXPECT_TRUE(CvFLAGS(anon) & CVf_CLONE);
    EXPECT_NE(Slot(anon, 1, ix), Slot(outer, 1, x)) << "no value is taken at compile time";
    LEAVE;
}

TEST_F(PadTest, AnEvalInARunningSubSeesTheRunningInstance)
{
    Unit(nullptr, CVf_UNIQUE);
    ENTER;
    CV *const sub = Unit(TL_compcv, 0);
    const PADOFFSET x = Declare("$x");
    const PADOFFSET stale = Declare("$gone");
    Tarn_pad_tidy(PADtidy_SUB);
    LEAVE;
    /* the sub is compiled and running at depth 2 */
    OP *const root = Tarn_newOP(OP_STUB, 0);
    // A root marks the sub as compiled, and the depth set below says which instance is running.
    // Both matter to the lookup: it must take the value from pad 2 and not from pad 1.
    CvROOT(sub) = root;
    Tarn_pad_push(CvPADLIST(sub), 2);
    CvDEPTH(sub) = 2;
    // Only the instance at depth 2 is marked, as if its declaration had not been run in this call.
    // The eval must then get a value of its own and a warning.
    SvFLAGS_on(Slot(sub, 2, stale), SVs_PADSTALE);

    ENTER;
    CV *const eval = Unit(sub, CVf_UNIQUE);
    CvOUTSIDE_SEQ(eval) = TL_cop_seqmax;
    std::string err = Warnings([&] {
        const PADOFFSET ix = Find("$x");
        ASSERT_NE(ix, NOT_IN_PAD);
        EXPECT_EQ(Slot(eval, 1, ix), Slot(sub, 2, x));
        const PADOFFSET g = Find("$gone");
        ASSERT_NE(g, NOT_IN_PAD);
        EXPECT_NE(Slot(eval, 1, g), Slot(sub, 2, stale)) << "a stale variable is not captured";
    });
    LEAVE;
    EXPECT_NE(err.find("Variable \"$gone\" is not available"), std::string::npos) << err;
    EXPECT_EQ(err.find("$x"), std::string::npos) << err;
    CvDEPTH(sub) = 0;
    // The root is detached before the tree is freed, so the sub, which lives on until TearDown,
    // does not point at freed ops.
    CvROOT(sub) = nullptr;
    Tarn_op_free(root);
}

TEST_F(PadTest, AnUnclonedPrototypeHoldsNoInstances)
{
    CV *const main_cv = Unit(nullptr, CVf_UNIQUE);
    const PADOFFSET x = Declare("$x");

    /* a named sub compiled inside an anonymous one finds the value through it, in the main program */
    ENTER;
    CV *const anon = Unit(main_cv, CVf_ANON);
    ASSERT_NE(Find("$x"), NOT_IN_PAD);
    EXPECT_TRUE(CvFLAGS(anon) & CVf_CLONE);
    const PADOFFSET y = Declare("$y");
    ENTER;
    // The anonymous unit has an entry for $x but no value in it, since it is a prototype. The
    // lookup has to follow that entry's parent index outward to the main program.
    CV *const named = Unit(anon, 0);
    const PADOFFSET ix = Find("$x");
    ASSERT_NE(ix, NOT_IN_PAD);
    EXPECT_EQ(Slot(named, 1, ix), Slot(main_cv, 1, x));
    LEAVE;
    LEAVE;

    /* code compiled later inside the compiled prototype cannot reach the prototype's own variables */
    OP *const root = Tarn_newOP(OP_STUB, 0);
    // The unit now counts as compiled while its depth is 0, so no instance of $y exists. The
    // prototype's own slot must not be used in its place, because no closure would ever share it.
    CvROOT(anon) = root;
    ENTER;
    CV *const eval = Unit(anon, CVf_UNIQUE);
    PADOFFSET iy = NOT_IN_PAD;
    const std::string err = Warnings([&] { iy = Find("$y"); });
    LEAVE;
    EXPECT_NE(err.find("Variable \"$y\" is not available"), std::string::npos) << err;
    ASSERT_NE(iy, NOT_IN_PAD);
    EXPECT_NE(Slot(eval, 1, iy), Slot(anon, 1, y));
    CvROOT(anon) = nullptr;
    Tarn_op_free(root);
}

TEST_F(PadTest, TidyingASub)
{
    CV *const sub = Unit(nullptr, 0);
    const PADOFFSET x = Declare("$x");
    // Allocated without the temporary flag, so the check below shows that tidying sets it.
    const PADOFFSET t = Tarn_pad_alloc(OP_CONST, 0);
    Tarn_pad_tidy(PADtidy_SUB);
    AV *const args = (AV *)TL_curpad[0];
    ASSERT_EQ(SvTYPE(args), SVt_PVAV);
    // Reify without real means that @_ does not count its elements yet and must take references
    // before it can own them.
    EXPECT_TRUE(AvREIFY(args));
    EXPECT_FALSE(AvREAL(args));
    EXPECT_TRUE(SvPADTMP(TL_curpad[t])) << "every value that is not a lexical is a temporary";
    EXPECT_FALSE(SvPADTMP(TL_curpad[x]));
    EXPECT_EQ(AvFILLp(PadlistNAMES(CvPADLIST(sub))), AvFILLp(TL_comppad)) << "the names are as long as the pad";
}

TEST_F(PadTest, RecursionLevelsShareOnlyWhatMustBeShared)
{
    CV *const main_cv = Unit(nullptr, CVf_UNIQUE);
    const PADOFFSET outer_x = Declare("$outer");
    ENTER;
    CV *const sub = Unit(main_cv, 0);
    const PADOFFSET cap = Find("$outer");
    const PADOFFSET own = Declare("$own");
    const PADOFFSET arr = Declare("@list");
    const PADOFFSET st = Declare("$st", PADadd_STATE);
    CV *const anon = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    const PADOFFSET amp = Tarn_pad_add_anon(MUTABLE_SV(anon), OP_ANONCODE);
    const PADOFFSET tmp = Tarn_pad_alloc(OP_CONST, SVs_PADTMP);
    Tarn_pad_tidy(PADtidy_SUB);
    LEAVE;
    (void)outer_x;
    SvREFCNT_inc(anon); /* kept: code values are not released in these tests */

    PADLIST *const pl = CvPADLIST(sub);
    Tarn_pad_push(pl, 2);
    Tarn_pad_push(pl, 3);
    Tarn_pad_push(pl, 2); /* already there: nothing happens */
    // The last index is 3: names at 0 and pads at 1 to 3. A repeated push for depth 2 that made a
    // new pad would leak the old one.
    EXPECT_EQ(AvFILLp(PADLIST_AV(pl)), 3);
    for (I32 depth = 2; depth <= 3; depth++) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(Slot(sub, depth, cap), Slot(sub, 1, cap)) << "captured";
        EXPECT_EQ(Slot(sub, depth, st), Slot(sub, 1, st)) << "state";
        EXPECT_EQ(Slot(sub, depth, amp), MUTABLE_SV(anon)) << "anonymous sub";
        EXPECT_NE(Slot(sub, depth, own), Slot(sub, 1, own));
        EXPECT_TRUE(SvPADMY(Slot(sub, depth, own)));
        EXPECT_EQ(SvTYPE(Slot(sub, depth, arr)), SVt_PVAV);
        EXPECT_NE(Slot(sub, depth, arr), Slot(sub, 1, arr));
        EXPECT_TRUE(SvPADTMP(Slot(sub, depth, tmp)));
        AV *const args = (AV *)Slot(sub, depth, 0);
        EXPECT_NE(args, (AV *)Slot(sub, 1, 0)) << "a new @_";
        EXPECT_TRUE(AvREIFY(args));
    }
    // The initial reference passes to the pad of depth 1. The extra one taken above makes 2, and
    // the pushes for depths 2 and 3 make 4.
    EXPECT_EQ(SvREFCNT(anon), 4u) << "the pads of depths 1 to 3 each hold it";
}

TEST_F(PadTest, AnAnonymousSubEntryHoldsItsParentWeakly)
{
    CV *const main_cv = Unit(nullptr, CVf_UNIQUE);
    CV *const anon = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    // This counted link raises main_cv to 2. Adding the sub to the parent's pad turns it weak and
    // brings the count back to 1, since otherwise parent and child would keep each other alive.
    CvOUTSIDE(anon) = MUTABLE_CV(SvREFCNT_inc(main_cv));
    const PADOFFSET ix = Tarn_pad_add_anon(MUTABLE_SV(anon), OP_ANONCODE);
    SvREFCNT_inc(anon); /* kept: code values are not released in these tests */
    SV *const name = AvARRAY(TL_comppad_name)[ix];
    EXPECT_STREQ(SvPVX(name), "&");
    EXPECT_EQ(COP_SEQ_RANGE_LOW(name), 1u);
    EXPECT_EQ(COP_SEQ_RANGE_HIGH(name), U32_MAX);
    EXPECT_EQ(TL_curpad[ix], MUTABLE_SV(anon));
    EXPECT_TRUE(CvFLAGS(anon) & CVf_WEAKOUTSIDE);
    EXPECT_EQ(SvREFCNT(main_cv), 1u) << "the child no longer counts its parent";

    CV *const other = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    Tarn_pad_fixup_inner_anons(CvPADLIST(main_cv), main_cv, other);
    EXPECT_EQ(CvOUTSIDE(anon), other);
    // The link is put back so that TearDown releases main_cv with its child in the state that
    // Tarn_pad_add_anon left.
    CvOUTSIDE(anon) = main_cv;
}

TEST_F(PadTest, ClosuresCaptureTheInstanceCurrentWhenMade)
{
    CV *const outer = Unit(nullptr, CVf_UNIQUE);
    const PADOFFSET x = Declare("$x");
    const PADOFFSET gone = Declare("$gone");
    const PADOFFSET st_out = Declare("$kept", PADadd_STATE);
    ENTER;
    CV *const proto = Unit(outer, CVf_ANON);
    const PADOFFSET cx = Find("$x");
    const PADOFFSET cgone = Find("$gone");
    const PADOFFSET ckept = Find("$kept");
    const PADOFFSET own = Declare("$own");
    const PADOFFSET st = Declare("$once", PADadd_STATE);
    const PADOFFSET tmp = Tarn_pad_alloc(OP_CONST, SVs_PADTMP);
    Tarn_pad_tidy(PADtidy_SUBCLONE);
    LEAVE;
    EXPECT_EQ(Slot(proto, 1, own), nullptr) << "a prototype keeps only its anonymous subs";
    (void)tmp;

    OP *const root = Tarn_newOP(OP_LEAVESUB, 0);
    root->op_private |= OPpREFCOUNTED;
    // The count of owners is kept in the root's op_targ, which is where the checks below read it.
    // It starts at 1 for the prototype and grows by one with each clone.
    OpREFCNT_set(root, 1);
    CvROOT(proto) = root;
    // Set so that the test can show that a clone does not inherit it: a clone must hold its outer
    // unit with a counted reference.
    CvFLAGS(proto) |= CVf_WEAKOUTSIDE;
    Tarn_sv_setpvn(MUTABLE_SV(proto), "$", 1);
    SvFLAGS_on(Slot(outer, 1, gone), SVs_PADSTALE);
    // Both outer variables are stale, but only $gone is refused. A state variable keeps its value
    // between calls, so the closure shares it even when it is marked stale.
    SvFLAGS_on(Slot(outer, 1, st_out), SVs_PADSTALE);

    CV *clone1 = nullptr;
    std::string err = Warnings([&] { clone1 = Tarn_cv_clone(proto); });
    units.push_back(clone1);
    EXPECT_NE(err.find("Variable \"$gone\" is not available"), std::string::npos) << err;
    EXPECT_EQ(err.find("$kept"), std::string::npos) << "a captured state variable is always available";

    EXPECT_EQ(CvFLAGS(clone1) & (CVf_ANON | CVf_CLONE | CVf_CLONED | CVf_WEAKOUTSIDE), CVf_ANON | CVf_CLONED);
    EXPECT_EQ(CvROOT(clone1), root);
    EXPECT_EQ(root->op_targ, 2u) << "the clone shares the tree";
    EXPECT_EQ(CvOUTSIDE(clone1), outer);
    EXPECT_STREQ(SvPVX(MUTABLE_SV(clone1)), "$") << "the prototype text is copied";
    EXPECT_EQ(Slot(clone1, 1, cx), Slot(outer, 1, x));
    EXPECT_EQ(Slot(clone1, 1, ckept), Slot(outer, 1, st_out));
    EXPECT_NE(Slot(clone1, 1, cgone), Slot(outer, 1, gone));
    EXPECT_TRUE(SvPADMY(Slot(clone1, 1, own)));
    EXPECT_TRUE(SvPADSTALE(Slot(clone1, 1, st))) << "its own state variable is not assigned yet";
    EXPECT_TRUE(SvPADTMP(Slot(clone1, 1, tmp)));
    EXPECT_TRUE(AvREIFY((AV *)Slot(clone1, 1, 0)));

    /* the next iteration's variable is a new one: the next closure captures that */
    SV *const first_x = Slot(outer, 1, x);
    SV *const next_x = Tarn_newSV(0);
    SvFLAGS_on(next_x, SVs_PADMY);
    // The slot is overwritten without releasing its old value, so the outer pad's reference to
    // first_x is still owed. It is dropped after the checks, when clone1 holds its own.
    AvARRAY((AV *)PadlistARRAY(CvPADLIST(outer))[1])[x] = next_x;
    CV *const clone2 = Tarn_cv_clone(proto);
    units.push_back(clone2);
    EXPECT_EQ(Slot(clone2, 1, cx), next_x);
    EXPECT_EQ(Slot(clone1, 1, cx), first_x) << "the first closure keeps its own";
    SvREFCNT_dec(first_x); /* the outer pad's reference to the old instance */
    EXPECT_EQ(root->op_targ, 3u);
    CvROOT(proto) = nullptr;
    CvROOT(clone1) = nullptr;
    CvROOT(clone2) = nullptr;
    // The prototype and the two clones own the tree together, so three calls take the count from 3
    // to 0 and only the last one frees the ops. The roots are cleared first so that no code value
    // keeps a dangling pointer.
    Tarn_op_free(root);
    Tarn_op_free(root);
    Tarn_op_free(root);
}

TEST_F(PadTest, ReleasingAPadlistRelinksLiveAnonymousSubs)
{
    CV *const grand = Unit(nullptr, CVf_UNIQUE);
    ENTER;
    CV *const parent = Unit(grand, 0);
    // An arbitrary number that no other unit here has, so the check below can tell that the
    // orphaned sub took over its parent's position in grand.
    CvOUTSIDE_SEQ(parent) = 42;
    CV *const live = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvOUTSIDE(live) = MUTABLE_CV(SvREFCNT_inc(parent));
    Tarn_pad_add_anon(MUTABLE_SV(live), OP_ANONCODE);
    SvREFCNT_inc(live); /* something else still holds it */
    Tarn_pad_tidy(PADtidy_SUB);
    LEAVE;

    const U32 grand_count = SvREFCNT(grand);
    // The pad's reference to live goes, leaving 1 of 2. As live survives, it is linked to grand,
    // its parent's outer unit, and now counts that link, which raises grand by one.
    Tarn_pad_undef(parent);
    EXPECT_EQ(CvPADLIST(parent), nullptr);
    EXPECT_EQ(SvREFCNT(live), 1u) << "the pad's reference went";
    EXPECT_EQ(CvOUTSIDE(live), grand);
    EXPECT_FALSE(CvFLAGS(live) & CVf_WEAKOUTSIDE) << "the new link is counted";
    EXPECT_EQ(CvOUTSIDE_SEQ(live), 42u);
    EXPECT_EQ(SvREFCNT(grand), grand_count + 1);
    Tarn_pad_undef(parent); /* already released: nothing happens */
    // The parent has no padlist left, so TearDown has nothing to release for it.
    units.erase(std::find(units.begin(), units.end(), parent));
}

} // namespace
