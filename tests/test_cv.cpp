// test_cv.cpp: subs defined from hand-built op trees as the grammar's actions define them: forward
// declarations and placeholders, stubs that keep their identity, prototypes and their mismatch warning,
// constant subs and their native body, redefinition warnings, special blocks queued through the
// definition path, formats, and emptying a code value.
#include <string>

#include "testutil.h"
#include "toke.h"
#include "op_build.h"

namespace {

/* A main package, and the hints hash that the scopes of constant subs give back. */
void S_main_stash(void)
{
    tarn_test_main_stash();
    if (!TL_hintgv)
        TL_hintgv = Tarn_gv_fetchpvn_flags("\010", 1, GVarg_ADDMULTI, SVt_PVHV);
}

void S_no_peep(OP *) {}

/* Every test compiles in a scope of its own; const ops need no check routine and nothing is optimised. */
class CvTest : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        S_main_stash();
        floor0 = TL_savestack_ix;
        saved_ck_const = TL_check[OP_CONST];
        saved_peep = TL_peepp;
        saved_dowarn = TL_dowarn;
        TL_check[OP_CONST] = Tarn_ck_null;
        TL_peepp = S_no_peep;
        ENTER;
        SAVESPTR(TL_compcv);
        SAVEHPTR(TL_curstash);
        TL_curstash = TL_defstash;
        TL_compcv = nullptr;
        TL_dowarn = 0;
    }
    void TearDown() override
    {
        LEAVE;
        EXPECT_EQ(TL_savestack_ix, floor0);
        TL_check[OP_CONST] = saved_ck_const;
        TL_peepp = saved_peep;
        TL_dowarn = saved_dowarn;
        TarnTemporaries::TearDown();
    }

    static OP *Const(SV *sv) { return Tarn_newSVOP(OP_CONST, 0, sv); }
    static OP *Str(const char *s) { return Const(Tarn_newSVpv(s, 0)); }

    /* What the grammar does around a named sub: open the body, hold the compiling sub until the
       scope ends, and hand one more reference to the definition. */
    static CV *Define(const char *name, const char *proto, OP *block, OP *attrs = nullptr)
    {
        const I32 floor = Tarn_start_subparse(0, 0);
        SAVEFREESV(TL_compcv);
        SvREFCNT_inc_simple_void_NN(TL_compcv);
        return Tarn_newATTRSUB(floor, name ? Str(name) : nullptr, proto ? Str(proto) : nullptr, attrs, block);
    }

    static GV *Glob(const char *name, I32 flags = 0)
    {
        return Tarn_gv_fetchpvn_flags(name, strlen(name), flags, SVt_PVCV);
    }

    static SV *StashEntry(const char *name)
    {
        SV **const svp = hv_fetch(TL_defstash, name, (I32)strlen(name), 0);
        return svp ? *svp : nullptr;
    }

    /* Runs code and returns what it wrote to standard error. */
    template <typename F>
    static std::string Stderr(F code)
    {
        ::testing::internal::CaptureStderr();
        code();
        return ::testing::internal::GetCapturedStderr();
    }

    I32 floor0 = 0;
    Tarn_check_t saved_ck_const = nullptr;
    Tarn_peep_t saved_peep = nullptr;
    U8 saved_dowarn = 0;
};

/* Calls a native sub with the argument-stack convention and returns how many values it left. */
I32 S_call_native(CV *cv, SV **args, I32 nargs, SV **first)
{
    dSP;
    PUSHMARK(SP);
    EXTEND(SP, nargs);
    for (I32 i = 0; i < nargs; i++)
        *++SP = args[i];
    PUTBACK;
    SV **const base = TL_stack_sp - nargs;
    CvXSUB(cv)(cv);
    const I32 count = (I32)(TL_stack_sp - base);
    *first = count > 0 ? base[1] : nullptr;
    TL_stack_sp = base;
    return count;
}

} // namespace

TEST_F(CvTest, OpeningASubBodySavesTheCompileState)
{
    CV *outer = (CV *)Tarn_newSV_type(SVt_PVCV);
    TL_compcv = outer;
    TL_cop_seqmax = 40;
    const I32 floor = Tarn_start_subparse(0, CVf_ANON);
    CV *inner = TL_compcv;
    EXPECT_NE(inner, outer);
    EXPECT_EQ(SvTYPE(inner), SVt_PVCV);
    EXPECT_TRUE(CvFLAGS(inner) & CVf_ANON);
    EXPECT_EQ(CvOUTSIDE(inner), outer);
    EXPECT_EQ(SvREFCNT(outer), 2u) << "the enclosing sub is held";
    EXPECT_EQ(CvOUTSIDE_SEQ(inner), 40u);
    ASSERT_NE(CvPADLIST(inner), nullptr);
    EXPECT_EQ(TL_comppad, (AV *)PadlistARRAY(CvPADLIST(inner))[1]) << "the body's pad is current";
    LEAVE_SCOPE(floor);
    EXPECT_EQ(TL_compcv, outer) << "the enclosing sub comes back";
    SvREFCNT_dec(inner);
    EXPECT_EQ(SvREFCNT(outer), 1u);
    TL_compcv = nullptr;
    SvREFCNT_dec(outer);
}

TEST_F(CvTest, DeclarationOfANewNameLeavesAPlaceholder)
{
    std::string err = Stderr([] { EXPECT_EQ(Define("ph_plain", nullptr, nullptr), nullptr); });
    SV *plain = StashEntry("ph_plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(SvTYPE(plain), SVt_PVGV) << "no glob for a mere declaration";
    EXPECT_TRUE(SvIOK(plain) && SvIVX(plain) == -1) << "a declaration without prototype is -1";

    err += Stderr([] { EXPECT_EQ(Define("ph_proto", "$", nullptr), nullptr); });
    SV *proto = StashEntry("ph_proto");
    ASSERT_TRUE(proto && SvPOK(proto));
    EXPECT_EQ(std::string(SvPVX(proto), SvCUR(proto)), "$");
    EXPECT_EQ(err, "") << "a first declaration has nothing to mismatch";
    EXPECT_EQ(TL_compcv, nullptr) << "the compiling sub is released";

    /* a second declaration compares with the placeholder, which names no glob */
    err = Stderr([] { Define("ph_proto", "$$", nullptr); });
    EXPECT_NE(err.find("Prototype mismatch: ($) vs ($$)"), std::string::npos) << err;
    EXPECT_EQ(std::string(SvPVX(proto), SvCUR(proto)), "$$");
    err = Stderr([] { Define("ph_plain", nullptr, nullptr); });
    EXPECT_EQ(err, "") << "none against none";

    /* something else in the slot is a runaway */
    SV *odd = StashEntry("ph_proto");
    Tarn_sv_setiv(odd, 7);
    err = Stderr([] { Define("ph_proto", nullptr, nullptr); });
    EXPECT_NE(err.find("Runaway prototype"), std::string::npos) << err;
}

TEST_F(CvTest, APlaceholderBecomesAStubWhenTheNameIsLookedUp)
{
    Define("ph_later", "$$", nullptr);
    GV *gv = Glob("ph_later", GVarg_ADD);
    ASSERT_TRUE(gv && SvTYPE(gv) == SVt_PVGV);
    CV *stub = GvCV(gv);
    ASSERT_NE(stub, nullptr) << "the declared sub exists";
    EXPECT_EQ(CvROOT(stub), nullptr);
    EXPECT_EQ(std::string(SvPVX(stub), SvCUR(stub)), "$$") << "with its declared prototype";
    EXPECT_EQ(Define("ph_later", "$$", nullptr), stub) << "a later declaration finds the stub";
}

TEST_F(CvTest, DeclarationOfAKnownGlobLeavesAStub)
{
    GV *gv = Glob("stub_a", GVarg_ADDMULTI);
    ASSERT_NE(gv, nullptr);
    CV *cv = Define("stub_a", "$", nullptr);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(GvCV(gv), cv) << "the glob holds the stub";
    EXPECT_EQ(CvROOT(cv), nullptr) << "no body";
    EXPECT_EQ(CvGV(cv), gv);
    EXPECT_EQ(CvSTASH(cv), TL_defstash);
    EXPECT_EQ(std::string(SvPVX(cv), SvCUR(cv)), "$");
    EXPECT_EQ(SvREFCNT(cv), 1u) << "the glob's reference only";

    /* a second declaration keeps the same stub and compares prototypes, naming the sub */
    std::string err = Stderr([&] { EXPECT_EQ(Define("stub_a", "$$", nullptr), cv); });
    EXPECT_NE(err.find("Prototype mismatch: sub main::stub_a ($) vs ($$)"), std::string::npos) << err;
    err = Stderr([&] { Define("stub_a", nullptr, nullptr); });
    EXPECT_NE(err.find("Prototype mismatch: sub main::stub_a ($$) vs none"), std::string::npos) << err;

    /* the prototype warning is on by default and off when the category is turned off */
    STRLEN *const saved = TL_compiling.cop_warnings;
    COP *const saved_cop = TL_curcop;
    TL_curcop = &TL_compiling;
    TL_compiling.cop_warnings = pWARN_NONE;
    err = Stderr([&] { Define("stub_a", "@", nullptr); });
    TL_compiling.cop_warnings = saved;
    TL_curcop = saved_cop;
    EXPECT_EQ(err, "");
}

TEST_F(CvTest, PrototypeComparison)
{
    CV *with = (CV *)Tarn_newSV_type(SVt_PVCV);
    Tarn_sv_setpvn((SV *)with, "$;$", 3);
    CV *without = (CV *)Tarn_newSV_type(SVt_PVCV);
    GV *gv = Glob("ckproto_x", GVarg_ADDMULTI);
    struct Case {
        CV *cv;
        const GV *gv;
        const char *proto;
        const char *expect; /* null: no warning */
    } cases[] = {
        {with, gv, "$;$", nullptr},
        {without, gv, nullptr, nullptr},
        {with, gv, "$", "Prototype mismatch: sub main::ckproto_x ($;$) vs ($)"},
        {with, nullptr, nullptr, "Prototype mismatch: ($;$) vs none"},
        {without, gv, "", "Prototype mismatch: sub main::ckproto_x: none vs ()"},
        {with, gv, "$;$$", "Prototype mismatch: sub main::ckproto_x ($;$) vs ($;$$)"},
    };
    for (const Case &c : cases) {
        const std::string err = Stderr([&] {
            Tarn_cv_ckproto_len(c.cv, c.gv, c.proto, c.proto ? strlen(c.proto) : 0);
        });
        if (c.expect)
            EXPECT_NE(err.find(c.expect), std::string::npos) << err;
        else
            EXPECT_EQ(err, "") << (c.proto ? c.proto : "(none)");
    }
    SvREFCNT_dec(with);
    SvREFCNT_dec(without);
}

TEST_F(CvTest, ConstantSubsFromNativeCode)
{
    SV *val = Tarn_newSViv(42);
    HV *stash = Tarn_gv_stashpvn("ConstPkg", 8, GVarg_ADD);
    CV *cv = Tarn_newCONSTSUB(stash, "answer", val);
    GV *gv = Tarn_gv_fetchpvn_flags("ConstPkg::answer", 16, 0, SVt_PVCV);
    ASSERT_NE(gv, nullptr) << "named in the given package, not the current one";
    EXPECT_EQ(GvCV(gv), cv);
    EXPECT_EQ(TL_curstash, TL_defstash) << "the current package comes back";
    EXPECT_TRUE((CvFLAGS(cv) & (CVf_CONST | CVf_ISXSUB)) == (CVf_CONST | CVf_ISXSUB));
    EXPECT_TRUE(SvPOK(cv));
    EXPECT_EQ(SvCUR(cv), 0u) << "the empty prototype";
    EXPECT_EQ(Tarn_cv_const_sv(cv), val);
    EXPECT_EQ(CvXSUB(cv), Tarn_const_sv_xsub);

    /* called as a native sub: the value itself, whatever the arguments */
    SV *args[3] = {Tarn_sv_2mortal(Tarn_newSViv(1)), Tarn_sv_2mortal(Tarn_newSViv(2)),
                   Tarn_sv_2mortal(Tarn_newSViv(3))};
    for (I32 n = 0; n <= 3; n++) {
        SV *first = nullptr;
        EXPECT_EQ(S_call_native(cv, args, n, &first), 1) << n << " arguments";
        EXPECT_EQ(first, val);
    }

    /* anonymous, and without a value */
    CV *anon = Tarn_newCONSTSUB(nullptr, nullptr, nullptr);
    EXPECT_TRUE(CvFLAGS(anon) & CVf_ANON);
    EXPECT_EQ(Tarn_cv_const_sv(anon), nullptr);
    SV *first = nullptr;
    EXPECT_EQ(S_call_native(anon, args, 2, &first), 0) << "no value, no results";
    SvREFCNT_dec(anon);

    EXPECT_EQ(Tarn_cv_const_sv(nullptr), nullptr);
    CV *plain = (CV *)Tarn_newSV_type(SVt_PVCV);
    EXPECT_EQ(Tarn_cv_const_sv(plain), nullptr);
    SvREFCNT_dec(plain);
}

TEST_F(CvTest, EmptyPrototypeAndOneConstantMakeAConstantSub)
{
    SV *val = Tarn_newSVpv("pi-ish", 0);
    CV *cv = Define("const_def", "", Const(val));
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(GvCV(Glob("const_def")), cv);
    EXPECT_TRUE(CvFLAGS(cv) & CVf_CONST);
    EXPECT_EQ(Tarn_cv_const_sv(cv), val);
    EXPECT_EQ(SvREFCNT(val), 1u) << "the sub's reference; the block's went with the block";
    EXPECT_EQ(TL_compcv, nullptr);

    /* a stub keeps its identity when it becomes the constant */
    Glob("const_stub", GVarg_ADDMULTI);
    CV *stub = Define("const_stub", "", nullptr);
    ASSERT_NE(stub, nullptr);
    SV *val2 = Tarn_newSViv(7);
    EXPECT_EQ(Define("const_stub", "", Const(val2)), stub);
    EXPECT_TRUE((CvFLAGS(stub) & (CVf_CONST | CVf_ISXSUB)) == (CVf_CONST | CVf_ISXSUB));
    EXPECT_EQ(Tarn_cv_const_sv(stub), val2);
    EXPECT_EQ(CvXSUB(stub), Tarn_const_sv_xsub);

    /* an anonymous one is made but kept nowhere; a sub named __ANON__ stays */
    CV *named_anon = Tarn_newXS("main::__ANON__", [](CV *) {}, "a.c");
    SV *val3 = Tarn_newSViv(9);
    CV *anon = Define(nullptr, "", Const(val3));
    ASSERT_NE(anon, nullptr);
    EXPECT_EQ(GvCV(Glob("__ANON__")), named_anon);
    EXPECT_TRUE(CvFLAGS(anon) & CVf_ANON);
    EXPECT_EQ(Tarn_cv_const_sv(anon), val3);
    SvREFCNT_dec(anon);
}

TEST_F(CvTest, ConstantDetection)
{
    EXPECT_EQ(Tarn_op_const_sv(nullptr, nullptr), nullptr);
    /* each const op below owns a reference of its own; the temporaries stack holds the last */
    SV *a = Tarn_sv_2mortal(Tarn_newSViv(1));
    SV *b = Tarn_sv_2mortal(Tarn_newSViv(2));
    OP *lone = Const(SvREFCNT_inc(a));
    EXPECT_EQ(Tarn_op_const_sv(lone, nullptr), a) << "an unthreaded leaf links to itself";
    Tarn_op_free(lone);

    /* a statement sequence: the first statement op is passed over */
    OP *seq = Tarn_newLISTOP(OP_LINESEQ, 0, Tarn_newOP(OP_NULL, 0), Const(SvREFCNT_inc(a)));
    EXPECT_EQ(Tarn_op_const_sv(seq, nullptr), a);
    Tarn_op_free(seq);

    /* a threaded chain: pushmark, const, leavesub */
    OP *pm = Tarn_newOP(OP_PUSHMARK, 0);
    OP *c = Const(SvREFCNT_inc(b));
    OP *leave = Tarn_newOP(OP_NULL, 0);
    leave->op_type = OP_LEAVESUB;
    pm->op_next = c;
    c->op_next = leave;
    leave->op_next = nullptr;
    EXPECT_EQ(Tarn_op_const_sv(pm, nullptr), b) << "the walk stops at the sub's exit";

    /* two values are no constant */
    OP *c2 = Const(SvREFCNT_inc(a));
    c->op_next = c2;
    c2->op_next = leave;
    EXPECT_EQ(Tarn_op_const_sv(pm, nullptr), nullptr);
    /* nor is an op that computes */
    c->op_type = OP_ADD;
    c->op_next = leave;
    EXPECT_EQ(Tarn_op_const_sv(pm, nullptr), nullptr);
    c->op_type = OP_CONST;
    Tarn_op_free(pm);
    Tarn_op_free(c);
    Tarn_op_free(c2);
    leave->op_type = OP_NULL;
    Tarn_op_free(leave);
}

TEST_F(CvTest, RedefinitionWarnings)
{
    /* a constant redefined by a different value warns even with warnings off */
    Define("redef_k", "", Const(Tarn_newSViv(1)));
    std::string err = Stderr([] { Define("redef_k", "", Const(Tarn_newSViv(2))); });
    EXPECT_NE(err.find("Constant subroutine redef_k redefined"), std::string::npos) << err;
    EXPECT_EQ(SvIVX(Tarn_cv_const_sv(GvCV(Glob("redef_k")))), 2) << "the definition goes on";

    /* the same value: silent unless the category is on */
    err = Stderr([] { Define("redef_k", "", Const(Tarn_newSViv(2))); });
    EXPECT_EQ(err, "");
    TL_dowarn = 1;
    err = Stderr([] { Define("redef_k", "", Const(Tarn_newSViv(2))); });
    EXPECT_NE(err.find("Constant subroutine redef_k redefined"), std::string::npos) << err;
    TL_dowarn = 0;

    /* a native sub redefined: only with the category on, and without "Constant" */
    Tarn_newXS_flags("main::redef_x", [](CV *) {}, "x.c", "", 0);
    err = Stderr([] { Define("redef_x", "", Const(Tarn_newSViv(3))); });
    EXPECT_EQ(err, "");
    Tarn_newXS_flags("main::redef_x", [](CV *) {}, "x.c", "", 0);
    TL_dowarn = 1;
    err = Stderr([] { Define("redef_x", "", Const(Tarn_newSViv(3))); });
    EXPECT_NE(err.find("Subroutine redef_x redefined"), std::string::npos) << err;
    EXPECT_EQ(err.find("Constant"), std::string::npos) << err;
    TL_dowarn = 0;
}

TEST_F(CvTest, DeclarationOfADefinedSubKeepsIt)
{
    CV *xs = Tarn_newXS_flags("main::decl_defined", [](CV *) {}, "d.c", "$", 0);
    std::string err = Stderr([&] { EXPECT_EQ(Define("decl_defined", "$", nullptr), xs); });
    EXPECT_EQ(err, "") << "same prototype";
    EXPECT_EQ(GvCV(Glob("decl_defined")), xs);
    EXPECT_NE(CvXSUB(xs), nullptr) << "the body stays";
    EXPECT_EQ(TL_compcv, nullptr) << "the scope has ended";
}

TEST_F(CvTest, SubsWithABody)
{
    /* a declaration followed by a definition: the declared sub receives the body */
    Glob("body_a", GVarg_ADDMULTI);
    CV *stub = Define("body_a", nullptr, nullptr);
    const U32 gen = TL_breakable_sub_gen;
    std::string err = Stderr([&] {
        EXPECT_EQ(Define("body_a", nullptr, Tarn_newLISTOP(OP_LINESEQ, 0, Tarn_newOP(OP_NULL, 0), Str("v"))), stub);
    });
    EXPECT_EQ(err, "") << "no redefinition";
    ASSERT_NE(CvROOT(stub), nullptr);
    EXPECT_EQ(CvROOT(stub)->op_type, (unsigned)OP_LEAVESUB);
    EXPECT_TRUE(CvROOT(stub)->op_private & OPpREFCOUNTED);
    EXPECT_EQ(CvROOT(stub)->op_targ, 1u) << "one owner of the tree";
    EXPECT_EQ(CvROOT(stub)->op_next, nullptr);
    EXPECT_NE(CvSTART(stub), nullptr);
    EXPECT_EQ(TL_breakable_sub_gen, gen + 1);
    EXPECT_NE(CvPADLIST(stub), nullptr) << "the compiled body's pads moved over";
    EXPECT_EQ(CvGV(stub), Glob("body_a"));

    /* a second definition warns under the category */
    TL_dowarn = 1;
    err = Stderr([] { Define("body_a", nullptr, Tarn_newLISTOP(OP_LINESEQ, 0, Tarn_newOP(OP_NULL, 0), Str("w"))); });
    TL_dowarn = 0;
    EXPECT_NE(err.find("Subroutine body_a redefined"), std::string::npos) << err;
    EXPECT_NE(GvCV(Glob("body_a")), stub);

    /* special blocks through the definition path */
    const I32 ends = TL_endav ? AvFILLp(TL_endav) + 1 : 0;
    CV *end = Define("END", nullptr, Tarn_newLISTOP(OP_LINESEQ, 0, Tarn_newOP(OP_NULL, 0), Str("e")));
    ASSERT_NE(TL_endav, nullptr);
    EXPECT_EQ(AvFILLp(TL_endav) + 1, ends + 1);
    EXPECT_EQ(AvARRAY(TL_endav)[0], (SV *)end) << "END blocks go to the front";
    EXPECT_EQ(GvCV(Glob("END")), nullptr) << "a queued block leaves its glob";
    CV *init = Define("Other::INIT", nullptr, Tarn_newLISTOP(OP_LINESEQ, 0, Tarn_newOP(OP_NULL, 0), Str("i")));
    EXPECT_EQ(AvARRAY(TL_initav)[AvFILLp(TL_initav)], (SV *)init) << "INIT blocks go to the back";
    CV *notspecial = Define("ENDING", nullptr, Tarn_newLISTOP(OP_LINESEQ, 0, Tarn_newOP(OP_NULL, 0), Str("n")));
    EXPECT_EQ(GvCV(Glob("ENDING")), notspecial);

    /* an anonymous sub with an empty body still gets a statement */
    const I32 floor = Tarn_start_subparse(0, CVf_ANON);
    SAVEFREESV(TL_compcv);
    SvREFCNT_inc_simple_void_NN(TL_compcv);
    CV *anon = Tarn_newATTRSUB(floor, nullptr, nullptr, nullptr, Tarn_newOP(OP_STUB, 0));
    ASSERT_NE(CvROOT(anon), nullptr);
    OP *body = cUNOPx(CvROOT(anon))->op_first;
    ASSERT_NE(body, nullptr);
    const unsigned first = body->op_type == OP_LINESEQ ? cLISTOPx(body)->op_first->op_type : body->op_type;
    EXPECT_TRUE(first == OP_NEXTSTATE || first == OP_DBSTATE) << TL_op_name[first];
    EXPECT_EQ(SvREFCNT(anon), 1u) << "the caller's reference";
    SvREFCNT_dec(anon);
}

TEST_F(CvTest, FormatWithoutNameIsStdout)
{
    const I32 floor = Tarn_start_subparse(1, 0);
    SAVEFREESV(TL_compcv);
    SvREFCNT_inc_simple_void_NN(TL_compcv);
    CV *fmt = TL_compcv;
    Tarn_newFORM(floor, nullptr, Tarn_newLISTOP(OP_LINESEQ, 0, Tarn_newOP(OP_NULL, 0), Str("f")));
    GV *gv = Tarn_gv_fetchpvn_flags("STDOUT", 6, 0, SVt_PVFM);
    ASSERT_NE(gv, nullptr);
    EXPECT_EQ(GvFORM(gv), fmt);
    EXPECT_EQ(SvTYPE(fmt), SVt_PVFM);
    EXPECT_EQ(CvROOT(fmt)->op_type, (unsigned)OP_LEAVEWRITE);
}

/* These croak, and a croak unwinds the whole save stack: they run outside any fixture scope. */
TEST(CvCroak, Failures)
{
    S_main_stash();
    Tarn_check_t const saved_ck_const = TL_check[OP_CONST];
    TL_check[OP_CONST] = Tarn_ck_null;
    std::string err;

    /* my sub: every op is freed when the scope unwinds */
    TARN_CROAK_TEXT(err, {
        const I32 floor = Tarn_start_subparse(0, 0);
        Tarn_newMYSUB(floor, Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpv("lex", 0)), nullptr, nullptr,
                      Tarn_newOP(OP_NULL, 0));
    });
    EXPECT_NE(err.find("\"my sub\" not yet implemented"), std::string::npos) << err;

    /* a running sub cannot be emptied */
    CV *cv = (CV *)Tarn_newSV_type(SVt_PVCV);
    OP *root = Tarn_newOP(OP_NULL, 0);
    CvROOT(cv) = root;
    CvDEPTH(cv) = 1;
    TARN_CROAK_TEXT(err, Tarn_cv_undef(cv));
    EXPECT_NE(err.find("Can't undef active subroutine"), std::string::npos) << err;
    EXPECT_EQ(CvROOT(cv), root) << "nothing is changed";
    CvDEPTH(cv) = 0;
    Tarn_cv_undef(cv);
    EXPECT_EQ(CvROOT(cv), nullptr);
    EXPECT_EQ(CvSTART(cv), nullptr);
    SvREFCNT_dec(cv);

    /* use with a module name or version that is not a constant */
    OP *notconst = Tarn_newOP(OP_PUSHMARK, 0);
    TARN_CROAK_TEXT(err, Tarn_utilize(1, TL_savestack_ix, nullptr, notconst, nullptr));
    EXPECT_NE(err.find("Module name must be constant"), std::string::npos) << err;
    Tarn_op_free(notconst);
    OP *id = Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpv("Some::Module", 0));
    OP *ver = Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpv("abc", 0));
    OP *list = Tarn_newOP(OP_PUSHMARK, 0);
    TARN_CROAK_TEXT(err, Tarn_utilize(1, TL_savestack_ix, ver, id, list));
    EXPECT_NE(err.find("Version number must be a constant number"), std::string::npos) << err;
    Tarn_op_free(id);
    Tarn_op_free(ver);
    Tarn_op_free(list);

    TARN_CROAK_TEXT(err, Tarn_allocmy("$x", 2, 1));
    EXPECT_NE(err.find("panic: allocmy illegal flag bits 0x1"), std::string::npos) << err;

    TL_check[OP_CONST] = saved_ck_const;
}

TEST_F(CvTest, UnderAParserState)
{
    parser_state *const saved_parser = TL_parser;
    COP *const saved_cop = TL_curcop;
    parser_state *ps;
    Newxz(ps, 1, parser_state);
    ps->lexer_state = LEXST_NORMAL;
    TL_parser = ps;
    TL_curcop = &TL_compiling;
    const line_t line = CopLINE(&TL_compiling);
    CopLINE_set(&TL_compiling, 30);

    /* a redefinition is reported at the line where the definition's statement began */
    Define("parse_k", "", Const(Tarn_newSViv(1)));
    ps->statement_line = 12;
    std::string err = Stderr([] { Define("parse_k", "", Const(Tarn_newSViv(2))); });
    EXPECT_NE(err.find("Constant subroutine parse_k redefined"), std::string::npos) << err;
    EXPECT_NE(err.find(" line 12."), std::string::npos) << err;
    EXPECT_EQ(CopLINE(&TL_compiling), 30u) << "the line comes back";
    EXPECT_EQ(ps->statement_line, (U32)-1) << "the definition ends the statement";

    /* after a compile error a named definition is recorded without its body */
    ps->errors = 1;
    const U32 gen = TL_breakable_sub_gen;
    CV *cv = Define("parse_err", "$", Const(Tarn_newSViv(3)));
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(GvCV(Glob("parse_err")), cv);
    EXPECT_EQ(std::string(SvPVX(cv), SvCUR(cv)), "$");
    EXPECT_EQ(CvROOT(cv), nullptr);
    EXPECT_EQ(TL_breakable_sub_gen, gen);

    CopLINE_set(&TL_compiling, line);
    TL_parser = saved_parser;
    TL_curcop = saved_cop;
    Safefree(ps);
}
