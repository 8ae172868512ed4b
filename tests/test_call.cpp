// test_call.cpp: calls from native code into scripts: results by context and the stacks after them, dies
// caught into $@, nested calls on stack sets of their own, the temporary ops a call builds, evaluation of
// source text, and package variables and subs looked up by name.
#include "stackutil.h"
#include "pp.h"

#include <string>
#include <vector>

/* ---- The ops a call runs. The method lookup and the eval op stand in for the real ones: they do what
   those do for the cases here, and note the temporary op they were given. ---- */

static struct {
    int calls;
    unsigned type;
    U8 flags, priv;
    OP *next;
    I32 set_type;
    std::string source;
} seen;

static void note_op(void)
{
    seen.calls++;
    seen.type = TL_op->op_type;
    seen.flags = TL_op->op_flags;
    seen.priv = TL_op->op_private;
    seen.next = TL_op->op_next;
    seen.set_type = TL_curstackinfo->type;
}

/* The sub-entry op as the calls run it, noting the temporary op first. The debugger's hook itself is not
   what these tests are about: with strip_db its bit is dropped after it was noted. */
static bool strip_db;
static OP *noting_entersub(void)
{
    note_op();
    if (strip_db)
        TL_op->op_private &= (U8)~OPpENTERSUB_DB;
    return Tarn_pp_entersub();
}

static CV *method_target;

/* The method lookup replaces the name on top with the sub found. */
static OP *method_lookup(void)
{
    note_op();
    SV *const name = *TL_stack_sp;
    seen.source = SvPVX(name);
    EXPECT_TRUE(SvTEMP(name)) << "the name is a mortal copy";
    *TL_stack_sp = MUTABLE_SV(method_target);
    return TL_op->op_next;
}

/* An eval of text: "die" dies inside the eval's record; anything else yields a copy of itself, and in list
   context one value more. */
static OP *fake_entereval(void)
{
    note_op();
    SV *const src = *TL_stack_sp--;
    seen.source = std::string(SvPVX(src), SvCUR(src));
    const I32 gimme = OP_GIMME(TL_op);
    if (seen.source == "die") {
        ENTER;
        CX_FRAME *cx;
        PUSHBLOCK(cx, CXt_EVAL | CXp_REAL, TL_stack_sp);
        open_context_eval(cx, nullptr);
        cx->cx_blk.u.cx_eval.return_op = TL_op->op_next;
        TL_in_eval = EVAL_INEVAL;
        Tarn_croak("eval died\n");
    }
    dSP;
    if (gimme != G_VOID)
        XPUSHs(Tarn_sv_2mortal(Tarn_newSVsv(src)));
    if (gimme == G_ARRAY)
        XPUSHs(&TL_sv_yes);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- Native subs. ---- */

static CV *make_xsub(XSUBADDR_t fn)
{
    CV *cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvXSUB(cv) = fn;
    CvFLAGS(cv) |= CVf_ISXSUB;
    return cv;
}

/* Returns the integers 1 to n, n being its first argument. */
static void xs_count(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    const IV n = items ? SvIV(ST(0)) : 0;
    EXTEND(sp, n);
    for (IV i = 0; i < n; i++)
        ST(i) = Tarn_sv_2mortal(Tarn_newSViv(i + 1));
    XSRETURN((I32)n);
}

static void xs_croak(CV *cv)
{
    TARN_UNUSED(cv);
    Tarn_croak("boom\n");
}

static void xs_exit(CV *cv)
{
    TARN_UNUSED(cv);
    Tarn_my_exit(3);
}

/* Leaves one temporary, which the test watches through an extra reference. */
static SV *watched;
static void xs_mortal(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    TARN_UNUSED(items);
    watched = SvREFCNT_inc(Tarn_sv_2mortal(Tarn_newSVpvn("temp", 4)));
    ST(0) = watched;
    XSRETURN(1);
}

/* Joins its arguments with commas, noting whether each was a temporary. */
static std::vector<bool> args_were_temps;
static void xs_join(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    SV *const out = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    args_were_temps.clear();
    for (I32 i = 0; i < items; i++) {
        if (i)
            Tarn_sv_catpvn(out, ",", 1);
        STRLEN len;
        const char *s = SvPV(ST(i), len);
        Tarn_sv_catpvn(out, s, len);
        args_were_temps.push_back(SvTEMP(ST(i)) != 0);
    }
    ST(0) = out;
    XSRETURN(1);
}

/* Calls `inner` on a stack set of its own, as magic and tie methods do, and returns its one result. */
static CV *inner;
static I32 inner_flags;
static STACK_SET *inner_set;
static void xs_nested(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    TARN_UNUSED(items);
    PUSHSTACKi(TARNSI_MAGIC);
    inner_set = TL_curstackinfo;
    {
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarn_sv_2mortal(Tarn_newSViv(2)));
        PUTBACK;
        const I32 n = Tarn_call_sv(MUTABLE_SV(inner), inner_flags);
        SPAGAIN;
        SV *const result = n ? POPs : &TL_sv_no;
        PUTBACK;
        POPSTACK;
        ST(0) = result;
    }
    XSRETURN(1);
}

/* An eval inside the called code catches a die; the code goes on at the op after that eval. */
static OP restart_op;
static I32 restart_mark;
static SV *recovered;
static int restarts;
static OP *after_inner_eval(void)
{
    restarts++;
    TL_stack_sp = TL_stack_base + restart_mark;
    *++TL_stack_sp = recovered;
    return nullptr;
}
static void xs_eval_inside(CV *cv)
{
    TARN_UNUSED(cv);
    CX_FRAME *cx = Tarn_create_eval_scope(0);
    cx->cx_blk.u.cx_eval.return_op = &restart_op;
    Tarn_croak("caught inside\n");
}

/* ---- The fixture: the stand-in ops in place, $@ of its own, and the stacks compared after each call. ---- */

struct Stacks {
    I32 sp, mark, scope, save, cx, tmps;
    STACK_SET *set;
    OP *op;

    static Stacks now()
    {
        return {(I32)(TL_stack_sp - TL_stack_base), (I32)(TL_markstack_ptr - TL_markstack), TL_scopestack_ix,
                TL_savestack_ix, cxstack_ix, TL_tmps_ix, TL_curstackinfo, TL_op};
    }
};

static void expect_balanced(const Stacks &before, const std::string &what)
{
    const Stacks after = Stacks::now();
    EXPECT_EQ(after.set, before.set) << what << ": stack set";
    EXPECT_EQ(after.sp, before.sp) << what << ": argument stack";
    EXPECT_EQ(after.mark, before.mark) << what << ": marks";
    EXPECT_EQ(after.scope, before.scope) << what << ": scopes";
    EXPECT_EQ(after.save, before.save) << what << ": save stack";
    EXPECT_EQ(after.cx, before.cx) << what << ": context records";
    EXPECT_EQ(after.op, before.op) << what << ": current op";
}

class Call : public ForgetOfferedBlock {
  protected:
    Tarn_ppaddr_t saved_entersub, saved_method, saved_entereval;
    GV *saved_errgv;
    U8 saved_in_eval, saved_dowarn;
    OP *saved_op;

    void SetUp() override
    {
        saved_entersub = TL_ppaddr[OP_ENTERSUB];
        saved_method = TL_ppaddr[OP_METHOD];
        saved_entereval = TL_ppaddr[OP_ENTEREVAL];
        TL_ppaddr[OP_ENTERSUB] = noting_entersub;
        strip_db = false;
        TL_ppaddr[OP_METHOD] = method_lookup;
        TL_ppaddr[OP_ENTEREVAL] = fake_entereval;
        saved_errgv = TL_errgv;
        saved_in_eval = TL_in_eval;
        saved_dowarn = TL_dowarn;
        saved_op = TL_op;
        TL_errgv = fake_glob();
        GvSV(TL_errgv) = Tarn_newSVpvn("", 0);
        /* @_, as start-up makes it: a call without an argument list passes it on. */
        if (!TL_defgv) {
            TL_defgv = fake_glob();
            GvAV(TL_defgv) = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
        }
        TL_op = nullptr;
        seen.calls = 0;
        restart_op.op_ppaddr = after_inner_eval;
        restarts = 0;
    }
    void TearDown() override
    {
        TL_ppaddr[OP_ENTERSUB] = saved_entersub;
        TL_ppaddr[OP_METHOD] = saved_method;
        TL_ppaddr[OP_ENTEREVAL] = saved_entereval;
        TL_errgv = saved_errgv;
        TL_in_eval = saved_in_eval;
        TL_dowarn = saved_dowarn;
        TL_op = saved_op;
        ForgetOfferedBlock::TearDown();
    }

    static std::string errsv() { return std::string(SvPVX(ERRSV), SvCUR(ERRSV)); }

    /* A call by the native protocol: a mark, the arguments, the call, the results taken off (the caller's
       scope frees them). */
    static std::vector<SV *> call(SV *target, I32 flags, const std::vector<SV *> &args, I32 *count)
    {
        std::vector<SV *> results;
        dSP;
        PUSHMARK(sp);
        for (SV *a : args)
            XPUSHs(a);
        PUTBACK;
        *count = Tarn_call_sv(target, flags);
        SPAGAIN;
        for (I32 i = *count; i > 0; i--)
            results.push_back(*(sp - i + 1));
        sp -= *count;
        PUTBACK;
        return results;
    }
};

/* ---- Results by context. ---- */

TEST_F(Call, ResultCountsByContextLeaveTheStacksAsTheyWere)
{
    CV *count = make_xsub(xs_count);
    static const struct {
        const char *what;
        I32 flags;
        IV made;
        I32 want;
        IV last; /* 0: undef */
    } cases[] = {
        {"scalar takes the last of several", G_SCALAR, 3, 1, 3},
        {"scalar of nothing is undef", G_SCALAR, 0, 1, 0},
        {"no context bit is scalar", 0, 2, 1, 2},
        {"list gives all", G_ARRAY, 3, 3, 3},
        {"list of nothing", G_ARRAY, 0, 0, 0},
        {"void leaves what the sub left", G_VOID, 2, 2, 2},
        {"discard drops every result", G_ARRAY | G_DISCARD, 3, 0, 0},
        {"discard in scalar context", G_SCALAR | G_DISCARD, 1, 0, 0},
    };
    for (const auto &c : cases) {
        const Stacks before = Stacks::now();
        I32 n;
        ENTER;
        SV *arg = Tarn_sv_2mortal(Tarn_newSViv(c.made));
        std::vector<SV *> got = call(MUTABLE_SV(count), c.flags, {arg}, &n);
        EXPECT_EQ(n, c.want) << c.what;
        if (n) {
            if (c.last)
                EXPECT_EQ(SvIV(got.back()), c.last) << c.what;
            else
                EXPECT_EQ(got.back(), &TL_sv_undef) << c.what;
        }
        LEAVE;
        Tarn_free_tmps();
        expect_balanced(before, c.what);
    }
}

/* The call's temporary op: entersub, the context bits, stacked arguments unless the caller's @_ is wanted,
   no next op. */
TEST_F(Call, TheTemporaryOpCarriesTheCallsContextAndArguments)
{
    CV *count = make_xsub(xs_count);
    static const struct {
        const char *what;
        I32 flags;
        U8 op_flags;
    } cases[] = {
        {"scalar", G_SCALAR, OPf_WANT_SCALAR | OPf_STACKED},
        {"list", G_ARRAY, OPf_WANT_LIST | OPf_STACKED},
        {"void", G_VOID, OPf_WANT_VOID | OPf_STACKED},
        {"the caller's @_", G_ARRAY | G_NOARGS, OPf_WANT_LIST},
        {"default", 0, OPf_WANT_SCALAR | OPf_STACKED},
    };
    for (const auto &c : cases) {
        I32 n;
        seen.calls = 0;
        ENTER;
        call(MUTABLE_SV(count), c.flags, {}, &n);
        LEAVE;
        EXPECT_EQ(seen.calls, 1) << c.what;
        EXPECT_EQ(seen.type, OP_ENTERSUB) << c.what;
        EXPECT_EQ(seen.flags, c.op_flags) << c.what;
        EXPECT_EQ(seen.priv & OPpENTERSUB_DB, 0) << c.what;
        EXPECT_EQ(seen.next, nullptr) << c.what;
    }
}

/* The debugger's sub hook applies when it is on, a DB::sub exists and neither the caller nor the sub belongs
   to the debugger; the hook is found once and remembered. */
TEST_F(Call, TheDebuggerHookMarksCallsOutsideTheDebugger)
{
    CV *count = make_xsub(xs_count), *hook = make_xsub(xs_count), *db_own = make_xsub(xs_count);
    HV *const debstash = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    CvSTASH(db_own) = debstash;
    GV *const dbsub = fake_glob();
    GvCV(dbsub) = hook;
    const U32 saved_tarndb = TL_tarndb;
    HV *const saved_debstash = TL_debstash, *const saved_curstash = TL_curstash;
    GV *const saved_dbsub = TL_DBsub;
    CV *const saved_dbcv = TL_DBcv;
    TL_debstash = debstash;
    TL_DBsub = dbsub;
    TL_DBcv = nullptr;
    strip_db = true;
    static const struct {
        const char *what;
        U32 tarndb;
        bool in_debugger, db_sub, nodebug;
        bool hooked;
    } cases[] = {
        {"hook on", 1, false, false, false, true},
        {"hook off", 0, false, false, false, false},
        {"called from the debugger", 1, true, false, false, false},
        {"a sub of the debugger", 1, false, true, false, false},
        {"G_NODEBUG", 1, false, false, true, false},
    };
    for (const auto &c : cases) {
        TL_tarndb = c.tarndb;
        TL_curstash = c.in_debugger ? debstash : nullptr;
        I32 n;
        ENTER;
        call(MUTABLE_SV(c.db_sub ? db_own : count), G_SCALAR | (c.nodebug ? G_NODEBUG : 0), {}, &n);
        LEAVE;
        EXPECT_EQ((seen.priv & OPpENTERSUB_DB) != 0, c.hooked) << c.what;
        if (c.hooked) {
            EXPECT_EQ(TL_DBcv, hook) << c.what;
        }
    }
    TL_tarndb = saved_tarndb;
    TL_debstash = saved_debstash;
    TL_curstash = saved_curstash;
    TL_DBsub = saved_dbsub;
    TL_DBcv = saved_dbcv;
}

/* G_DISCARD frees the temporaries the sub made before the call returns; without it they wait for the
   caller's clean-up. */
TEST_F(Call, DiscardFreesTheSubsTemporariesBeforeReturning)
{
    CV *mortal = make_xsub(xs_mortal);
    for (I32 flags : {G_SCALAR | G_DISCARD, G_SCALAR}) {
        ENTER;
        SAVETMPS;
        dSP;
        PUSHMARK(sp);
        PUTBACK;
        const I32 n = Tarn_call_sv(MUTABLE_SV(mortal), flags);
        if (flags & G_DISCARD) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(SvREFCNT(watched), 1U) << "freed by the call";
        } else {
            EXPECT_EQ(n, 1);
            EXPECT_EQ(SvREFCNT(watched), 2U) << "still the caller's temporary";
            TL_stack_sp -= n;
        }
        FREETMPS;
        LEAVE;
        EXPECT_EQ(SvREFCNT(watched), 1U);
        SvREFCNT_dec(watched);
    }
}

/* ---- Dies. ---- */

/* G_EVAL: the die's message lands in $@ and the call returns, with one undef in scalar or void context and
   nothing in list context. */
TEST_F(Call, EvalCatchesADieIntoTheErrorValue)
{
    CV *croaks = make_xsub(xs_croak);
    static const struct {
        const char *what;
        I32 flags;
        I32 want;
    } cases[] = {
        {"scalar", G_SCALAR | G_EVAL, 1},
        {"void", G_VOID | G_EVAL, 1},
        {"list", G_ARRAY | G_EVAL, 0},
        {"discard", G_SCALAR | G_EVAL | G_DISCARD, 0},
    };
    for (const auto &c : cases) {
        const Stacks before = Stacks::now();
        Tarn_sv_setpvn(ERRSV, "earlier\n", 8);
        I32 n;
        ENTER;
        std::vector<SV *> got = call(MUTABLE_SV(croaks), c.flags, {Tarn_sv_2mortal(Tarn_newSViv(1))}, &n);
        LEAVE;
        EXPECT_EQ(n, c.want) << c.what;
        if (n) {
            EXPECT_EQ(got[0], &TL_sv_undef) << c.what;
        }
        EXPECT_EQ(errsv(), "boom\n") << c.what;
        EXPECT_EQ(TL_in_eval, 0) << c.what;
        Tarn_free_tmps();
        expect_balanced(before, c.what);
    }
}

/* $@ after a call that returns: emptied, unless G_KEEPERR asks to keep it. */
TEST_F(Call, SuccessEmptiesTheErrorValueUnlessItIsKept)
{
    CV *count = make_xsub(xs_count);
    static const struct {
        const char *what;
        I32 flags;
        const char *after;
    } cases[] = {
        {"G_EVAL", G_SCALAR | G_EVAL, ""},
        {"G_EVAL with G_KEEPERR", G_SCALAR | G_EVAL | G_KEEPERR, "earlier\n"},
        {"no G_EVAL", G_SCALAR, "earlier\n"},
    };
    for (const auto &c : cases) {
        Tarn_sv_setpvn(ERRSV, "earlier\n", 8);
        I32 n;
        ENTER;
        call(MUTABLE_SV(count), c.flags, {}, &n);
        LEAVE;
        EXPECT_EQ(n, 1) << c.what;
        EXPECT_EQ(errsv(), c.after) << c.what;
    }
}

/* With G_KEEPERR a die caught by the call goes behind the earlier error, marked as from a clean-up, and is
   warned as well. */
TEST_F(Call, KeptErrorsGetTheDieAppendedAndWarned)
{
    CV *croaks = make_xsub(xs_croak);
    Tarn_sv_setpvn(ERRSV, "earlier\n", 8);
    TL_dowarn = 1;
    I32 n;
    ::testing::internal::CaptureStderr();
    ENTER;
    call(MUTABLE_SV(croaks), G_SCALAR | G_EVAL | G_KEEPERR, {}, &n);
    LEAVE;
    const std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(errsv(), "earlier\n\t(in cleanup) boom\n");
    EXPECT_EQ(warned, "\t(in cleanup) boom\n");
}

/* Without G_EVAL a die goes through the native caller to the nearest frame out. */
TEST_F(Call, WithoutEvalADiePassesThrough)
{
    CV *croaks = make_xsub(xs_croak);
    std::string out;
    I32 n = -1;
    ENTER;
    const I32 scope = TL_scopestack_ix;
    dSP;
    PUSHMARK(sp);
    PUTBACK;
    TARN_CROAK_TEXT(out, n = Tarn_call_sv(MUTABLE_SV(croaks), G_SCALAR));
    EXPECT_EQ(out, "boom\n");
    EXPECT_EQ(n, -1) << "the call never returned";
    while (TL_scopestack_ix > scope)
        LEAVE;
    LEAVE;
}

/* An exit is not a die: even G_EVAL lets it go on outward, with its status. */
TEST_F(Call, AnExitInsideACallIsNeverCaught)
{
    CV *exits = make_xsub(xs_exit);
    HV *const saved_curstash = TL_curstash;
    const I32 saved_status = TL_statusvalue, saved_status_posix = TL_statusvalue_posix;
    ENTER;
    const I32 scope = TL_scopestack_ix;
    dSP;
    PUSHMARK(sp);
    PUTBACK;
    I32 n = -1;
    int level;
    TARN_CATCH(level, n = Tarn_call_sv(MUTABLE_SV(exits), G_SCALAR | G_EVAL));
    EXPECT_EQ(level, JE_LEVEL_EXIT);
    EXPECT_EQ(n, -1) << "the call never returned";
    EXPECT_EQ(TL_statusvalue, 3);
    EXPECT_EQ(TL_curstash, TL_defstash) << "the exit goes on from the main package";
    EXPECT_EQ(cxstack_ix, -1) << "the call's eval record went with the exit";
    TL_scopestack_ix = scope;
    LEAVE;
    TL_curstash = saved_curstash;
    TL_statusvalue = saved_status;
    TL_statusvalue_posix = saved_status_posix;
}

/* A die caught by an eval inside the called code restarts the op loop where that eval goes on; the call then
   returns that code's results as a normal end. */
TEST_F(Call, ADieCaughtInsideTheCallRestartsAfterThatEval)
{
    CV *evals = make_xsub(xs_eval_inside);
    recovered = Tarn_sv_2mortal(Tarn_newSVpvn("recovered", 9));
    const Stacks before = Stacks::now();
    ENTER;
    restart_mark = (I32)(TL_stack_sp - TL_stack_base);
    I32 n;
    std::vector<SV *> got = call(MUTABLE_SV(evals), G_SCALAR | G_EVAL, {}, &n);
    LEAVE;
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(TL_restartop, nullptr) << "taken by the restart";
    ASSERT_EQ(n, 1);
    EXPECT_EQ(got[0], recovered);
    EXPECT_EQ(errsv(), "") << "the call itself ended normally";
    EXPECT_EQ(TL_in_eval, 0);
    Tarn_free_tmps();
    expect_balanced(before, "restart");
}

/* ---- Nested calls on stack sets of their own. ---- */

TEST_F(Call, NestedCallsRunOnTheirOwnStackSetAndComeBack)
{
    CV *nested = make_xsub(xs_nested), *count = make_xsub(xs_count), *croaks = make_xsub(xs_croak);
    static const struct {
        const char *what;
        bool inner_dies;
        I32 inner_flags, outer_flags;
        I32 want;
        IV result; /* -1: undef */
        const char *errsv;
    } cases[] = {
        {"plain", false, G_SCALAR, G_SCALAR, 1, 2, ""},
        {"inner die caught by the inner call", true, G_SCALAR | G_EVAL, G_SCALAR, 1, -1, "boom\n"},
        {"inner die caught by the outer call", true, G_SCALAR, G_SCALAR | G_EVAL, 1, -1, "boom\n"},
    };
    for (const auto &c : cases) {
        inner = c.inner_dies ? croaks : count;
        inner_flags = c.inner_flags;
        inner_set = nullptr;
        const Stacks before = Stacks::now();
        I32 n;
        ENTER;
        std::vector<SV *> got = call(MUTABLE_SV(nested), c.outer_flags, {}, &n);
        LEAVE;
        EXPECT_NE(inner_set, before.set) << c.what << ": the inner call ran on another stack set";
        EXPECT_EQ(inner_set->type, TARNSI_MAGIC) << c.what;
        ASSERT_EQ(n, c.want) << c.what;
        if (c.result < 0)
            EXPECT_EQ(got[0], &TL_sv_undef) << c.what;
        else
            EXPECT_EQ(SvIV(got[0]), c.result) << c.what;
        EXPECT_EQ(errsv(), c.errsv) << c.what;
        Tarn_free_tmps();
        expect_balanced(before, c.what);
    }
    /* The set made for the first nested call is kept and used again. */
    EXPECT_EQ(TL_curstackinfo->next, inner_set);
}

/* ---- Methods and subs by name. ---- */

TEST_F(Call, CallMethodLooksTheNameUpBeforeTheCall)
{
    method_target = make_xsub(xs_join);
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn("Dog", 3)));
    XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn("loud", 4)));
    PUTBACK;
    const I32 n = Tarn_call_method("speak", G_SCALAR);
    SPAGAIN;
    ASSERT_EQ(n, 1);
    SV *const joined = POPs;
    EXPECT_EQ(std::string(SvPV_nolen(joined)), "Dog,loud") << "the invocant is the first argument";
    PUTBACK;
    EXPECT_EQ(seen.source, "speak");
    EXPECT_EQ(seen.calls, 2) << "the lookup, then the call";
    EXPECT_EQ(seen.type, OP_ENTERSUB) << "the lookup's next op is the call";
    FREETMPS;
    LEAVE;
}

/* ---- Evaluation of text. ---- */

TEST_F(Call, EvalSvIsAlwaysProtected)
{
    static const struct {
        const char *what;
        const char *source;
        I32 flags;
        I32 want;
        const char *errsv;
        U8 op_flags;
    } cases[] = {
        {"scalar", "1 + 1", G_SCALAR, 1, "", OPf_STACKED | OPf_WANT_SCALAR},
        {"list", "1 + 1", G_ARRAY, 2, "", OPf_STACKED | OPf_WANT_LIST},
        {"no context bits: the surroundings decide", "1 + 1", 0, 0, "", OPf_STACKED},
        {"keeping $@", "1 + 1", G_SCALAR | G_KEEPERR, 1, "earlier\n", OPf_STACKED | OPf_WANT_SCALAR | OPf_SPECIAL},
        {"discard", "1 + 1", G_ARRAY | G_DISCARD, 0, "", OPf_STACKED | OPf_WANT_LIST},
        {"a die, scalar", "die", G_SCALAR, 1, "eval died\n", OPf_STACKED | OPf_WANT_SCALAR},
        {"a die, list", "die", G_ARRAY, 0, "eval died\n", OPf_STACKED | OPf_WANT_LIST},
        {"a die without G_EVAL still caught", "die", G_VOID, 1, "eval died\n", OPf_STACKED | OPf_WANT_VOID},
    };
    for (const auto &c : cases) {
        Tarn_sv_setpvn(ERRSV, "earlier\n", 8);
        const Stacks before = Stacks::now();
        ENTER;
        SAVETMPS;
        const I32 n = Tarn_eval_sv(Tarn_sv_2mortal(Tarn_newSVpv(c.source, 0)), c.flags);
        EXPECT_EQ(n, c.want) << c.what;
        EXPECT_EQ(seen.type, OP_ENTEREVAL) << c.what;
        EXPECT_EQ(seen.flags, c.op_flags) << c.what;
        EXPECT_EQ(seen.source, c.source) << c.what;
        EXPECT_EQ(errsv(), c.errsv) << c.what;
        if (n && std::string(c.source) == "die") {
            EXPECT_EQ(*TL_stack_sp, &TL_sv_undef) << c.what;
        } else if (n) {
            EXPECT_EQ(std::string(SvPV_nolen(*(TL_stack_sp - n + 1))), c.source) << c.what;
        }
        TL_stack_sp -= n;
        FREETMPS;
        LEAVE;
        expect_balanced(before, c.what);
    }
}

TEST_F(Call, EvalPvGivesItsOneResultOrCroaksWithTheError)
{
    const Stacks before = Stacks::now();
    ENTER;
    SAVETMPS;
    SV *const result = Tarn_eval_pv("2 * 3", 1);
    EXPECT_EQ(std::string(SvPV_nolen(result)), "2 * 3");
    EXPECT_EQ(seen.flags, OPf_STACKED | OPf_WANT_SCALAR);
    EXPECT_EQ(Tarn_eval_pv("die", 0), &TL_sv_undef) << "without the croak flag the error stays in $@";
    EXPECT_EQ(errsv(), "eval died\n");
    FREETMPS;
    LEAVE;
    expect_balanced(before, "eval_pv");

    std::string out;
    TARN_CROAK_TEXT(out, Tarn_eval_pv("die", 1));
    EXPECT_EQ(out, "eval died\n");
}

/* The module name is quoted with NUL bytes, and the load runs on a stack set of its own. */
TEST_F(Call, RequirePvLoadsOnItsOwnStackSet)
{
    const Stacks before = Stacks::now();
    ENTER;
    SAVETMPS;
    Tarn_require_pv("Some/Mod'ule.tn");
    EXPECT_EQ(seen.source, std::string("require q\0Some/Mod'ule.tn\0", 26));
    EXPECT_EQ(seen.set_type, TARNSI_REQUIRE);
    EXPECT_EQ(seen.flags, OPf_STACKED);
    FREETMPS;
    LEAVE;
    expect_balanced(before, "require_pv");
}

/* ---- Lookups by name, in a main package of the test's own. ---- */

class CallByName : public Call {
  protected:
    HV *saved_defstash, *saved_curstash;
    COP *saved_curcop;

    void SetUp() override
    {
        Call::SetUp();
        saved_defstash = TL_defstash;
        saved_curstash = TL_curstash;
        saved_curcop = TL_curcop;
        TL_curcop = &TL_compiling;
        TL_defstash = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
        Tarn_hv_name_set(TL_defstash, "main", 4, 0);
        GV *const gv = Tarn_gv_fetchpv("main::", GVarg_ADD, SVt_PVHV);
        GvHV(gv) = TL_defstash;
        TL_curstash = TL_defstash;
    }
    void TearDown() override
    {
        TL_defstash = saved_defstash;
        TL_curstash = saved_curstash;
        TL_curcop = saved_curcop;
        Call::TearDown();
    }
};

TEST_F(CallByName, VariablesAreFoundAndMadeOnlyWhenAsked)
{
    EXPECT_EQ(Tarn_get_sv("main::never", 0), nullptr);
    EXPECT_EQ(Tarn_get_av("never_av", 0), nullptr) << "a package array never mentioned";
    EXPECT_EQ(Tarn_get_hv("never_hv", 0), nullptr);

    SV *const sv = Tarn_get_sv("main::made", GVarg_ADD);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(Tarn_get_sv("made", 0), sv) << "the same scalar, found without the package";

    AV *const av = Tarn_get_av("list", GVarg_ADD);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(AvFILLp(av), -1) << "a new empty array";
    EXPECT_EQ(Tarn_get_av("list", 0), av);
    EXPECT_EQ(Tarn_get_hv("list", 0), nullptr) << "the glob exists, its hash does not";
    HV *const hv = Tarn_get_hv("list", GVarg_ADD);
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(Tarn_get_hv("main::list", 0), hv);
}

TEST_F(CallByName, SubsAreFoundButNotCachedMethods)
{
    CV *const cv = make_xsub(xs_join);
    GV *const gv = Tarn_gv_fetchpv("join_them", GVarg_ADD, SVt_PVCV);
    GvCV(gv) = cv;
    EXPECT_EQ(Tarn_get_cv("join_them", 0), cv);
    EXPECT_EQ(Tarn_get_cvn_flags("join_them_not", 9, 0), cv) << "the length decides";
    EXPECT_EQ(Tarn_get_cv("missing", 0), nullptr);

    GV *const cached = Tarn_gv_fetchpv("inherited", GVarg_ADD, SVt_PVCV);
    GvCV(cached) = cv;
    GvCVGEN(cached) = 7;
    EXPECT_EQ(Tarn_get_cv("inherited", 0), nullptr) << "a cached method is not the package's own sub";
    GvCV(cached) = nullptr;
    GvCVGEN(cached) = 0;
}

/* call_argv pushes each string as a new temporary, then calls the sub by name. */
TEST_F(CallByName, CallArgvPassesTheStringsAsTemporaries)
{
    Tarn_newXS("main::join_them", xs_join, __FILE__);
    const Stacks before = Stacks::now();
    ENTER;
    SAVETMPS;
    char a[] = "a", b[] = "bee", c[] = "";
    char *argv[] = {a, b, c, nullptr};
    ASSERT_EQ(Tarn_call_argv("join_them", G_SCALAR, argv), 1);
    EXPECT_EQ(std::string(SvPV_nolen(*TL_stack_sp)), "a,bee,");
    EXPECT_EQ(args_were_temps, std::vector<bool>({true, true, true}));
    TL_stack_sp--;
    PUSHMARK(TL_stack_sp);
    ASSERT_EQ(Tarn_call_pv("join_them", G_ARRAY | G_DISCARD), 0);
    FREETMPS;
    LEAVE;
    expect_balanced(before, "call_argv");
}
