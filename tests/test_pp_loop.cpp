// test_pp_loop.cpp: what scripts cannot reach or catch yet of loops and returns: the kind a range gives
// the loop record and the bounds it refuses, returns into native callers and sort callbacks, and returns
// from eval records (the error value, a required file that ends false).
#include "pp_testutil.h"
#include "stackutil.h"

#include <string>

/* ---- Foreach over a range: the record's kind and state, or the refusal. ---- */

/* Ends the op loop after the op under test. */
static OP *stop_here(void)
{
    return nullptr;
}

struct RangeLoop : PPChain {
    LOOP enter = {};
    OP after = {};
    AV *padav = nullptr;
    AV *old_comppad = nullptr;

    /* The loop variable's slot is saved with its pad: the pad is a real array here. */
    void SetUp() override
    {
        PPChain::SetUp();
        old_comppad = TL_comppad;
        padav = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
        for (I32 i = 1; i < 8; i++)
            (void)Tarn_av_store(padav, i, SvREFCNT_inc(pad[i]));
        TL_comppad = padav;
        TL_curpad = AvARRAY(padav);
    }
    void TearDown() override
    {
        TL_comppad = old_comppad;
        SvREFCNT_dec(padav);
        PPChain::TearDown();
    }

    /* Runs enteriter over the two bounds with the loop variable in pad slot 5; returns the record. */
    CX_FRAME *enter_range(SV *left, SV *right)
    {
        nops = 0;
        pushmark();
        push(left);
        push(right);
        enter = LOOP{};
        enter.op_type = OP_ENTERITER;
        enter.op_ppaddr = Tarn_pp_enteriter;
        enter.op_flags = OPf_STACKED | G_VOID;
        enter.op_targ = 5;
        enter.op_nextop = &after;
        enter.op_next = &after;
        after.op_ppaddr = stop_here;
        ops[nops - 1].op_next = (OP *)&enter;
        run();
        return &cxstack[cxstack_ix];
    }
    /* Leaves the loop as leaveloop would, without its results. */
    void leave_loop()
    {
        CX_FRAME *cx;
        SV **newsp;
        PMOP *newpm;
        I32 gimme;
        POPBLOCK(cx, newpm);
        close_context_loop(cx);
        TL_curpm = newpm;
        LEAVE;
        LEAVE;
        TARN_UNUSED(newsp);
        TARN_UNUSED(gimme);
    }
};

TEST_F(RangeLoop, TheBoundsChooseACountedOrASpelledRange)
{
    const I32 depth = cxstack_ix;
    static const struct {
        const char *what;
        SV *(*left)();
        SV *(*right)();
        U8 kind;
        IV cur, end;
    } cases[] = {
        {"integers", [] { return iv(1); }, [] { return iv(3); }, CXt_LOOP_LAZYIV, 1, 3},
        {"numeric strings", [] { return pv("9"); }, [] { return pv("12"); }, CXt_LOOP_LAZYIV, 9, 12},
        {"a leading zero spells", [] { return pv("09"); }, [] { return pv("12"); }, CXt_LOOP_LAZYSV, 0, 0},
        {"letters", [] { return pv("a"); }, [] { return pv("e"); }, CXt_LOOP_LAZYSV, 0, 0},
        {"undefined left counts", [] { return Tarn_sv_newmortal(); }, [] { return iv(2); }, CXt_LOOP_LAZYIV, 0, 2},
        {"floats are truncated", [] { return nv(1.5); }, [] { return nv(3.9); }, CXt_LOOP_LAZYIV, 1, 3},
        {"just above the smallest integer", [] { return iv(IV_MIN + 1); }, [] { return iv(IV_MIN + 2); },
         CXt_LOOP_LAZYIV, IV_MIN + 1, IV_MIN + 2},
        {"up to the largest integer", [] { return iv(IV_MAX - 1); }, [] { return iv(IV_MAX); }, CXt_LOOP_LAZYIV,
         IV_MAX - 1, IV_MAX},
    };
    for (const auto &c : cases) {
        CX_FRAME *const cx = enter_range(c.left(), c.right());
        ASSERT_EQ(cxstack_ix, depth + 1) << c.what;
        EXPECT_EQ(CxTYPE(cx), c.kind) << c.what;
        EXPECT_EQ(cx->cx_blk.u.cx_loop.iter_var, &TL_curpad[5]) << c.what;
        if (c.kind == CXt_LOOP_LAZYIV) {
            EXPECT_EQ(cx->cx_blk.u.cx_loop.state.lazyiv.range_cur, c.cur) << c.what;
            EXPECT_EQ(cx->cx_blk.u.cx_loop.state.lazyiv.range_end, c.end) << c.what;
        }
        leave_loop();
        EXPECT_EQ(cxstack_ix, depth) << c.what;
    }
}

TEST_F(RangeLoop, ASpelledRangeCopiesItsStartAndTakesAnUndefinedEndAsEmpty)
{
    SV *const left = pv("aa");
    SV *const right = pv("ad");
    CX_FRAME *cx = enter_range(left, right);
    SV *const cur = cx->cx_blk.u.cx_loop.state.lazysv.range_cur;
    EXPECT_NE(cur, left) << "the start is stepped in a copy of its own";
    EXPECT_STREQ(SvPV_nolen(cur), "aa");
    EXPECT_EQ(cx->cx_blk.u.cx_loop.state.lazysv.range_end, right);
    EXPECT_EQ(SvREFCNT(right), 2U) << "the record holds the end";
    leave_loop();
    EXPECT_EQ(SvREFCNT(right), 1U) << "and releases it";

    cx = enter_range(pv("x"), Tarn_sv_newmortal());
    EXPECT_EQ(CxTYPE(cx), CXt_LOOP_LAZYSV);
    EXPECT_EQ(cx->cx_blk.u.cx_loop.state.lazysv.range_end, &TL_sv_no);
    leave_loop();
}

TEST_F(RangeLoop, BoundsOutsideTheIntegerRangeAreRefusedBeforeTheFirstStep)
{
    static const struct {
        const char *what;
        SV *(*left)();
        SV *(*right)();
    } cases[] = {
        {"2**63 as a float", [] { return iv(1); }, [] { return nv(9223372036854775808.0); }},
        {"-2**63 as a float", [] { return nv(-9223372036854775808.0); }, [] { return iv(0); }},
        {"-2**63 as an integer", [] { return iv(IV_MIN); }, [] { return iv(0); }},
        {"2**63 as an unsigned integer", [] { return iv(0); }, [] { return uv((UV)IV_MAX + 1); }},
        {"far beyond", [] { return nv(-1e30); }, [] { return iv(0); }},
        {"a numeric string too large", [] { return iv(0); }, [] { return pv("1e20"); }},
    };
    for (const auto &c : cases) {
        SV *const left = c.left();
        SV *const right = c.right();
        std::string err;
        const I32 scopes = TL_scopestack_ix;
        TARN_CROAK_TEXT(err, enter_range(left, right));
        TL_scopestack_ix = scopes; /* the die unwound the records and the saves, not the scope levels */
        EXPECT_NE(err.find("Range iterator outside integer range"), std::string::npos) << c.what << ": " << err;
    }
}

/* ---- return. ---- */

struct Return : ForgetOfferedBlock {
    OP ret = {};
    OP want_scalar = {};
    COP cop = {};
    COP *saved_curcop = nullptr;
    OP *saved_op = nullptr;
    U8 saved_in_eval = 0;
    GV *saved_errgv = nullptr, *saved_incgv = nullptr;

    void SetUp() override
    {
        saved_curcop = TL_curcop;
        saved_op = TL_op;
        saved_in_eval = TL_in_eval;
        saved_errgv = TL_errgv;
        saved_incgv = TL_incgv;
        TL_errgv = fake_glob();
        GvSV(TL_errgv) = Tarn_newSVpvn("", 0);
        TL_curcop = &cop;
        ret.op_type = OP_RETURN;
        ret.op_ppaddr = Tarn_pp_return;
        want_scalar.op_type = OP_NULL;
        want_scalar.op_flags = G_SCALAR;
        TL_stack_sp = TL_stack_base;
    }
    void TearDown() override
    {
        TL_stack_sp = TL_stack_base;
        TL_curcop = saved_curcop;
        TL_op = saved_op;
        TL_in_eval = saved_in_eval;
        TL_errgv = saved_errgv;
        TL_incgv = saved_incgv;
        Tarn_free_tmps();
        ForgetOfferedBlock::TearDown();
    }
    /* The return op's operands: a mark, then the values. */
    void operands(SV *const *values, int n)
    {
        SV **sp = TL_stack_sp;
        PUSHMARK(sp);
        EXTEND(sp, n);
        for (int i = 0; i < n; i++)
            *++sp = values[i];
        TL_stack_sp = sp;
    }
    OP *do_return()
    {
        TL_op = &ret;
        return Tarn_pp_return();
    }
};

/* A sub that native code runs in its own loop: the values stay on the stack for it, trimmed to the context. */
TEST_F(Return, IntoANativeCallerTheValuesAreLeftByContext)
{
    CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvFLAGS(cv) |= CVf_ISXSUB;
    SV *const a = iv(1);
    SV *const b = iv(2);
    SV *const two[] = {a, b};
    static const struct {
        I32 gimme;
        int given;
        SSize_t left;
        bool top_is_undef;
    } cases[] = {
        {G_VOID, 2, 0, false}, {G_SCALAR, 2, 1, false}, {G_SCALAR, 0, 1, true}, {G_ARRAY, 2, 2, false},
    };
    for (const auto &c : cases) {
        const I32 depth = cxstack_ix;
        const I32 gimme = c.gimme;
        CX_FRAME *cx;
        ENTER;
        TL_stack_sp = TL_stack_base;
        PUSHBLOCK(cx, CXt_SUB | CXp_MULTICALL, TL_stack_sp);
        open_context_sub(cx, cv, nullptr, 0);
        operands(two, c.given);
        EXPECT_EQ(do_return(), nullptr) << "gimme " << gimme;
        EXPECT_EQ(cxstack_ix, depth + 1) << "the record is the native caller's to pop";
        ASSERT_EQ(TL_stack_sp - TL_stack_base, c.left) << "gimme " << gimme;
        if (c.left == 1) {
            EXPECT_EQ(*TL_stack_sp, c.top_is_undef ? &TL_sv_undef : b) << "gimme " << gimme;
        }
        cxstack_ix--;
        close_context_sub(cx);
        LEAVE;
    }
    SvREFCNT_dec(cv);
}

/* A sort block runs in a pseudo-block at the bottom of its own stack set: return ends the block with its
   top value as the block's value. */
TEST_F(Return, FromASortBlockTheTopValueIsTheBlocksValue)
{
    PUSHSTACKi(TARNSI_SORT);
    const I32 gimme = G_SCALAR;
    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_NULL | CXp_MULTICALL, TL_stack_sp);
    PUSHBLOCK(cx, CXt_BLOCK, TL_stack_sp);
    TARN_UNUSED(cx);
    SV *const values[] = {iv(-1), iv(1)};
    operands(values, 2);
    EXPECT_EQ(do_return(), nullptr);
    EXPECT_EQ(cxstack_ix, 0) << "the records above the pseudo-block are unwound";
    ASSERT_EQ(TL_stack_sp - TL_stack_base, 1);
    EXPECT_EQ(*TL_stack_sp, values[1]);
    cxstack_ix = -1;
    POPSTACK;
}

/* The flag bit that marks a sort block's record also marks a foreach over $_: such a loop at the bottom
   is no callback, and return outside a sub still dies. */
TEST_F(Return, AForeachOverTheDefaultVariableIsNoCallback)
{
    ASSERT_EQ(cxstack_ix, -1) << "the loop must be the bottom record";
    const I32 gimme = G_VOID;
    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_LOOP_FOR | CXp_FOR_DEF, TL_stack_sp);
    memset(&cx->cx_blk.u.cx_loop, 0, sizeof cx->cx_blk.u.cx_loop);
    operands(nullptr, 0);
    std::string err;
    const I32 scopes = TL_scopestack_ix;
    TARN_CROAK_TEXT(err, do_return());
    TL_scopestack_ix = scopes;
    EXPECT_NE(err.find("Can't return outside a subroutine"), std::string::npos) << err;
    EXPECT_EQ(cxstack_ix, -1);
}

/* An eval returns copies of its values and clears the error value, unless it keeps the error. */
TEST_F(Return, FromAnEvalTheErrorIsClearedUnlessKept)
{
    for (U32 flags : {0U, (U32)G_KEEPERR}) {
        const I32 depth = cxstack_ix;
        const I32 scopes = TL_scopestack_ix;
        TL_op = &want_scalar;
        TL_stack_sp = TL_stack_base;
        (void)Tarn_create_eval_scope(flags);
        Tarn_sv_setpvn(ERRSV, "earlier", 7);
        SV *const value = Tarn_newSVpvn("kept", 4);
        operands(&value, 1);
        EXPECT_EQ(do_return(), nullptr) << "an eval scope of native code has no op to return to";
        EXPECT_EQ(cxstack_ix, depth);
        EXPECT_EQ(TL_scopestack_ix, scopes);
        EXPECT_EQ(TL_in_eval, saved_in_eval) << "the eval state outside comes back";
        ASSERT_EQ(TL_stack_sp - TL_stack_base, 1);
        EXPECT_NE(*TL_stack_sp, value) << "the value is copied";
        EXPECT_STREQ(SvPV_nolen(*TL_stack_sp), "kept");
        EXPECT_STREQ(SvPV_nolen(ERRSV), flags ? "earlier" : "") << "flags " << flags;
        SvREFCNT_dec(value);
    }
}

/* A required file must end with a true value; one that does not is forgotten, so that it can be required
   again. */
TEST_F(Return, ARequiredFileThatEndsFalseIsForgotten)
{
    static const struct {
        const char *what;
        I32 gimme;
        int nvalues;
        bool true_value;
        bool dies;
    } cases[] = {
        {"a true value", G_SCALAR, 1, true, false},
        {"a false value", G_SCALAR, 1, false, true},
        {"no value", G_SCALAR, 0, false, true},
        {"no value in list context", G_ARRAY, 0, false, true},
    };
    OP require = {};
    require.op_type = OP_REQUIRE;
    TL_incgv = fake_glob();
    GvHV(TL_incgv) = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    for (const auto &c : cases) {
        (void)hv_store(GvHV(TL_incgv), "Some/File.pm", 12, Tarn_newSVpvn("/lib/Some/File.pm", 17), 0);
        const I32 gimme = c.gimme;
        CX_FRAME *cx;
        const I32 scopes = TL_scopestack_ix;
        ENTER;
        SAVETMPS;
        TL_op = &require;
        TL_stack_sp = TL_stack_base;
        PUSHBLOCK(cx, CXt_EVAL, TL_stack_sp);
        open_context_eval(cx, "Some/File.pm");
        TL_in_eval = EVAL_INEVAL | EVAL_INREQUIRE;
        SV *const value = c.true_value ? &TL_sv_yes : &TL_sv_no;
        operands(&value, c.nvalues);
        if (c.dies) {
            std::string err;
            TARN_CROAK_TEXT(err, do_return());
            EXPECT_NE(err.find("Some/File.pm did not return a true value"), std::string::npos) << c.what << ": " << err;
            EXPECT_FALSE(hv_exists(GvHV(TL_incgv), "Some/File.pm", 12)) << c.what;
        } else {
            EXPECT_EQ(do_return(), nullptr) << c.what;
            EXPECT_TRUE(hv_exists(GvHV(TL_incgv), "Some/File.pm", 12)) << c.what;
            FREETMPS;
        }
        /* The return closed the require's record, and with it the scopes above the one opened here. */
        while (TL_scopestack_ix > scopes)
            LEAVE;
        TL_scopestack_ix = scopes;
    }
}

/* ---- goto &sub into native code. ---- */

/* What the native sub saw, and what it hands back: its arguments' strings joined, twice. */
static std::string native_seen;
static void native_target(CV *cv)
{
    TARN_UNUSED(cv);
    dXSARGS;
    native_seen.clear();
    for (I32 i = 0; i < items; i++)
        native_seen += SvPV_nolen(ST(i));
    ST(0) = Tarn_sv_2mortal(Tarn_newSVpvn(native_seen.data(), native_seen.size()));
    ST(1) = ST(0);
    XSRETURN(2);
}

/* The running call had its own arguments, and its @_ came to own them (a script assigned to it): the values
   go to the native sub alive, the call's record goes, and the result is trimmed to the old call's context. */
TEST_F(Return, GotoANativeSubPassesTheCallsOwnedArgumentsAndEndsTheCall)
{
    CV *const native = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvFLAGS(native) |= CVf_ISXSUB;
    CvXSUB(native) = native_target;
    CV *const oldcv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    GV *const saved_defgv = TL_defgv;
    AV *const saved_comppad = TL_comppad;
    SV **const saved_curpad = TL_curpad;
    TL_defgv = fake_glob();
    AV *const outer_args = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    GvAV(TL_defgv) = outer_args;

    /* The call as entering a compiled sub leaves it: a record, the sub's pad with @_ in slot 0. */
    AV *const pad = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    AV *const args = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    (void)Tarn_av_store(args, 0, Tarn_newSVpvn("a", 1));
    (void)Tarn_av_store(args, 1, Tarn_newSVpvn("b", 1));
    (void)Tarn_av_store(pad, 0, MUTABLE_SV(args));
    OP after_call = {};
    const I32 depth = cxstack_ix;
    const I32 scopes = TL_scopestack_ix;
    const I32 gimme = G_SCALAR;
    CX_FRAME *cx;
    TL_stack_sp = TL_stack_base;
    PUSHBLOCK(cx, CXt_SUB | CXp_HASARGS, TL_stack_sp);
    open_context_sub(cx, oldcv, &after_call, 0);
    CvDEPTH(oldcv)++;
    TL_comppad = pad;
    TL_curpad = AvARRAY(pad);
    open_context_args(cx);

    OP go = {};
    go.op_type = OP_GOTO;
    go.op_flags = OPf_STACKED;
    SV **sp = TL_stack_sp;
    *++sp = Tarn_sv_2mortal(Tarn_newRV_noinc(SvREFCNT_inc(MUTABLE_SV(native))));
    TL_stack_sp = sp;
    TL_op = &go;
    EXPECT_EQ(Tarn_pp_goto(), &after_call) << "the native sub returns where the old call would have";

    EXPECT_EQ(native_seen, "ab");
    EXPECT_EQ(cxstack_ix, depth) << "the old call's record is gone";
    EXPECT_EQ(TL_scopestack_ix, scopes);
    ASSERT_EQ(TL_stack_sp - TL_stack_base, 1) << "one result in scalar context";
    EXPECT_STREQ(SvPV_nolen(*TL_stack_sp), "ab");
    EXPECT_EQ(GvAV(TL_defgv), outer_args) << "the caller's @_ is back";
    EXPECT_EQ(TL_comppad, saved_comppad) << "and the caller's pad";
    AV *const fresh = MUTABLE_AV(AvARRAY(pad)[0]);
    EXPECT_TRUE(AvREIFY(fresh) && !AvREAL(fresh)) << "the pad gets a fresh aliasing @_ for its next call";
    EXPECT_EQ(AvFILLp(fresh), -1);
    EXPECT_EQ(CvDEPTH(oldcv), 0);

    Tarn_free_tmps();
    TL_curpad = saved_curpad;
    TL_defgv = saved_defgv;
    SvREFCNT_dec(pad);
    SvREFCNT_dec(native);
}
