// test_pp_sub.cpp: sub calls at run time: the values a call can name, compiled subs defined as the grammar
// defines them and called through hand-built call ops, @_ as aliases of the arguments, results by context,
// recursion with its pads and warning, the returns of lvalue subs, and native subs.
#include <string>
#include <vector>

#include "testutil.h"
#include "op_build.h"
#include "pp.h"

namespace {

/* ---- What the bodies of the test subs do and see. ---- */

struct BodySeen {
    int runs;
    CV *cv;
    I32 depth;          /* of the sub running */
    AV *args;           /* @_ as the body saw it */
    std::vector<SV *> arg_values;
    std::vector<bool> args_temp;
    std::vector<bool> args_readonly;
    AV *pad;
    U8 cx_type, cx_gimme;
    U16 cx_private;
};

static struct {
    std::vector<SV *> results; /* pushed by the body */
    void (*action)(void);      /* run first, when set */
    std::vector<BodySeen> seen;
} body;

static OP *pp_body(void)
{
    const CX_FRAME *const cx = &cxstack[cxstack_ix];
    BodySeen s{};
    s.runs = (int)body.seen.size() + 1;
    s.cv = cx->cx_blk.u.cx_sub.code;
    s.depth = CvDEPTH(s.cv);
    s.args = GvAV(TL_defgv);
    for (SSize_t i = 0; s.args && i <= AvFILLp(s.args); i++) {
        s.arg_values.push_back(AvARRAY(s.args)[i]);
        s.args_temp.push_back(AvARRAY(s.args)[i] && SvTEMP(AvARRAY(s.args)[i]));
        s.args_readonly.push_back(AvARRAY(s.args)[i] && SvREADONLY(AvARRAY(s.args)[i]));
    }
    s.pad = TL_comppad;
    s.cx_type = cx->cx_blk.type;
    s.cx_gimme = cx->cx_blk.gimme;
    s.cx_private = cx->cx_blk.private_;
    body.seen.push_back(s);
    if (body.action)
        body.action();
    dSP;
    EXTEND(sp, (SSize_t)body.results.size());
    for (SV *sv : body.results)
        PUSHs(sv);
    PUTBACK;
    return TL_op->op_next;
}

void S_no_peep(OP *) {}

/* ---- Hand-built calls: pushmark, a constant op per argument (pushing the value itself, so that the
   sub sees the caller's variables), a constant op for the sub value, entersub. ---- */

struct CallOps {
    SVOP ops[48];
    int n;
};

/* How the call finds its sub: the value as it is, the method op on it, or the method_named op. */
enum class Lookup { none, method, method_named };

/* Runs a call from the current stack top; returns the values the call left, taken off the stack. */
static std::vector<SV *> run_call(CallOps &c, SV *sub, const std::vector<SV *> &args, U8 flags, U8 priv,
                                  Lookup lookup = Lookup::none)
{
    c = CallOps{};
    auto add = [&](Tarn_ppaddr_t fn, SV *sv) {
        SVOP *o = &c.ops[c.n];
        o->op_ppaddr = fn;
        o->op_sv = sv;
        if (c.n)
            c.ops[c.n - 1].op_next = (OP *)o;
        c.n++;
        return o;
    };
    add(Tarn_pp_pushmark, nullptr);
    for (SV *a : args)
        add(Tarn_pp_const, a);
    if (lookup == Lookup::method_named) {
        add(Tarn_pp_method_named, sub)->op_type = OP_METHOD_NAMED;
    } else {
        add(Tarn_pp_const, sub);
        if (lookup == Lookup::method)
            add(Tarn_pp_method, nullptr)->op_type = OP_METHOD;
    }
    SVOP *call = add(Tarn_pp_entersub, nullptr);
    call->op_type = OP_ENTERSUB;
    call->op_flags = flags;
    call->op_private = priv;

    const SSize_t base = TL_stack_sp - TL_stack_base;
    OP *const oldop = TL_op;
    TL_op = (OP *)&c.ops[0];
    TL_runops();
    TL_op = oldop;
    std::vector<SV *> out(TL_stack_base + base + 1, TL_stack_sp + 1);
    TL_stack_sp = TL_stack_base + base;
    return out;
}

class PPSub : public TarnTemporaries {
  protected:
    I32 floor0 = 0, cx0 = 0, scope0 = 0;
    SSize_t sp0 = 0;
    COP cop{};
    COP *saved_curcop = nullptr;
    Tarn_check_t saved_ck_const = nullptr;
    Tarn_peep_t saved_peep = nullptr;
    U8 saved_dowarn = 0;
    CallOps ops;

    void SetUp() override
    {
        tarn_test_main_stash();
        if (!TL_defgv)
            TL_defgv = MUTABLE_GV(SvREFCNT_inc(Tarn_gv_fetchpvn_flags("_", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV)));
        if (!GvAV(TL_defgv))
            Tarn_gv_add_by_type(TL_defgv, SVt_PVAV);
        if (!TL_errgv)
            TL_errgv = MUTABLE_GV(SvREFCNT_inc(Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV)));
        if (!GvSV(TL_errgv))
            Tarn_gv_add_by_type(TL_errgv, SVt_PV);
        saved_ck_const = TL_check[OP_CONST];
        saved_peep = TL_peepp;
        saved_dowarn = TL_dowarn;
        TL_check[OP_CONST] = Tarn_ck_null;
        TL_peepp = S_no_peep;
        TL_dowarn = 0;
        saved_curcop = TL_curcop;
        cop.cop_line = 7;
        cop.cop_warnings = TL_compiling.cop_warnings;
        CopSTASH(&cop) = TL_defstash;
        TL_curcop = &cop;
        body.results.clear();
        body.action = nullptr;
        body.seen.clear();
        floor0 = TL_savestack_ix;
        cx0 = cxstack_ix;
        sp0 = TL_stack_sp - TL_stack_base;
        ENTER;
        SAVETMPS;
        scope0 = TL_scopestack_ix;
        SAVESPTR(TL_compcv);
        SAVEHPTR(TL_curstash);
        TL_curstash = TL_defstash;
        TL_compcv = nullptr;
    }
    void TearDown() override
    {
        EXPECT_EQ(TL_scopestack_ix, scope0) << "scopes";
        EXPECT_EQ(cxstack_ix, cx0) << "context records";
        EXPECT_EQ(TL_stack_sp - TL_stack_base, sp0) << "argument stack";
        EXPECT_EQ(TL_curcop, &cop) << "the caller's statement";
        FREETMPS;
        LEAVE;
        EXPECT_EQ(TL_savestack_ix, floor0);
        TL_check[OP_CONST] = saved_ck_const;
        TL_peepp = saved_peep;
        TL_dowarn = saved_dowarn;
        TL_curcop = saved_curcop;
        TarnTemporaries::TearDown();
    }

    /* `sub NAME { BODY }` (anonymous without a name): one statement whose op is pp_body. */
    static CV *Define(const char *name, bool lvalue = false)
    {
        COP *const runtime_cop = TL_curcop;
        TL_curcop = &TL_compiling;
        const I32 floor = Tarn_start_subparse(0, name ? 0 : CVf_ANON);
        SAVEFREESV(TL_compcv);
        SvREFCNT_inc_simple_void_NN(TL_compcv);
        OP *const op = Tarn_newOP(OP_CUSTOM, 0);
        op->op_ppaddr = pp_body;
        OP *const block = Tarn_newSTATEOP(0, nullptr, op);
        CV *const cv = Tarn_newATTRSUB(floor, name ? Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpv(name, 0)) : nullptr,
                                       nullptr, nullptr, block);
        TL_curcop = runtime_cop;
        if (lvalue) {
            CvFLAGS(cv) |= CVf_LVALUE;
            CvROOT(cv)->op_ppaddr = Tarn_pp_leavesublv;
        }
        if (!name)
            Tarn_sv_2mortal(MUTABLE_SV(cv));
        return cv;
    }

    std::vector<SV *> Call(SV *sub, const std::vector<SV *> &args, U8 want, U8 priv = 0, bool stacked = true)
    {
        return run_call(ops, sub, args, (U8)(want | (stacked ? OPf_STACKED : 0)), priv);
    }

    /* Runs code inside an eval scope of its own; returns $@, and in *level how the code was left (0: it
       returned, 3: it died into the eval). */
    template <typename F>
    static std::string InEval(F code, int *level = nullptr)
    {
        OP *const oldop = TL_op;
        TL_op = nullptr;
        CX_FRAME *cx = Tarn_create_eval_scope(0);
        cx->cx_blk.u.cx_eval.return_op = nullptr;
        const SSize_t base = TL_stack_sp - TL_stack_base;
        int left;
        TARN_CATCH(left, code());
        if (left == 0)
            Tarn_delete_eval_scope();
        TL_restartop = nullptr;
        TL_stack_sp = TL_stack_base + base;
        TL_op = oldop;
        if (level)
            *level = left;
        return std::string(SvPV_nolen(ERRSV));
    }

    /* A call that dies: returns $@. */
    std::string CallDies(SV *sub, const std::vector<SV *> &args, U8 want, U8 priv = 0)
    {
        int level;
        std::string err = InEval([&] { (void)Call(sub, args, want, priv); }, &level);
        EXPECT_EQ(level, 3) << "the call died into the eval";
        return err;
    }

    static SV *Mortal(IV i) { return Tarn_sv_2mortal(Tarn_newSViv(i)); }
    static SV *Var(IV i)
    {
        SV *sv = Tarn_newSViv(i);
        SAVEFREESV(sv);
        return sv;
    }
};

} // namespace

/* ---- Results by context. ---- */

/* A temporary comes back as it is; a variable or pad temporary as a copy, so that the caller never holds
   a value the sub's next run changes; scalar context gets the last value, or undef for none. */
TEST_F(PPSub, CompiledSubResultsByContext)
{
    CV *const cv = Define("results");
    SV *const var = Var(5), *const temp = Mortal(6);
    SV *const padtmp = Var(7);
    SvFLAGS(padtmp) |= SVs_PADTMP;
    static const struct {
        const char *what;
        U8 want;
        int results; /* how many of var, temp, padtmp */
        size_t count;
        int copied; /* bit i: result i is a copy */
    } cases[] = {
        {"scalar of a variable", OPf_WANT_SCALAR, 1, 1, 1},
        {"scalar takes the last", OPf_WANT_SCALAR, 2, 1, 0},
        {"scalar of a pad temporary", OPf_WANT_SCALAR, 3, 1, 1},
        {"scalar of nothing", OPf_WANT_SCALAR, 0, 1, 0},
        {"list", OPf_WANT_LIST, 3, 3, 1 | 4},
        {"list of nothing", OPf_WANT_LIST, 0, 0, 0},
        {"void leaves what the body left", OPf_WANT_VOID, 2, 2, 0},
    };
    SV *const all[] = {var, temp, padtmp};
    for (const auto &c : cases) {
        body.results.assign(all, all + c.results);
        std::vector<SV *> got = Call(MUTABLE_SV(cv), {Mortal(1)}, c.want);
        ASSERT_EQ(got.size(), c.count) << c.what;
        if (c.results == 0 && c.count == 1) {
            EXPECT_EQ(got[0], &TL_sv_undef) << c.what;
            continue;
        }
        for (size_t i = 0; i < got.size(); i++) {
            const size_t from = c.want == OPf_WANT_SCALAR ? (size_t)c.results - 1 : i;
            const bool copy = c.want == OPf_WANT_SCALAR ? (c.copied & 1) : (c.copied >> i) & 1;
            if (copy) {
                EXPECT_NE(got[i], all[from]) << c.what << " #" << i;
                EXPECT_TRUE(SvTEMP(got[i])) << c.what << " #" << i;
                EXPECT_EQ(SvIV(got[i]), SvIV(all[from])) << c.what << " #" << i;
            } else {
                EXPECT_EQ(got[i], all[from]) << c.what << " #" << i;
            }
        }
    }
    EXPECT_EQ(CvDEPTH(cv), 0);
}

/* The record a call pushes: a sub record with arguments, the call's context, and the lvalue bits of the
   calling op and none other. */
TEST_F(PPSub, TheSubRecordCarriesContextAndLvalueBits)
{
    CV *const cv = Define("record");
    static const struct {
        const char *what;
        U8 want, priv;
        bool stacked;
        U8 type;
        U16 priv_kept;
    } cases[] = {
        {"list", OPf_WANT_LIST, 0, true, CXt_SUB | CXp_HASARGS, 0},
        {"scalar, lvalue bits", OPf_WANT_SCALAR, OPpLVAL_INTRO | OPpENTERSUB_INARGS | OPpENTERSUB_DB | 0x02, true,
         CXt_SUB | CXp_HASARGS, OPpLVAL_INTRO | OPpENTERSUB_INARGS},
        {"the caller's @_", OPf_WANT_VOID, 0, false, CXt_SUB, 0},
    };
    for (const auto &c : cases) {
        body.seen.clear();
        (void)Call(MUTABLE_SV(cv), {}, c.want, (U8)(c.priv & ~OPpENTERSUB_DB), c.stacked);
        ASSERT_EQ(body.seen.size(), 1u) << c.what;
        EXPECT_EQ(body.seen[0].cx_type, c.type) << c.what;
        EXPECT_EQ(body.seen[0].cx_gimme, c.want) << c.what;
        EXPECT_EQ(body.seen[0].cx_private, c.priv_kept & ~OPpENTERSUB_DB) << c.what;
        EXPECT_EQ(body.seen[0].depth, 1) << c.what;
    }
}

/* ---- @_. ---- */

static SV *assigned_through_args;
static void assign_first_arg(void)
{
    Tarn_sv_setiv(AvARRAY(GvAV(TL_defgv))[0], 42);
    assigned_through_args = AvARRAY(GvAV(TL_defgv))[0];
}

/* @_ holds the arguments themselves: assigning to $_[0] assigns to the caller's variable. The arguments
   lose their temporary flag while aliased; the caller's @_ is back afterwards and the sub's is empty. */
TEST_F(PPSub, ArgumentsAreAliasesOfTheCallersValues)
{
    CV *const cv = Define("alias");
    SV *const var = Var(1), *const temp = Mortal(2);
    AV *const callers_args = GvAV(TL_defgv);
    const U32 refs = SvREFCNT(var);
    body.action = assign_first_arg;
    (void)Call(MUTABLE_SV(cv), {var, temp}, OPf_WANT_VOID);
    ASSERT_EQ(body.seen.size(), 1u);
    const BodySeen &s = body.seen[0];
    EXPECT_EQ(s.arg_values, std::vector<SV *>({var, temp}));
    EXPECT_EQ(s.args_temp, std::vector<bool>({false, false})) << "no temporary flag while aliased";
    EXPECT_NE(s.args, callers_args);
    EXPECT_EQ(s.args, MUTABLE_AV(AvARRAY(s.pad)[0])) << "@_ is slot 0 of the pad";
    EXPECT_EQ(assigned_through_args, var);
    EXPECT_EQ(SvIV(var), 42) << "the caller's variable was assigned";
    EXPECT_EQ(SvREFCNT(var), refs) << "@_ takes no counts";
    EXPECT_EQ(GvAV(TL_defgv), callers_args);
    EXPECT_EQ(AvFILLp(s.args), -1) << "the sub's @_ is emptied";
    EXPECT_FALSE(AvREAL(s.args));
    EXPECT_TRUE(AvREIFY(s.args));
}

/* More arguments than @_ has room for grow it; the room shifted off its front is used first. */
TEST_F(PPSub, ArgumentArrayGrowsForLongArgumentLists)
{
    CV *const cv = Define("many");
    std::vector<SV *> args;
    for (IV i = 0; i < 40; i++)
        args.push_back(Var(i));
    (void)Call(MUTABLE_SV(cv), args, OPf_WANT_VOID);
    (void)Call(MUTABLE_SV(cv), {args[0]}, OPf_WANT_VOID);
    ASSERT_EQ(body.seen.size(), 2u);
    EXPECT_EQ(body.seen[0].arg_values, args);
    EXPECT_EQ(body.seen[1].arg_values, std::vector<SV *>({args[0]}));
    EXPECT_EQ(body.seen[0].args, body.seen[1].args) << "the same array, reused";
    EXPECT_GE(AvMAX(body.seen[0].args), 39);
}

static AV *kept_args;
static void keep_reified_args(void)
{
    kept_args = GvAV(TL_defgv);
    Tarn_av_reify(kept_args);
    SvREFCNT_inc_simple_void_NN(kept_args);
}

/* A body that stores a reference to @_ makes it real; the array then stays with whoever holds it, owning
   its elements, and the next call gets a fresh one. */
TEST_F(PPSub, AnArgumentArrayKeptByTheBodyIsReplaced)
{
    CV *const cv = Define("keeper");
    SV *const var = Var(3);
    const U32 refs = SvREFCNT(var);
    body.action = keep_reified_args;
    (void)Call(MUTABLE_SV(cv), {var}, OPf_WANT_VOID);
    body.action = nullptr;
    (void)Call(MUTABLE_SV(cv), {var}, OPf_WANT_VOID);
    ASSERT_EQ(body.seen.size(), 2u);
    EXPECT_EQ(body.seen[0].args, kept_args);
    EXPECT_NE(body.seen[1].args, kept_args) << "a fresh @_";
    EXPECT_EQ(AvARRAY(body.seen[1].pad)[0], MUTABLE_SV(body.seen[1].args));
    EXPECT_TRUE(AvREAL(kept_args));
    ASSERT_EQ(AvFILLp(kept_args), 0);
    EXPECT_EQ(AvARRAY(kept_args)[0], var);
    EXPECT_EQ(SvREFCNT(var), refs + 1) << "the kept array counts its element";
    SvREFCNT_dec(kept_args);
    EXPECT_EQ(SvREFCNT(var), refs);
}

/* A call written with & and no argument list runs with the caller's @_ itself. */
TEST_F(PPSub, WithoutAnArgumentListTheCallersArrayIsPassedOn)
{
    CV *const cv = Define("passon");
    AV *const callers_args = GvAV(TL_defgv);
    SV *const var = Var(9);
    Tarn_av_push(callers_args, SvREFCNT_inc(var));
    (void)Call(MUTABLE_SV(cv), {}, OPf_WANT_VOID, 0, false);
    ASSERT_EQ(body.seen.size(), 1u);
    EXPECT_EQ(body.seen[0].args, callers_args);
    EXPECT_EQ(body.seen[0].arg_values, std::vector<SV *>({var}));
    EXPECT_EQ(GvAV(TL_defgv), callers_args);
    Tarn_av_clear(callers_args);
}

/* ---- Recursion. ---- */

static CV *recursing;
static I32 recurse_to;
static std::vector<SV *> inner_results;
static SV *inner_junk;
static void recurse(void)
{
    const I32 depth = CvDEPTH(recursing);
    if (depth >= recurse_to)
        return;
    CallOps inner;
    std::vector<SV *> got = run_call(inner, MUTABLE_SV(recursing), {}, OPf_WANT_SCALAR | OPf_STACKED, 0);
    if (depth == 1)
        inner_results = got;
}

static void recurse_and_litter(void)
{
    if (CvDEPTH(recursing) == 2) {
        inner_junk = SvREFCNT_inc(Tarn_sv_2mortal(Tarn_newSVpvn("junk", 4)));
        return;
    }
    recurse();
}

/* Each depth has a pad of its own, made the first time the depth is reached and used again by later calls
   at that depth; the depth comes back one level at a time. */
TEST_F(PPSub, EachDepthHasItsOwnPadReusedLater)
{
    recursing = Define("deep");
    body.action = recurse;
    for (I32 to : {3, 3, 2}) {
        recurse_to = to;
        (void)Call(MUTABLE_SV(recursing), {}, OPf_WANT_VOID);
        EXPECT_EQ(CvDEPTH(recursing), 0);
    }
    ASSERT_EQ(body.seen.size(), 8u);
    std::vector<AV *> pads;
    for (const BodySeen &s : body.seen)
        pads.push_back(s.pad);
    EXPECT_EQ(body.seen[2].depth, 3);
    EXPECT_NE(pads[0], pads[1]);
    EXPECT_NE(pads[1], pads[2]);
    EXPECT_EQ(pads[3], pads[0]) << "depth 1 again";
    EXPECT_EQ(pads[4], pads[1]) << "depth 2 again";
    EXPECT_EQ(pads[5], pads[2]) << "depth 3 again";
    EXPECT_EQ(PadlistMAX(CvPADLIST(recursing)), 3) << "no pad beyond the deepest call";
    EXPECT_NE(body.seen[0].args, body.seen[1].args) << "each depth has its @_";
}

/* A recursive call's scalar result is a value of its own, and the temporaries it made go when it returns
   rather than piling up until the outermost statement ends. */
TEST_F(PPSub, RecursiveScalarResultsAreFreshAndTheirTemporariesGo)
{
    recursing = Define("litter");
    SV *const var = Var(11);
    body.results = {var};
    body.action = recurse_and_litter;
    recurse_to = 2;
    inner_junk = nullptr;
    std::vector<SV *> got = Call(MUTABLE_SV(recursing), {}, OPf_WANT_SCALAR);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(inner_results.size(), 1u);
    EXPECT_NE(inner_results[0], var) << "a copy";
    EXPECT_NE(inner_results[0], got[0]) << "each call its own value";
    EXPECT_EQ(SvIV(got[0]), 11);
    ASSERT_NE(inner_junk, nullptr);
    EXPECT_EQ(SvREFCNT(inner_junk), 1u) << "the inner call's temporary was freed at its return";
    SvREFCNT_dec(inner_junk);
    inner_junk = nullptr;
}

/* Reaching a depth of exactly 100 warns once, naming the sub; deeper levels do not warn again (and grow
   the context stack on the way), and a later descent warns again. Anonymous subs are named as such. */
TEST_F(PPSub, DeepRecursionWarnsOnceAtDepthOneHundred)
{
    TL_dowarn = G_WARN_ON;
    static const struct {
        const char *name;
        I32 to;
        const char *warned;
    } cases[] = {
        {"main::deep_named", 160, "Deep recursion on subroutine \"main::deep_named\""},
        {"main::deep_shallow", 99, ""},
        {nullptr, 100, "Deep recursion on anonymous subroutine"},
    };
    body.action = recurse;
    for (const auto &c : cases) {
        recursing = Define(c.name);
        recurse_to = c.to;
        ::testing::internal::CaptureStderr();
        (void)Call(MUTABLE_SV(recursing), {}, OPf_WANT_VOID);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (!*c.warned) {
            EXPECT_EQ(err, "") << c.to;
        } else {
            EXPECT_EQ(err.find(c.warned), 0u) << err;
            EXPECT_EQ(err.find("Deep", 1), std::string::npos) << "once: " << err;
        }
    }
}

/* ---- The values a call can name. ---- */

TEST_F(PPSub, TheSubValueMayBeAGlobACodeReferenceOrAName)
{
    CV *const cv = Define("by_any");
    GV *const gv = Tarn_gv_fetchpvn_flags("by_any", 6, 0, SVt_PVCV);
    ASSERT_EQ(GvCV(gv), cv);
    SV *const ref = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(cv)));
    SV *const name = Tarn_sv_2mortal(Tarn_newSVpvn("by_any", 6));
    SV *const qualified = Tarn_sv_2mortal(Tarn_newSVpvn("main::by_any", 12));
    for (SV *sv : {MUTABLE_SV(gv), MUTABLE_SV(cv), ref, name, qualified}) {
        body.seen.clear();
        (void)Call(sv, {}, OPf_WANT_VOID);
        EXPECT_EQ(body.seen.size(), 1u);
    }
}

/* What a failed lookup of import gives: nothing is called and nothing is left. */
TEST_F(PPSub, YesAsTheSubDoesNothing)
{
    std::vector<SV *> got = Call(&TL_sv_yes, {Mortal(1), Mortal(2)}, OPf_WANT_LIST);
    EXPECT_TRUE(got.empty());
}

TEST_F(PPSub, ValuesThatNameNoSubDie)
{
    AV *const av = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    SV *const undef = Tarn_sv_newmortal();
    SV *const ref_to_scalar = Tarn_sv_2mortal(Tarn_newRV(Mortal(1)));
    CV *const anon_stub = MUTABLE_CV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVCV)));
    CvFLAGS(anon_stub) |= CVf_ANON;
    SV *const long_name = Tarn_sv_2mortal(Tarn_newSVpv("a_name_that_is_longer_than_thirty_two_bytes", 0));
    static const char *const long_msg =
        "Can't use string (\"a_name_that_is_longer_than_thirt\"...) as a subroutine ref while \"strict refs\" in use";
    const struct {
        const char *what;
        SV *sub;
        U8 priv;
        const char *msg;
    } cases[] = {
        {"an array", MUTABLE_SV(av), 0, "Not a CODE reference"},
        {"a reference to a scalar", ref_to_scalar, 0, "Not a CODE reference"},
        {"undef", undef, 0, "Can't use an undefined value as a subroutine reference"},
        {"an anonymous stub", MUTABLE_SV(anon_stub), 0, "Undefined subroutine called"},
        {"a glob without a sub", MUTABLE_SV(Tarn_gv_fetchpvn_flags("subless", 7, GVarg_ADD, SVt_PV)), 0,
         "Undefined subroutine &main::subless called"},
        {"an undefined name", Tarn_sv_2mortal(Tarn_newSVpv("nowhere_sub", 0)), 0,
         "Undefined subroutine &main::nowhere_sub called"},
        {"a name under strict refs", Tarn_sv_2mortal(Tarn_newSVpv("short", 0)), HINT_STRICT_REFS,
         "Can't use string (\"short\") as a subroutine ref while \"strict refs\" in use"},
        {"a long name under strict refs", long_name, HINT_STRICT_REFS, long_msg},
    };
    for (const auto &c : cases) {
        const std::string err = CallDies(c.sub, {Mortal(1)}, OPf_WANT_SCALAR, c.priv);
        EXPECT_EQ(err.find(c.msg), 0u) << c.what << ": " << err;
    }
}

/* An object whose class overloads the code dereference is called through the sub the overloading gives;
   anything but a reference there croaks. */
static SV *deref_result;
static void xs_to_code(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    TARN_UNUSED(items);
    ST(0) = deref_result;
    XSRETURN(1);
}
static void xs_nil(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    TARN_UNUSED(items);
    XSRETURN(0);
}

TEST_F(PPSub, AnOverloadedCodeDereferenceGivesTheSub)
{
    CV *const target = Define("ov_target");
    Tarn_newXS("Ov::()", xs_nil, __FILE__);
    Tarn_newXS("Ov::(&{}", xs_to_code, __FILE__);
    TL_amagic_generation++; /* as a store into the class's overloading table makes it */
    SV *const obj = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)));
    Tarn_sv_bless(obj, Tarn_gv_stashpv("Ov", 0));
    ASSERT_TRUE(SvAMAGIC(obj));

    deref_result = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(target)));
    (void)Call(obj, {}, OPf_WANT_VOID);
    ASSERT_EQ(body.seen.size(), 1u);
    EXPECT_EQ(body.seen[0].cv, target);

    deref_result = Mortal(1);
    std::string err = CallDies(obj, {}, OPf_WANT_VOID);
    EXPECT_EQ(err.find("Overloaded dereference did not return a reference"), 0u) << err;
    deref_result = obj;
    err = CallDies(obj, {}, OPf_WANT_VOID);
    EXPECT_EQ(err.find("Not a CODE reference"), 0u) << "the object itself is no code: " << err;
}

/* A stub whose name got a definition since calls the definition; one without calls its package's AUTOLOAD
   with $AUTOLOAD naming the sub. */
TEST_F(PPSub, StubsCallTheirLaterDefinitionOrAutoload)
{
    CV *const stub = Tarn_get_cvn_flags("Auto::later", 11, GVarg_ADD);
    ASSERT_EQ(CvROOT(stub), nullptr);
    SvREFCNT_inc_simple_void_NN(stub);
    GV *const gv = CvGV(stub);
    GvCV(gv) = nullptr; /* as if undefined and redefined */
    CV *const later = Define("Auto::later");
    ASSERT_NE(later, stub);
    (void)Call(MUTABLE_SV(stub), {}, OPf_WANT_VOID);
    ASSERT_EQ(body.seen.size(), 1u);

    Define("Auto::AUTOLOAD");
    (void)Call(Tarn_sv_2mortal(Tarn_newSVpv("Auto::missing", 0)), {Mortal(5)}, OPf_WANT_VOID);
    ASSERT_EQ(body.seen.size(), 2u);
    ASSERT_EQ(body.seen[1].arg_values.size(), 1u);
    SV *const autoload = Tarn_get_sv("Auto::AUTOLOAD", 0);
    ASSERT_NE(autoload, nullptr);
    EXPECT_STREQ(SvPV_nolen(autoload), "Auto::missing");
}

/* ---- Native subs. ---- */

static CV *make_xsub(XSUBADDR_t fn)
{
    CV *cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvXSUB(cv) = fn;
    CvFLAGS(cv) |= CVf_ISXSUB;
    return MUTABLE_CV(Tarn_sv_2mortal(MUTABLE_SV(cv)));
}

static std::vector<SV *> xs_args;
static I32 xs_leave;
static void xs_note(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    xs_args.assign(&ST(0), &ST(0) + items);
    for (I32 i = 0; i < xs_leave; i++)
        ST(i) = Tarn_sv_2mortal(Tarn_newSViv(i + 1));
    XSRETURN(xs_leave);
}

/* A native sub gets the arguments on the stack, or the elements of the caller's @_ (a hole as undef); in
   scalar context exactly one value comes back. No record is pushed. */
TEST_F(PPSub, NativeSubsGetArgumentsAndScalarContextGetsOneValue)
{
    CV *const xs = make_xsub(xs_note);
    SV *const var = Var(4);
    static const struct {
        const char *what;
        bool stacked;
        U8 want;
        I32 leave;
        size_t count;
        IV last; /* 0: undef */
    } cases[] = {
        {"scalar, several left", true, OPf_WANT_SCALAR, 3, 1, 3},
        {"scalar, none left", true, OPf_WANT_SCALAR, 0, 1, 0},
        {"list", true, OPf_WANT_LIST, 2, 2, 2},
        {"the caller's @_", false, OPf_WANT_LIST, 1, 1, 1},
    };
    AV *const callers_args = GvAV(TL_defgv);
    Tarn_av_store(callers_args, 0, SvREFCNT_inc(var));
    Tarn_av_store(callers_args, 2, SvREFCNT_inc(var));
    for (const auto &c : cases) {
        xs_leave = c.leave;
        std::vector<SV *> got = Call(MUTABLE_SV(xs), c.stacked ? std::vector<SV *>{var} : std::vector<SV *>{},
                                     c.want, 0, c.stacked);
        ASSERT_EQ(got.size(), c.count) << c.what;
        if (c.last)
            EXPECT_EQ(SvIV(got.back()), c.last) << c.what;
        else
            EXPECT_EQ(got.back(), &TL_sv_undef) << c.what;
        if (c.stacked)
            EXPECT_EQ(xs_args, std::vector<SV *>({var})) << c.what;
        else
            EXPECT_EQ(xs_args, std::vector<SV *>({var, &TL_sv_undef, var})) << c.what;
    }
    Tarn_av_clear(callers_args);
}

/* ---- Lvalue subs. ---- */

TEST_F(PPSub, LvalueCallsReturnTheValuesThemselves)
{
    CV *const cv = Define("lv", true);
    SV *const a = Var(1), *const b = Var(2);
    static const struct {
        const char *what;
        U8 want, priv;
        int results;
    } cases[] = {
        {"scalar", OPf_WANT_SCALAR, OPpLVAL_INTRO, 1},
        {"list", OPf_WANT_LIST, OPpLVAL_INTRO, 2},
        {"list, as an argument", OPf_WANT_LIST, OPpENTERSUB_INARGS, 2},
    };
    SV *const all[] = {a, b};
    for (const auto &c : cases) {
        body.results.assign(all, all + c.results);
        const U32 refs = SvREFCNT(a);
        std::vector<SV *> got = Call(MUTABLE_SV(cv), {}, c.want, c.priv);
        EXPECT_EQ(got, body.results) << c.what;
        EXPECT_EQ(SvREFCNT(a), refs + 1) << c.what << ": kept alive until the caller's next statement";
        FREETMPS;
        EXPECT_EQ(SvREFCNT(a), refs) << c.what;
    }
}

/* As an argument of another call, an lvalue sub's temporaries stay as they are and its constants become
   copies; the variables are the values themselves. */
TEST_F(PPSub, LvalueSubsAsArgumentsCopyOnlyConstants)
{
    CV *const cv = Define("lvargs", true);
    SV *const var = Var(1), *const temp = Mortal(2);
    SV *const constant = Var(3);
    SvREADONLY_on(constant);
    body.results = {var, temp, constant};
    std::vector<SV *> got = Call(MUTABLE_SV(cv), {}, OPf_WANT_LIST, OPpENTERSUB_INARGS);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], var);
    EXPECT_EQ(got[1], temp);
    EXPECT_NE(got[2], constant);
    EXPECT_EQ(SvIV(got[2]), 3);
    SvREADONLY_off(constant);
}

TEST_F(PPSub, LvalueMisuseDiesAfterTheSubIsLeft)
{
    CV *const lv = Define("lvbad", true);
    CV *const plain = Define("notlv", true);
    CvFLAGS(plain) &= ~(U32)CVf_LVALUE;
    SV *const var = Var(1), *const temp = Mortal(2), *const constant = Var(3);
    SvREADONLY_on(constant);
    const struct {
        const char *what;
        CV *cv;
        U8 want;
        std::vector<SV *> results;
        const char *msg;
    } cases[] = {
        {"not an lvalue sub", plain, OPf_WANT_SCALAR, {var}, "Can't modify non-lvalue subroutine call"},
        {"scalar, nothing", lv, OPf_WANT_SCALAR, {}, "Empty array returned from lvalue subroutine in scalar context"},
        {"scalar, several", lv, OPf_WANT_SCALAR, {var, var}, "Array returned from lvalue subroutine in scalar context"},
        {"scalar, a constant", lv, OPf_WANT_SCALAR, {constant}, "Can't return a readonly value from lvalue subroutine"},
        {"scalar, undef", lv, OPf_WANT_SCALAR, {&TL_sv_undef}, "Can't return undef from lvalue subroutine"},
        {"scalar, a temporary", lv, OPf_WANT_SCALAR, {temp}, "Can't return a temporary from lvalue subroutine"},
        {"list, a constant", lv, OPf_WANT_LIST, {var, constant}, "Can't return a readonly value from lvalue subroutine"},
        {"list, a temporary", lv, OPf_WANT_LIST, {temp, var}, "Can't return a temporary from lvalue subroutine"},
    };
    AV *const callers_args = GvAV(TL_defgv);
    for (const auto &c : cases) {
        body.results = c.results;
        const std::string err = CallDies(MUTABLE_SV(c.cv), {var}, c.want, OPpLVAL_INTRO);
        EXPECT_EQ(err.find(c.msg), 0u) << c.what << ": " << err;
        EXPECT_EQ(CvDEPTH(c.cv), 0) << c.what;
        EXPECT_EQ(GvAV(TL_defgv), callers_args) << c.what;
    }
    /* undef in a list is accepted */
    body.results = {var, &TL_sv_undef};
    std::vector<SV *> got = Call(MUTABLE_SV(lv), {}, OPf_WANT_LIST, OPpLVAL_INTRO);
    EXPECT_EQ(got, body.results);
    SvREADONLY_off(constant);
}

/* ---- Calls from native code. ---- */

static void die_in_body(void)
{
    Tarn_croak("died in the body\n");
}

/* A compiled sub called from native code returns through its own exit; a die in its body caught by the
   call's eval unwinds the sub record, so that the depth and @_ are the caller's again. */
TEST_F(PPSub, NativeCallersRunCompiledSubsAndCatchTheirDies)
{
    CV *const cv = Define("from_native");
    SV *const var = Var(8);
    AV *const callers_args = GvAV(TL_defgv);
    static const struct {
        const char *what;
        I32 flags;
        bool dies;
        I32 count;
    } cases[] = {
        {"scalar", G_SCALAR, false, 1},
        {"list", G_ARRAY, false, 2},
        {"a die caught", G_SCALAR | G_EVAL, true, 1},
        {"a die caught, list", G_ARRAY | G_EVAL, true, 0},
    };
    for (const auto &c : cases) {
        body.results = {var, var};
        body.action = c.dies ? die_in_body : nullptr;
        const SSize_t before = TL_stack_sp - TL_stack_base;
        dSP;
        PUSHMARK(sp);
        XPUSHs(var);
        PUTBACK;
        const I32 n = Tarn_call_sv(MUTABLE_SV(cv), c.flags);
        EXPECT_EQ(n, c.count) << c.what;
        if (n && c.dies) {
            EXPECT_EQ(*TL_stack_sp, &TL_sv_undef) << c.what;
        } else if (n) {
            EXPECT_EQ(SvIV(*TL_stack_sp), 8) << c.what << ": a copy of the variable";
        }
        if (c.dies) {
            EXPECT_EQ(std::string(SvPV_nolen(ERRSV)), "died in the body\n") << c.what;
        }
        TL_stack_sp = TL_stack_base + before;
        EXPECT_EQ(CvDEPTH(cv), 0) << c.what;
        EXPECT_EQ(GvAV(TL_defgv), callers_args) << c.what;
        EXPECT_EQ(cxstack_ix, cx0) << c.what;
    }
}

/* ---- Method calls. ---- */

class PPMethod : public PPSub {
  protected:
    /* invocant->name(args), the name constant (method_named) or computed (method). */
    std::vector<SV *> Method(SV *invocant, const char *name, const std::vector<SV *> &args, bool named = true)
    {
        std::vector<SV *> all{invocant};
        all.insert(all.end(), args.begin(), args.end());
        SV *const meth = named ? Tarn_newSVpvn_share(name, (I32)strlen(name), 0) : Tarn_newSVpv(name, 0);
        SAVEFREESV(meth);
        return run_call(ops, meth, all, OPf_WANT_SCALAR | OPf_STACKED, 0,
                        named ? Lookup::method_named : Lookup::method);
    }
    std::string MethodDies(SV *invocant, const char *name, bool named = true)
    {
        int level;
        std::string err = InEval([&] { (void)Method(invocant, name, {}, named); }, &level);
        EXPECT_EQ(level, 3) << "the call died into the eval";
        return err;
    }
    static SV *Object(const char *cls)
    {
        SV *const rv = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)));
        Tarn_sv_bless(rv, Tarn_gv_stashpv(cls, GVarg_ADD));
        return rv;
    }
    static SV *Str(const char *s) { return Tarn_sv_2mortal(Tarn_newSVpv(s, 0)); }
    static bool Cached(const char *cls)
    {
        return Tarn_hv_common_key_len(TL_stashcache, cls, (I32)strlen(cls), HVACT_EXISTS, nullptr, 0) != nullptr;
    }
};

/* Objects and class names both reach the class's method, with the invocant as the first argument; a class
   name is remembered in the class name cache. */
TEST_F(PPMethod, ObjectsAndClassNamesReachTheMethod)
{
    CV *const speak = Define("Dog::speak");
    SV *const obj = Object("Dog");
    SV *const arg = Var(1);
    for (bool named : {true, false}) {
        body.seen.clear();
        (void)Method(obj, "speak", {arg}, named);
        (void)Method(Str("Dog"), "speak", {arg}, named);
        ASSERT_EQ(body.seen.size(), 2u) << named;
        EXPECT_EQ(body.seen[0].cv, speak);
        EXPECT_EQ(body.seen[0].arg_values, std::vector<SV *>({obj, arg}));
        EXPECT_EQ(body.seen[1].cv, speak);
        EXPECT_STREQ(SvPV_nolen(body.seen[1].arg_values[0]), "Dog");
        EXPECT_TRUE(Cached("Dog"));
    }
}

/* A code reference as the method is called without a lookup, the invocant still first. */
TEST_F(PPMethod, ACodeReferenceIsCalledAsTheMethod)
{
    CV *const anon = Define(nullptr);
    SV *const code = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(anon)));
    SV *const invocant = Str("No::Such::Class");
    std::vector<SV *> all{invocant};
    (void)run_call(ops, code, all, OPf_WANT_SCALAR | OPf_STACKED, 0, Lookup::method);
    ASSERT_EQ(body.seen.size(), 1u);
    EXPECT_EQ(body.seen[0].cv, anon);
    EXPECT_EQ(body.seen[0].arg_values, std::vector<SV *>({invocant}));
}

/* An inherited method found by the full lookup is cached in the class; a definition in the class itself
   invalidates that, and the next call finds the new method. */
TEST_F(PPMethod, InheritedMethodsAreCachedUntilAMethodChanges)
{
    CV *const base = Define("Animal::walk");
    AV *const isa = Tarn_get_av("Cat::ISA", GVarg_ADD);
    Tarn_av_push(isa, Tarn_newSVpv("Animal", 0));
    SV *const cat = Object("Cat");
    (void)Method(cat, "walk", {});
    (void)Method(cat, "walk", {});
    HV *const cat_stash = Tarn_gv_stashpv("Cat", 0);
    SV **const entry = hv_fetch(cat_stash, "walk", 4, 0);
    ASSERT_NE(entry, nullptr) << "the lookup is cached in the class";
    EXPECT_NE(GvCVGEN(MUTABLE_GV(*entry)), 0u);
    CV *const own = Define("Cat::walk");
    (void)Method(cat, "walk", {});
    ASSERT_EQ(body.seen.size(), 3u);
    EXPECT_EQ(body.seen[0].cv, base);
    EXPECT_EQ(body.seen[1].cv, base);
    EXPECT_EQ(body.seen[2].cv, own);
}

/* A filehandle's name stands for its handle's object unless the class name cache knows the name as a
   class; the invocant then becomes a reference to the handle's glob. */
TEST_F(PPMethod, AFilehandleNameReachesItsHandleUnlessKnownAsAClass)
{
    CV *const as_class = Define("Both::speak");
    CV *const as_handle = Define("HandleClass::speak");
    GV *const fh = Tarn_gv_fetchpvn_flags("Both", 4, GVarg_ADD, SVt_PVIO);
    IO *const io = GvIOp(Tarn_gv_add_by_type(fh, SVt_PVIO));
    SV *const rv = Tarn_newRV(MUTABLE_SV(io));
    Tarn_sv_bless(rv, Tarn_gv_stashpv("HandleClass", GVarg_ADD));
    SvREFCNT_dec(rv);
    (void)hv_delete(TL_stashcache, "Both", 4, HVACT_DISCARD);

    (void)Method(Str("Both"), "speak", {});
    ASSERT_EQ(body.seen.size(), 1u);
    EXPECT_EQ(body.seen[0].cv, as_handle);
    SV *const invocant = body.seen[0].arg_values[0];
    ASSERT_TRUE(SvROK(invocant));
    EXPECT_EQ(SvRV(invocant), MUTABLE_SV(fh));
    EXPECT_FALSE(Cached("Both"));

    (void)hv_store(TL_stashcache, "Both", 4, Tarn_newSViv((IV)(intptr_t)Tarn_gv_stashpv("Both", 0)), 0);
    (void)Method(Str("Both"), "speak", {});
    ASSERT_EQ(body.seen.size(), 2u);
    EXPECT_EQ(body.seen[1].cv, as_class);
}

TEST_F(PPMethod, InvocantsThatNameNoClassCroak)
{
    Define("Dog::speak");
    SV *const isa_name = Tarn_newSVpvn_share("isa", 3, 0);
    SAVEFREESV(isa_name);
    SV *const unblessed = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)));
    const struct {
        const char *what;
        SV *invocant;
        const char *name;
        const char *msg;
    } cases[] = {
        {"undef", Tarn_sv_newmortal(), "speak", "Can't call method \"speak\" on an undefined value"},
        {"an empty string", Str(""), "speak", "Can't call method \"speak\" without a package or object reference"},
        {"a number", Mortal(3), "speak", "Can't call method \"speak\" without a package or object reference"},
        {"an unblessed reference", unblessed, "speak", "Can't call method \"speak\" on unblessed reference"},
        {"an unknown package", Str("Nope"), "speak",
         "Can't locate object method \"speak\" via package \"Nope\" (perhaps you forgot to load \"Nope\"?)"},
        {"a missing method", Object("Dog"), "bark", "Can't locate object method \"bark\" via package \"Dog\""},
    };
    for (const auto &c : cases) {
        for (bool named : {true, false}) {
            const std::string err = MethodDies(c.invocant, c.name, named);
            EXPECT_EQ(err.find(c.msg), 0u) << c.what << ": " << err;
        }
    }
    EXPECT_FALSE(Cached("Nope")) << "an unknown package is not cached";
}

/* The universal DOES asks isa under a marked name: an unblessed invocant is reported as the DOES the script
   called. */
TEST_F(PPMethod, TheIsaOfDoesIsReportedAsDoes)
{
    SV *const unblessed = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)));
    SV *const meth = Tarn_sv_2mortal(Tarn_newSVpvn("isa", 3));
    SvFLAGS(meth) |= SVp_SCREAM;
    int level;
    const std::string err = InEval(
        [&] { (void)run_call(ops, meth, {unblessed}, OPf_WANT_SCALAR | OPf_STACKED, 0, Lookup::method); }, &level);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(err.find("Can't call method \"DOES\" on unblessed reference"), 0u) << err;
}

/* Native code calls methods through the same lookup. */
TEST_F(PPMethod, CallMethodFromNativeCode)
{
    CV *const speak = Define("Dog::speak");
    SV *const obj = Object("Dog");
    body.results = {Mortal(5)};
    dSP;
    PUSHMARK(sp);
    XPUSHs(obj);
    PUTBACK;
    ASSERT_EQ(Tarn_call_method("speak", G_SCALAR), 1);
    EXPECT_EQ(SvIV(*TL_stack_sp), 5);
    TL_stack_sp--;
    ASSERT_EQ(body.seen.size(), 1u);
    EXPECT_EQ(body.seen[0].cv, speak);
}

/* ---- Destructors: dropping an object's last reference calls its class's DESTROY. ---- */

static SV *resurrected;
static void destroy_keeps_object(void)
{
    resurrected = SvREFCNT_inc(AvARRAY(GvAV(TL_defgv))[0]);
}
static void destroy_dies(void)
{
    Tarn_croak("died in DESTROY\n");
}

class PPDestroy : public PPSub {
  protected:
    void SetUp() override
    {
        PPSub::SetUp();
        /* The destructor is found through the class's overloading table. */
        HV *const stash = Tarn_gv_stashpv("Res", GVarg_ADD);
        int level;
        const std::string err = InEval([&] { (void)Tarn_gv_handler(stash, OVL_DESTROY); }, &level);
        if (level && tarn_test_waits_for(err))
            GTEST_SKIP() << "finding a class's destructor is not built yet";
    }
};

/* The destructor gets a reference to the object as its only argument, on a stack set of its own; a die in
   it goes no further and leaves the current error in front; a destructor that keeps its argument keeps the
   object alive. */
TEST_F(PPDestroy, DroppingAnObjectCallsItsDestructor)
{
    CV *const destroy = Define("Res::DESTROY");
    static const struct {
        const char *what;
        void (*action)(void);
        bool survives;
    } cases[] = {
        {"plain", nullptr, false},
        {"a die inside", destroy_dies, false},
        {"the object kept", destroy_keeps_object, true},
    };
    for (const auto &c : cases) {
        body.seen.clear();
        body.action = c.action;
        resurrected = nullptr;
        Tarn_sv_setpvn(ERRSV, "earlier\n", 8);
        SV *const object = Tarn_newSV_type(SVt_PVHV);
        SV *const rv = Tarn_newRV_noinc(object);
        Tarn_sv_bless(rv, Tarn_gv_stashpv("Res", 0));
        const I32 cx = cxstack_ix;
        ::testing::internal::CaptureStderr();
        SvREFCNT_dec(rv);
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_EQ(body.seen.size(), 1u) << c.what;
        EXPECT_EQ(body.seen[0].cv, destroy) << c.what;
        ASSERT_EQ(body.seen[0].arg_values.size(), 1u) << c.what;
        /* The argument is a new reference, read-only, which the caller's was not. */
        EXPECT_NE(body.seen[0].arg_values[0], rv) << c.what << ": a reference of its own";
        EXPECT_TRUE(body.seen[0].args_readonly[0]) << c.what << ": a read-only reference";
        EXPECT_EQ(cxstack_ix, cx) << c.what;
        EXPECT_EQ(std::string(SvPV_nolen(ERRSV)).find("earlier\n"), 0u) << c.what;
        if (c.survives) {
            ASSERT_NE(resurrected, nullptr);
            EXPECT_EQ(SvRV(resurrected), object) << c.what;
            EXPECT_EQ(SvREFCNT(object), 1u) << c.what;
            body.action = nullptr;
            SvREFCNT_dec(resurrected); /* the destructor runs again, and this time lets it go */
            EXPECT_EQ(body.seen.size(), 2u) << c.what;
        }
    }
    Tarn_sv_setpvn(ERRSV, "", 0);
}

/* ---- Native code calling back into scripts nests only so deep. ---- */

static SV *tie_object;

/* A FETCH of a tied hash that reads an element of its own hash: every read is a new tied element, so that
   each one calls FETCH again, one native level deeper. */
static void fetch_reads_own_element(void)
{
    SV *const elem = Tarn_sv_2mortal(Tarn_newSV(0));
    Tarn_sv_magic(elem, tie_object, TARN_MAGIC_tiedelem, "k", 1);
    (void)Tarn_mg_get(elem);
}

TEST_F(PPSub, TieMethodReadingItsOwnVariableDiesWhenTheNativeStackEnds)
{
    CV *const fetch = Define("Tied::FETCH");
    tie_object = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)));
    Tarn_sv_bless(tie_object, Tarn_gv_stashpv("Tied", GVarg_ADD));
    body.action = fetch_reads_own_element;
    const I32 depth = TL_runops_depth;
    STACK_SET *const stackinfo = TL_curstackinfo;
    int level;
    const std::string err = InEval([&] { fetch_reads_own_element(); }, &level);
    body.action = nullptr;
    EXPECT_EQ(level, 3) << "the die reaches the eval";
    ASSERT_FALSE(body.seen.empty());
    EXPECT_EQ(body.seen.back().cv, fetch);
    EXPECT_GT(body.seen.size(), 1000u) << "the native stack holds more levels than a fixed count of 1000";
    char want[96];
    snprintf(want, sizeof want, "Deep recursion: more than %d nested calls from native code into scripts",
             (int)(depth + body.seen.size()));
    EXPECT_EQ(err.rfind(want, 0), 0u) << err << " (" << body.seen.size() << " levels ran)";
    EXPECT_EQ(TL_runops_depth, depth) << "the jump restores the depth of the frame it lands in";
    EXPECT_EQ(TL_curstackinfo, stackinfo) << "the stack sets of the methods are gone";
    Tarn_sv_setpvn(ERRSV, "", 0);
}

/* A die out of the middle of a destruction (here undefining a sub that is running) lands in a frame pushed
   outside it: the depth of nested destructions is put back with the frame, or every later release would
   count as one level deeper. */
TEST_F(PPSub, ADieOutOfADestructionPutsBackItsDepth)
{
    const I32 depth = TL_sv_free_depth;
    CV *const running = (CV *)Tarn_newSV_type(SVt_PVCV);
    OP root{};
    CvROOT(running) = &root;
    CvDEPTH(running) = 1;
    AV *const holder = (AV *)Tarn_newSV_type(SVt_PVAV);
    Tarn_av_push(holder, (SV *)running);
    int level;
    const std::string err = InEval([&] { SvREFCNT_dec(holder); }, &level);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(err.rfind("Can't undef active subroutine", 0), 0u) << err;
    EXPECT_EQ(TL_sv_free_depth, depth);
    /* Both were left half destroyed, with no count: they go for good now. */
    CvDEPTH(running) = 0;
    CvROOT(running) = nullptr;
    SvREFCNT(running) = 1;
    SvREFCNT_dec(running);
    SvREFCNT(holder) = 1;
    SvREFCNT_dec(holder);
    Tarn_sv_setpvn(ERRSV, "", 0);
}
