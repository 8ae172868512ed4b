// test_decl.cpp: declarations and the package statement at compile time: declared ops marked as
// introductions, the pad slot of a declared lexical, switching the package being compiled and setting
// its version, and the built-in do FILE.
#include <string>

#include "testutil.h"
#include "toke.h"
#include "op_build.h"

namespace {

/* Each test compiles in a scope of its own on a pad of its own; the ops here need no check routines. */
class DeclTest : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        tarn_test_main_stash();
        // Taken before ENTER, so TearDown can tell that everything the test saved has been undone.
        floor0 = TL_savestack_ix;
        // The loops here and in TearDown must name the same op types: one replaced here but not
        // restored there would keep the null check for later tests.
        for (I32 type : {OP_CONST, OP_DOFILE, OP_RV2SV, OP_PADSV, OP_LIST, OP_UNDEF, OP_GV})
            saved_ck[type] = TL_check[type];
        for (I32 type : {OP_CONST, OP_DOFILE, OP_RV2SV, OP_PADSV, OP_LIST, OP_UNDEF, OP_GV})
            TL_check[type] = Tarn_ck_null;
        // Opens the scope whose LEAVE is in TearDown. What is saved after this line comes back
        // there, so tests may change the package or the hints directly.
        ENTER;
        SAVEHPTR(TL_curstash);
        SAVEI32(TL_hints);
        TL_curstash = TL_defstash;
        SAVECOMPPAD();
        SAVESPTR(TL_comppad_name);
        SAVEI32(TL_padix);
        SAVEI32(TL_comppad_name_fill);
        SAVEI32(TL_min_intro_pending);
        SAVEI32(TL_max_intro_pending);
        // Made only after the pad variables are on the save stack, so that LEAVE brings the outer
        // pad back.
        padlist = Tarn_pad_new(0);
    }
    void TearDown() override
    {
        // Must come before the releases below: it turns the pad variables away from this test's
        // pad while that pad still exists.
        LEAVE;
        // The two entries are released before the list, since their pointers are read out of it.
        SvREFCNT_dec(PadlistARRAY(padlist)[0]);
        SvREFCNT_dec(PadlistARRAY(padlist)[1]);
        SvREFCNT_dec(PADLIST_AV(padlist));
        for (I32 type : {OP_CONST, OP_DOFILE, OP_RV2SV, OP_PADSV, OP_LIST, OP_UNDEF, OP_GV})
            TL_check[type] = saved_ck[type];
        EXPECT_EQ(TL_savestack_ix, floor0);
        TarnTemporaries::TearDown();
    }

    // The length of 0 makes Tarn_newSVpv measure the string itself, so no text with a NUL inside
    // can be passed. The op returned belongs to the caller or to the op it is put under.
    static OP *Str(const char *s) { return Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpv(s, 0)); }
    static OP *Pad(PADOFFSET ix)
    {
        OP *const o = Tarn_newOP(OP_PADSV, 0);
        // A pad op finds its variable by the slot number in op_targ, the number Tarn_allocmy
        // returned.
        o->op_targ = ix;
        return o;
    }

    I32 floor0 = 0;
    // Indexed by op type; only the entries of the types listed in SetUp are filled.
    Tarn_check_t saved_ck[MAXO] = {};
    PADLIST *padlist = nullptr;
};

} // namespace

TEST_F(DeclTest, DeclaredOpsAreMarkedAsIntroductions)
{
    // The length counts the sigil: 2 for "$x", 3 for "$_y".
    const PADOFFSET x = Tarn_allocmy("$x", 2, 0);
    const PADOFFSET y = Tarn_allocmy("$_y", 3, 0);
    EXPECT_NE(x, y) << "an underscore is accepted after the sigil";
    EXPECT_TRUE(SvPADMY(TL_curpad[x]));

    /* my $x */
    OP *one = Tarn_my_attrs(Pad(x), nullptr);
    EXPECT_EQ(one->op_type, (unsigned)OP_PADSV);
    EXPECT_TRUE(one->op_flags & OPf_MOD);
    EXPECT_TRUE(one->op_private & OPpLVAL_INTRO);
    EXPECT_FALSE(one->op_private & OPpPAD_STATE);
    Tarn_op_free(one);

    /* my ($x, $y): the list and each of its kids */
    OP *list = Tarn_newLISTOP(OP_LIST, 0, Pad(x), Pad(y));
    // The result replaces the pointer passed in, and only the result is used and freed afterwards.
    list = Tarn_my_attrs(list, nullptr);
    EXPECT_TRUE(list->op_private & OPpLVAL_INTRO);
    for (OP *kid = cLISTOPx(list)->op_first; kid; kid = kid->op_sibling)
        EXPECT_TRUE((kid->op_private & OPpLVAL_INTRO) && (kid->op_flags & OPf_MOD)) << TL_op_name[kid->op_type];
    Tarn_op_free(list);

    /* my (undef, ...) leaves the undef alone */
    OP *u = Tarn_newOP(OP_UNDEF, 0);
    EXPECT_EQ(Tarn_my_attrs(u, nullptr), u);
    EXPECT_FALSE(u->op_private & OPpLVAL_INTRO);
    Tarn_op_free(u);

    /* our $v: a package variable is marked as an our-introduction, not a lexical one */
    GV *gv = Tarn_gv_fetchpvn_flags("decl_v", 6, GVarg_ADDMULTI, SVt_PV);
    // Built by hand from zeroed heap memory, so that Tarn_op_free can release it like any other
    // op.
    UNOP *rv2sv = (UNOP *)Tarn_safesyscalloc(1, sizeof(UNOP));
    rv2sv->op_type = OP_RV2SV;
    rv2sv->op_ppaddr = TL_ppaddr[OP_RV2SV];
    // Says that op_first is in use; without it the op would count as having no kids.
    rv2sv->op_flags = OPf_KIDS;
    rv2sv->op_first = Tarn_newGVOP(OP_GV, 0, gv);
    OP *ours = (OP *)rv2sv;
    ours = Tarn_my_attrs(ours, nullptr);
    EXPECT_TRUE(ours->op_private & OPpOUR_INTRO);
    EXPECT_FALSE(ours->op_flags & OPf_MOD);
    Tarn_op_free(ours);
}

TEST_F(DeclTest, PackageStatementSwitchesUntilTheBlockEnds)
{
    const U32 hints = TL_hints;
    // An inner scope, so the package switch can be undone by LEAVE while the fixture's own scope
    // stays open.
    ENTER;
    Tarn_package(Str("Decl::Pkg"));
    ASSERT_NE(TL_curstash, nullptr);
    EXPECT_STREQ(HvNAME_get(TL_curstash), "Decl::Pkg");
    EXPECT_EQ(std::string(SvPVX(TL_curstname), SvCUR(TL_curstname)), "Decl::Pkg");
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE) << "the block needs a run-time scope";

    /* package NAME VERSION: the version is set even under strict variables */
    TL_hints |= HINT_STRICT_VARS;
    Tarn_package_version(Tarn_newSVOP(OP_CONST, 0, Tarn_newSVnv(1.5)));
    EXPECT_TRUE(TL_hints & HINT_STRICT_VARS) << "the hints come back";
    // The flags ask for no creation, so a glob found here was made by the version statement. The
    // length 18 covers the whole of "Decl::Pkg::VERSION".
    GV *ver = Tarn_gv_fetchpvn_flags("Decl::Pkg::VERSION", 18, 0, SVt_PV);
    ASSERT_TRUE(ver && GvSV(ver));
    EXPECT_EQ(Tarn_sv_2nv(GvSV(ver)), 1.5);
    LEAVE;
    EXPECT_EQ(TL_curstash, TL_defstash) << "the enclosing block's package comes back";
    // The strict bit was set straight into TL_hints above, so the test itself puts the old hints
    // back.
    TL_hints = hints;
}

TEST_F(DeclTest, DoFileWithoutOverrideIsTheBuiltIn)
{
    OP *term = Str("file.tn");
    OP *o = Tarn_dofile(term, 0);
    EXPECT_EQ(o->op_type, (unsigned)OP_DOFILE);
    // The argument is hung under the new op and not copied, so freeing the do op at the end frees
    // it too.
    EXPECT_EQ(cUNOPx(o)->op_first, term);
    // OPf_WANT masks the context bits out of op_flags: the file name is wanted as a single value.
    EXPECT_EQ(term->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    Tarn_op_free(o);
}

namespace {

/* The same, compiling under a parser state as the lexer leaves it for the grammar's actions. Errors in the
   source text are turned into warnings here, so that each one can be read back. */
class DeclParserTest : public DeclTest {
  protected:
    void SetUp() override
    {
        DeclTest::SetUp();
        saved_parser = TL_parser;
        saved_cop = TL_curcop;
        saved_in_eval = TL_in_eval;
        TL_curcop = &TL_compiling;
        // Zero-filled, so no declaration is open until a test sets in_declaration.
        Newxz(ps, 1, parser_state);
        ps->lexer_state = LEXST_NORMAL;
        ps->expect = EXPECT_OPERATOR;
        // Differs from the (U32)-1 that a package statement leaves behind, just as the expect
        // value above differs from EXPECT_STATEMENT, so a test can see both change.
        ps->statement_line = 7;
        TL_parser = ps;
        TL_in_eval |= EVAL_WARNONLY;
    }
    void TearDown() override
    {
        // TL_parser is turned back before the state is freed, so it does not point at released
        // memory during the base class's cleanup.
        TL_parser = saved_parser;
        TL_curcop = saved_cop;
        TL_in_eval = saved_in_eval;
        Safefree(ps);
        DeclTest::TearDown();
    }

    // Runs the code and returns what it wrote to stderr. The code's own results leave through
    // variables it captures by reference.
    template <typename F>
    static std::string Stderr(F code)
    {
        ::testing::internal::CaptureStderr();
        code();
        return ::testing::internal::GetCapturedStderr();
    }

    parser_state *ps = nullptr;
    parser_state *saved_parser = nullptr;
    COP *saved_cop = nullptr;
    U8 saved_in_eval = 0;
};

} // namespace

TEST_F(DeclParserTest, LexicalNamesThatMustBeGlobal)
{
    struct Case {
        const char *name;
        I32 declarator;
        const char *expect; /* empty: accepted */
    } cases[] = {
        {"$x", KW_my, ""},
        {"@_list", KW_my, ""},
        {"$_", KW_my, ""},
        {"%_", KW_my, "Can't use global %_ in \"my\""},
        {"$1", KW_my, "Can't use global $1 in \"my\""},
        {"$\001ever", KW_state, "Can't use global $^Aever in \"state\""},
        {"$\xc3", KW_my, "Can't use global $^\x83 in \"my\""}, /* a byte above 0x7f, as one byte */
        {"$/", KW_state, "Can't use global $/ in \"state\""},
    };
    // A control character is shown as a caret and the byte with bit 0x40 flipped: 0x01 gives 0x41,
    // the letter A, and 0xC3 gives 0x83.
    for (const Case &c : cases) {
        ps->in_declaration = (U16)c.declarator;
        PADOFFSET ix = 0;
        const std::string err = Stderr([&] { ix = Tarn_allocmy(c.name, strlen(c.name), 0); });
        // An accepted name must write nothing at all. For a refused one the text need only occur
        // in the output, as more may stand around it.
        if (*c.expect)
            EXPECT_NE(err.find(c.expect), std::string::npos) << c.name << ": " << err;
        else
            EXPECT_EQ(err, "") << c.name;
        EXPECT_GT(ix, 0u) << c.name << ": the slot is allocated all the same";
    }
}

TEST_F(DeclParserTest, OurNamesThePackageAndStateMakesClosures)
{
    HV *pkg = Tarn_gv_stashpvn("Decl::Our", 9, GVarg_ADD);
    TL_curstash = pkg;
    ps->in_declaration = KW_our;
    const PADOFFSET v = Tarn_allocmy("$v", 2, 0);
    // Set again so that the second name is declared with our whatever the first call left in the
    // field.
    ps->in_declaration = KW_our;
    const PADOFFSET u = Tarn_allocmy("$_", 2, 0);
    // The name array runs parallel to the pad: the name of a slot stands at the slot's own index.
    SV *const vname = AvARRAY(TL_comppad_name)[v];
    SV *const uname = AvARRAY(TL_comppad_name)[u];
    EXPECT_TRUE(SvPAD_OUR(vname));
    EXPECT_EQ(SvOURSTASH(vname), pkg);
    EXPECT_EQ(SvOURSTASH(uname), TL_defstash) << "our $_ is always main's";

    /* state inside an anonymous sub: every closure gets its own */
    CV *anon = (CV *)Tarn_newSV_type(SVt_PVCV);
    // Assigned whole, so CVf_CLONE is clear to begin with and finding it later shows that
    // declaring the state variable set it.
    CvFLAGS(anon) = CVf_ANON;
    ENTER;
    SAVESPTR(TL_compcv);
    TL_compcv = anon;
    ps->in_declaration = KW_state;
    const PADOFFSET s = Tarn_allocmy("$count", 6, 0);
    EXPECT_TRUE(CvFLAGS(anon) & CVf_CLONE);
    EXPECT_TRUE(SvPAD_STATE(AvARRAY(TL_comppad_name)[s]));
    OP *o = Tarn_my_attrs(Pad(s), nullptr);
    EXPECT_TRUE(o->op_private & OPpPAD_STATE);
    EXPECT_EQ(ps->in_declaration, 0) << "the declaration is over";
    Tarn_op_free(o);
    // Brings back the outer TL_compcv before the sub it pointed at is released.
    LEAVE;
    SvREFCNT_dec(anon);
}

TEST_F(DeclParserTest, WhatCannotBeDeclared)
{
    ps->in_declaration = KW_our;
    OP *o = nullptr;
    // With errors turned into warnings the call returns an op instead of dying, so it can be
    // checked and must be freed. The word our in the message comes from in_declaration.
    const std::string err = Stderr([&] { o = Tarn_my_attrs(Str("text"), nullptr); });
    EXPECT_NE(err.find("Can't declare constant item in \"our\""), std::string::npos) << err;
    EXPECT_FALSE(o->op_private & OPpLVAL_INTRO);
    Tarn_op_free(o);
}

TEST_F(DeclParserTest, PackageAndTheNextStatement)
{
    ENTER;
    Tarn_package(Str("Decl::Next"));
    EXPECT_EQ(ps->statement_line, (U32)-1);
    EXPECT_EQ(ps->expect, EXPECT_STATEMENT);
    LEAVE;
}
