// test_cx.cpp: context records by kind: what each pop step restores and releases, unwinding to an index, the
// context queries by the innermost record, and the eval scopes that native callers open.
#include "stackutil.h"

#include <string>

/* A native sub that the test keeps alive: its count is what the tests watch. */
static CV *make_cv(void)
{
    // The new CV starts with a count of one, which belongs to the test, so a count of 2 in a test
    // means that one record holds it as well.
    CV *cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvFLAGS(cv) |= CVf_ISXSUB;
    return cv;
}

/* The interpreter state that the pushes and pops touch, to compare before and after. */
struct HeadState {
    // The stack pointer and match state are captured here too, but expect_head leaves them out.
    // Tests compare those two themselves, for instance with the newsp and newpm that a pop hands
    // back.
    COP *cop;
    I32 *mark;
    I32 scope;
    I32 cx;
    SV **sp;
    PMOP *pm;

    static HeadState now()
    {
        // The values follow the order in which the fields are declared, so a field that is moved
        // or added must be changed here as well.
        return {TL_curcop, TL_markstack_ptr, TL_scopestack_ix, cxstack_ix, TL_stack_sp, TL_curpm};
    }
};

// These are EXPECT checks, not ASSERT, so one run reports each value that differs, and what names
// the table row.
static void expect_head(const HeadState &want, const char *what)
{
    EXPECT_EQ(TL_curcop, want.cop) << what;
    EXPECT_EQ(TL_markstack_ptr, want.mark) << what;
    EXPECT_EQ(TL_scopestack_ix, want.scope) << what;
    EXPECT_EQ(cxstack_ix, want.cx) << what;
}

// The fixture saves the interpreter globals that the tests overwrite, points some of them at
// stand-alone objects, and puts the saved values back afterwards. Tests can therefore assign
// TL_op, TL_curcop or TL_eval_root directly without restoring them.
class Cx : public ForgetOfferedBlock {
  protected:
    COP *saved_curcop;
    OP *saved_op, *saved_eval_root;
    U8 saved_in_eval;
    GV *saved_errgv, *saved_defgv, *saved_defoutgv;
    AV *saved_comppad;
    // Tests point TL_curcop here to play a statement inside the construct. Its address differs
    // from the saved statement, so a pop that fails to restore TL_curcop shows up.
    COP inner_cop;
    LOOP loop_op;
    OP loop_next;

    void SetUp() override
    {
        saved_curcop = TL_curcop;
        saved_op = TL_op;
        saved_eval_root = TL_eval_root;
        saved_in_eval = TL_in_eval;
        saved_errgv = TL_errgv;
        saved_defgv = TL_defgv;
        saved_defoutgv = TL_defoutgv;
        saved_comppad = TL_comppad;
        // ERRSV reads the scalar slot of this glob, so the slot is filled before a test can open
        // an eval scope or set the error.
        TL_errgv = fake_glob();
        GvSV(TL_errgv) = Tarn_newSVpvn("", 0);
        TL_defgv = fake_glob();
        memset(&inner_cop, 0, sizeof inner_cop);
        memset(&loop_op, 0, sizeof loop_op);
        memset(&loop_next, 0, sizeof loop_next);
        loop_op.op_type = OP_ENTERLOOP;
        // open_context_loop takes the record's next_op from the current op, so this distinct
        // address lets a test see that it was copied.
        loop_op.op_nextop = &loop_next;
    }
    void TearDown() override
    {
        // By now the globals may point at members of this fixture or at locals of a finished test,
        // such as outer_root. Restoring them keeps the next test from following a dead pointer.
        TL_curcop = saved_curcop;
        TL_op = saved_op;
        TL_eval_root = saved_eval_root;
        TL_in_eval = saved_in_eval;
        TL_errgv = saved_errgv;
        TL_defgv = saved_defgv;
        TL_defoutgv = saved_defoutgv;
        TL_comppad = saved_comppad;
        ForgetOfferedBlock::TearDown();
    }
};

/* ---- Push and pop by kind. ---- */

/* Each kind's push takes the head from the current state; its pop gives the statement, the marks and the scope
   depth back, whatever ran inside moved them. */
TEST_F(Cx, EveryKindPopsBackToTheStatementMarksAndScopesOfItsPush)
{
    static const struct {
        const char *what;
        // The type may carry flag bits: the eval row adds CXp_TRYBLOCK. The switches below go
        // through CxTYPE, which strips them, so that row still reaches the CXt_EVAL case.
        U8 type;
    } kinds[] = {
        {"bare block", CXt_BLOCK}, {"plain loop", CXt_LOOP_PLAIN}, {"sub", CXt_SUB},
        {"eval", CXt_EVAL | CXp_TRYBLOCK}, {"given", CXt_GIVEN}, {"when", CXt_WHEN},
        {"sort block", CXt_NULL},
    };
    CV *cv = make_cv();
    for (const auto &k : kinds) {
        const HeadState before = HeadState::now();
        // PUSHBLOCK reads a local variable named gimme and stores it in the record, so each
        // function that pushes must declare one even though it looks unused.
        const I32 gimme = G_ARRAY;
        CX_FRAME *cx;
        TL_op = (OP *)&loop_op;
        // This scope is opened before the push, so the depth in the record already includes it.
        // After the pop the depth is before.scope + 1, and the LEAVE at the end of the pass closes
        // the last one.
        ENTER;
        PUSHBLOCK(cx, k.type, TL_stack_sp);
        switch (CxTYPE(cx)) {
        case CXt_SUB:
            open_context_sub(cx, cv, nullptr, 0);
            break;
        case CXt_EVAL:
            open_context_eval(cx, nullptr);
            break;
        case CXt_LOOP_PLAIN:
            open_context_loop(cx, TL_stack_sp - TL_stack_base, nullptr);
            EXPECT_EQ(cx->cx_blk.u.cx_loop.next_op, &loop_next);
            break;
        case CXt_GIVEN:
        case CXt_WHEN:
            break;
        default:
            break;
        }

        /* What runs inside the construct. */
        TL_curcop = &inner_cop;
        // Two marks and two scopes are left open on purpose. A pop that merely stepped back by one
        // would fail; it has to return to the values stored in the record.
        PUSHMARK(TL_stack_sp);
        PUSHMARK(TL_stack_sp);
        ENTER;
        ENTER;

        // The index is taken before the pop lowers cxstack_ix. The popped slot keeps its contents
        // until another push reuses it, which is why cx can still be read and closed below.
        const I32 record = cxstack_ix;
        SV **newsp;
        PMOP *newpm;
        I32 got_gimme;
        {
            // POPBLOCK assigns to variables named gimme and newsp. The outer gimme is const, so
            // this inner block shadows it with a writable one and copies the result out.
            I32 gimme;
            POPBLOCK(cx, newpm);
            got_gimme = gimme;
        }
        EXPECT_EQ(cx, &cxstack[record]) << k.what;
        EXPECT_EQ(got_gimme, G_ARRAY) << k.what;
        EXPECT_EQ(newsp, before.sp) << k.what;
        EXPECT_EQ(newpm, before.pm) << k.what;
        EXPECT_EQ(TL_scopestack_ix, before.scope + 1) << k.what << ": the record's own scope is the caller's to leave";
        // The kind-specific close comes after the general pop and before LEAVE. It works from the
        // popped slot, so nothing may push a record in between.
        switch (CxTYPE(cx)) {
        case CXt_SUB:
            close_context_sub(cx);
            break;
        case CXt_EVAL:
            close_context_eval(cx);
            break;
        case CXt_LOOP_PLAIN:
            close_context_loop(cx);
            break;
        default:
            break;
        }
        LEAVE;
        expect_head(before, k.what);
    }
    EXPECT_EQ(SvREFCNT(cv), 1U) << "the sub record's references are all given back";
}

/* Ops that go on inside a construct (next, redo, goto) reset to its head and keep the record. */
TEST_F(Cx, TopBlockResetsToTheHeadAndKeepsTheRecord)
{
    const HeadState before = HeadState::now();
    const I32 gimme = G_VOID;
    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_BLOCK, TL_stack_sp);
    // dSP makes a local copy of the stack pointer, and the pushes move only that copy until
    // PUTBACK stores it in TL_stack_sp. Without PUTBACK the reset would have no moved pointer to
    // undo.
    dSP;
    XPUSHs(&TL_sv_yes);
    XPUSHs(&TL_sv_yes);
    PUTBACK;
    PUSHMARK(TL_stack_sp);
    ENTER;
    PMOP pm;
    // Only the address of pm matters, so it is left unset. The reset puts the old pointer back
    // before this local goes out of scope.
    TL_curpm = &pm;

    CX_FRAME *top;
    top_context_block(top);
    EXPECT_EQ(top, cx);
    EXPECT_EQ(cxstack_ix, before.cx + 1) << "the record stays";
    EXPECT_EQ(TL_stack_sp, before.sp);
    EXPECT_EQ(TL_markstack_ptr, before.mark);
    EXPECT_EQ(TL_scopestack_ix, before.scope);
    EXPECT_EQ(TL_curpm, before.pm);
    // A bare block record holds no references, so lowering the index is enough to drop it.
    cxstack_ix--;
}

/* ---- Unwinding. ---- */

/* Everything above the index goes, each record releasing what it counted; the head state is left to the
   caller, and the record at the index stays. */
TEST_F(Cx, DounwindDropsTheRecordsAboveTheIndexReleasingWhatEachHolds)
{
    ENTER;
    const I32 gimme = G_SCALAR;
    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_BLOCK, TL_stack_sp);
    const I32 keep = cxstack_ix;

    /* foreach over an array: the record holds one count on it. */
    AV *iterated = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    TL_op = (OP *)&loop_op;
    PUSHBLOCK(cx, CXt_LOOP_FOR, TL_stack_sp);
    open_context_loop(cx, 0, nullptr);
    // The array now has two counts, the test's and the record's. The unwind must bring it to
    // exactly 1: 2 would be a leak, and 0 would free it under the test.
    cx->cx_blk.u.cx_loop.state.ary.iter_array = MUTABLE_AV(SvREFCNT_inc(iterated));

    /* foreach over a string range: both bounds are counted. */
    SV *from = Tarn_newSVpvn("aa", 2), *to = Tarn_newSVpvn("az", 2);
    PUSHBLOCK(cx, CXt_LOOP_LAZYSV, TL_stack_sp);
    open_context_loop(cx, 0, nullptr);
    cx->cx_blk.u.cx_loop.state.lazysv.range_cur = SvREFCNT_inc(from);
    cx->cx_blk.u.cx_loop.state.lazysv.range_end = SvREFCNT_inc(to);

    /* foreach over an integer range and a plain loop hold nothing. */
    PUSHBLOCK(cx, CXt_LOOP_LAZYIV, TL_stack_sp);
    open_context_loop(cx, 0, nullptr);
    cx->cx_blk.u.cx_loop.state.lazyiv.range_cur = 1;
    cx->cx_blk.u.cx_loop.state.lazyiv.range_end = 5;
    PUSHBLOCK(cx, CXt_LOOP_PLAIN, TL_stack_sp);
    open_context_loop(cx, 0, nullptr);

    /* A require: the in-eval state and eval root come back, the name becomes mortal. */
    OP outer_root;
    // The eval root and in-eval state are set before the push because opening the record saves
    // them. They are changed again after it, so that the unwind has something visible to restore.
    TL_eval_root = &outer_root;
    TL_in_eval = 0;
    TL_op = nullptr;
    PUSHBLOCK(cx, CXt_EVAL, TL_stack_sp);
    open_context_eval(cx, "Some/Module.tn");
    // The pointer is kept because the record is gone when the name is checked after the unwind. It
    // stays valid until Tarn_free_tmps runs near the end.
    SV *const name = cx->cx_blk.u.cx_eval.saved_name;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(SvPVX(name)), "Some/Module.tn");
    TL_in_eval = EVAL_INEVAL | EVAL_INREQUIRE;
    TL_eval_root = nullptr;

    /* A sub called at depth 0, with a count until its depth returns to 0. */
    CV *cv = make_cv();
    PUSHBLOCK(cx, CXt_SUB, TL_stack_sp);
    open_context_sub(cx, cv, nullptr, 0);
    // Opening the record does not raise the depth, so the test does it as a call would. The order
    // matters: the record takes its count on the sub only if the depth is still 0 when it is
    // opened.
    CvDEPTH(cv)++;
    EXPECT_EQ(SvREFCNT(cv), 2U);

    /* A substitution: its pattern is counted, its saved match state owned. */
    REGEXP *rx = (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
    SvREFCNT_inc(rx);
    // A substitution record has its own layout, cx_subst, and is not made with PUSHBLOCK. The slot
    // is claimed with CXINC and the fields that the unwind reads are filled by hand.
    cx = &cxstack[CXINC];
    cx->cx_subst.type = CXt_SUBST;
    cx->cx_subst.pattern = rx;
    UV *state;
    Newxz(state, 6, UV);
    char *copy;
    Newx(copy, 8, char);
    // The first word of the saved state holds the address of a second allocation. Both blocks come
    // from the Newx family and pass to the record, so the test must not free either of them.
    state[0] = (UV)(uintptr_t)copy;
    cx->cx_subst.saved_captures = state;

    /* A when block inside. */
    PUSHBLOCK(cx, CXt_WHEN, TL_stack_sp);

    TL_curcop = &inner_cop;
    // Eight records lie above keep at this point, from the array loop up to the when block, and
    // one call has to release each according to its kind.
    Tarn_dounwind(keep);

    EXPECT_EQ(cxstack_ix, keep);
    EXPECT_EQ(CxTYPE(&cxstack[keep]), CXt_BLOCK);
    EXPECT_EQ(TL_curcop, &inner_cop) << "the head state is the caller's to restore";
    EXPECT_EQ(SvREFCNT(iterated), 1U);
    EXPECT_EQ(SvREFCNT(from), 1U);
    EXPECT_EQ(SvREFCNT(to), 1U);
    EXPECT_EQ(TL_in_eval, 0);
    EXPECT_EQ(TL_eval_root, &outer_root);
    EXPECT_TRUE(SvTEMP(name)) << "the required name waits for the next statement boundary";
    EXPECT_EQ(CvDEPTH(cv), 0);
    EXPECT_EQ(SvREFCNT(cv), 1U) << "the record's count goes with depth 0";
    EXPECT_EQ(SvREFCNT(rx), 1U);

    LEAVE;
    // The count is checked again after LEAVE to show that closing the scope does not release the
    // sub a second time.
    EXPECT_EQ(SvREFCNT(cv), 1U);
    Tarn_dounwind(keep - 1);
    EXPECT_EQ(cxstack_ix, keep - 1);
    // This frees the mortal name of the require, so name must not be used past this point.
    Tarn_free_tmps();
    SvREFCNT_dec(iterated);
    SvREFCNT_dec(from);
    SvREFCNT_dec(to);
}

/* A recursive sub comes back one depth at a time; only the return to depth 0 releases it. */
TEST_F(Cx, UnwindingARecursiveSubRestoresItsDepthOneLevelAtATime)
{
    CV *cv = make_cv();
    const I32 base = cxstack_ix;
    const I32 gimme = G_SCALAR;
    ENTER;
    // Only the first pass finds depth 0 and takes a reference, so the count goes from 1 to 2 and
    // stays there while the depth climbs to 3.
    for (int depth = 0; depth < 3; depth++) {
        CX_FRAME *cx;
        PUSHBLOCK(cx, CXt_SUB, TL_stack_sp);
        open_context_sub(cx, cv, nullptr, 0);
        CvDEPTH(cv)++;
    }
    EXPECT_EQ(SvREFCNT(cv), 2U) << "a reference is taken only on entry at depth 0";
    // The three records sit at base + 1 to base + 3. Unwinding to base + 2 removes just the top
    // one, which takes the depth from 3 to 2.
    Tarn_dounwind(base + 2);
    EXPECT_EQ(CvDEPTH(cv), 2);
    Tarn_dounwind(base + 1);
    EXPECT_EQ(CvDEPTH(cv), 1);
    EXPECT_EQ(SvREFCNT(cv), 2U);
    Tarn_dounwind(base);
    EXPECT_EQ(CvDEPTH(cv), 0);
    EXPECT_EQ(SvREFCNT(cv), 1U);
    LEAVE;
    EXPECT_EQ(SvREFCNT(cv), 1U);
}

/* The pad's @_ for the call: an alias array, emptied in place on the way out; after the body made it own
   its elements, whoever holds it keeps it and the pad gets a fresh alias array. The caller's @_ comes back
   either way. */
TEST_F(Cx, PoppingASubPutsBackTheCallersArgumentsAndRenewsAReifiedOne)
{
    for (bool reified : {false, true}) {
        const char *what = reified ? "reified" : "alias";
        AV *outer = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
        GvAV(TL_defgv) = outer;
        AV *args = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
        // In this state the array does not own its elements: a, b and c keep the single count that
        // the test holds.
        AvREIFY_only(args);
        Tarn_av_extend(args, 3);
        SV *a = Tarn_newSViv(1), *b = Tarn_newSViv(2), *c = Tarn_newSViv(3);
        AvARRAY(args)[0] = a;
        AvARRAY(args)[1] = b;
        AvARRAY(args)[2] = c;
        AvFILLp(args) = 2;
        // Moving the start forward by one hides a, while AvALLOC still marks the real start of the
        // memory. The array now shows b and c at indexes 0 and 1, so the highest index drops from
        // 2 to 1 and the maximum shrinks by one as well.
        AvARRAY(args) += 1; /* shift @_ */
        AvMAX(args) -= 1;
        AvFILLp(args) = 1;
        const SSize_t capacity = AvMAX(args) + 1;

        AV *pad = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
        Tarn_av_extend(pad, 1);
        // Slot 0 of the pad is where open_context_args finds the call's argument array. The test's
        // reference to args moves into the slot, so the pad now owns it.
        AvARRAY(pad)[0] = MUTABLE_SV(args);
        AvFILLp(pad) = 0;
        TL_comppad = pad;

        CV *cv = make_cv();
        const I32 gimme = G_ARRAY;
        CX_FRAME *cx;
        ENTER;
        PUSHBLOCK(cx, CXt_SUB | CXp_HASARGS, TL_stack_sp);
        open_context_sub(cx, cv, nullptr, OPpLVAL_INTRO);
        CvDEPTH(cv)++;
        open_context_args(cx);
        EXPECT_EQ(GvAV(TL_defgv), args) << what;
        EXPECT_EQ(cx->cx_blk.u.cx_sub.saved_argv, outer) << what;
        EXPECT_EQ(cx->cx_blk.private_, OPpLVAL_INTRO) << what;
        // One count is the pad's, the other was taken by open_context_args.
        EXPECT_EQ(SvREFCNT(args), 2U) << what;

        if (reified) {
            /* The body made @_ own its elements and kept a reference to it. */
            SvREFCNT_inc(b);
            SvREFCNT_inc(c);
            // An array that owns its elements gives back one count for each when it is freed. The
            // counts on b and c were raised first to match; a was shifted off and is not among
            // them.
            AvREAL_only(args);
            // This makes three counts: pad, record and outside holder. The unwind gives back the
            // first two, which leaves the 1 expected below.
            SvREFCNT_inc(args);
        }
        Tarn_dounwind(cxstack_ix - 1);
        LEAVE;

        EXPECT_EQ(GvAV(TL_defgv), outer) << what;
        if (reified) {
            AV *fresh = MUTABLE_AV(AvARRAY(pad)[0]);
            EXPECT_NE(fresh, args) << what;
            EXPECT_EQ(cx->cx_blk.u.cx_sub.arg_array, fresh) << what;
            EXPECT_TRUE(AvREIFY(fresh) && !AvREAL(fresh)) << what;
            // The old array held two arguments, so the new one must reach at least index 1.
            EXPECT_GE(AvMAX(fresh), 1) << what << ": room for as many arguments as before";
            EXPECT_EQ(AvFILLp(fresh), -1) << what;
            EXPECT_EQ(SvREFCNT(args), 1U) << what << ": the holder keeps it";
            EXPECT_EQ(AvFILLp(args), 1) << what << ": with its elements";
            SvREFCNT_dec(args);
        } else {
            EXPECT_EQ(AvARRAY(pad)[0], MUTABLE_SV(args)) << what;
            EXPECT_EQ(SvREFCNT(args), 1U) << what;
            EXPECT_EQ(AvFILLp(args), -1) << what;
            EXPECT_EQ(AvARRAY(args), AvALLOC(args)) << what << ": the shifted-off room is given back";
            // The capacity was measured after the shift, so getting back the slot in front makes
            // it one larger.
            EXPECT_EQ(AvMAX(args) + 1, capacity + 1) << what;
            EXPECT_EQ(SvREFCNT(a), 1U) << what << ": aliases are not released";
        }
        SvREFCNT_dec(a);
        SvREFCNT_dec(b);
        SvREFCNT_dec(c);
    }
}

/* ---- Context queries. ---- */

struct Pushed {
    U8 type;
    I32 gimme;
};

static void push_records(const Pushed *records, int count)
{
    for (int i = 0; i < count; i++) {
        const I32 gimme = records[i].gimme;
        CX_FRAME *cx;
        PUSHBLOCK(cx, records[i].type, TL_stack_sp);
        /* Nothing for an unwind to release or restore. */
        cx->cx_blk.u.cx_sub.code = nullptr;
        // These fields are set to the current values, so restoring them would change nothing. An
        // empty save range and a null sub likewise leave nothing to undo.
        cx->cx_blk.u.cx_sub.caller_pad = TL_comppad;
        cx->cx_blk.u.cx_sub.caller_curpad = TL_curpad;
        cx->cx_blk.u.cx_sub.caller_tmps_floor = TL_tmps_floor;
        cx->cx_blk.u.cx_sub.save_floor = TL_savestack_ix;
        cx->cx_blk.u.cx_sub.lex_count = 0;
    }
}

/* The innermost sub, format or eval record decides; blocks and loops in between do not count. */
TEST_F(Cx, BlockGimmeAndWantarrayAskTheInnermostSubFormatOrEval)
{
    static const struct {
        const char *what;
        // Records are listed outermost first, and count says how many of the two are in use.
        Pushed records[2];
        int count;
        // The two queries differ when the context is void or no record answers: block_gimme
        // reports G_VOID, while dowantarray falls back to G_SCALAR. The wantarray op pushes undef
        // in those rows.
        I32 block_gimme, dowantarray;
        SV *wantarray;
    } cases[] = {
        {"no record", {}, 0, G_VOID, G_SCALAR, &TL_sv_undef},
        {"blocks only", {{CXt_BLOCK, G_ARRAY}, {CXt_LOOP_PLAIN, G_SCALAR}}, 2, G_VOID, G_SCALAR, &TL_sv_undef},
        {"sub in list context", {{CXt_SUB, G_ARRAY}, {CXt_BLOCK, G_VOID}}, 2, G_ARRAY, G_ARRAY, &TL_sv_yes},
        {"sub in scalar context", {{CXt_SUB, G_SCALAR}}, 1, G_SCALAR, G_SCALAR, &TL_sv_no},
        {"sub in void context", {{CXt_SUB, G_VOID}, {CXt_LOOP_FOR, G_ARRAY}}, 2, G_VOID, G_SCALAR, &TL_sv_undef},
        {"innermost wins", {{CXt_SUB, G_ARRAY}, {CXt_EVAL, G_SCALAR}}, 2, G_SCALAR, G_SCALAR, &TL_sv_no},
        {"format", {{CXt_EVAL, G_SCALAR}, {CXt_FORMAT, G_ARRAY}}, 2, G_ARRAY, G_ARRAY, &TL_sv_yes},
    };
    OP want;
    memset(&want, 0, sizeof want);
    want.op_type = OP_WANTARRAY;
    for (const auto &c : cases) {
        // The rows that expect no answer rely on there being no sub, format or eval record at or
        // below this index.
        const I32 base = cxstack_ix;
        push_records(c.records, c.count);
        EXPECT_EQ(Tarn_block_gimme(), c.block_gimme) << c.what;
        EXPECT_EQ(Tarn_dowantarray(), c.dowantarray) << c.what;
        SV **const sp = TL_stack_sp;
        TL_op = &want;
        EXPECT_EQ(Tarn_pp_wantarray(), nullptr) << c.what;
        EXPECT_EQ(TL_stack_sp, sp + 1) << c.what;
        EXPECT_EQ(*TL_stack_sp, c.wantarray) << c.what;
        // The op pushes one value, so the pointer is put back by hand to start the next row at the
        // same height.
        TL_stack_sp = sp;
        cxstack_ix = base;
    }
}

TEST_F(Cx, ABadGimmeInTheRecordIsAPanic)
{
    const I32 base = cxstack_ix;
    // Zero is none of G_VOID, G_SCALAR and G_ARRAY, so the query has no valid answer to give.
    const Pushed bad = {CXt_SUB, 0};
    push_records(&bad, 1);
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_block_gimme());
    EXPECT_EQ(out, "panic: bad gimme: 0\n");
    cxstack_ix = base;
}

/* Only a sub record answers, and only for an lvalue sub called as an lvalue. */
TEST_F(Cx, LvalueSubIsAskedOfTheInnermostSubRecord)
{
    CV *plain = make_cv(), *lvalue = make_cv();
    CvFLAGS(lvalue) |= CVf_LVALUE;
    static const struct {
        const char *what;
        U8 type;
        bool lv_sub;
        // The eval row sets many bits here and still expects 0, which shows that the record's kind
        // is tested before these flags count.
        U16 priv;
        I32 want;
    } cases[] = {
        {"lvalue sub used as an lvalue", CXt_SUB, true, OPpLVAL_INTRO, OPpLVAL_INTRO},
        {"lvalue sub as an argument", CXt_SUB, true, OPpENTERSUB_INARGS, OPpENTERSUB_INARGS},
        {"lvalue sub in rvalue use", CXt_SUB, true, 0, 0},
        {"plain sub used as an lvalue", CXt_SUB, false, OPpLVAL_INTRO, 0},
        {"eval record", CXt_EVAL, true, 0x7F, 0},
    };
    for (const auto &c : cases) {
        const I32 base = cxstack_ix;
        const I32 gimme = G_SCALAR;
        CX_FRAME *cx;
        PUSHBLOCK(cx, c.type, TL_stack_sp);
        cx->cx_blk.private_ = c.priv;
        if (c.type == CXt_SUB)
            cx->cx_blk.u.cx_sub.code = c.lv_sub ? lvalue : plain;
        else
            cx->cx_blk.u.cx_eval.saved_name = nullptr;
        EXPECT_EQ(Tarn_is_lvalue_sub(), c.want) << c.what;
        cxstack_ix = base;
    }
}

/* ---- Eval scopes of native callers. ---- */

TEST_F(Cx, EvalScopeOpensAnEvalRecordAndTheDeleteClosesIt)
{
    static const struct {
        const char *what;
        U32 flags;
        U8 in_eval;
        // Each row starts with "earlier\n" in the error value. Only G_KEEPERR lets it survive the
        // opening; the other rows expect it emptied.
        const char *errsv_after;
    } cases[] = {
        {"plain", 0, EVAL_INEVAL, ""},
        {"keeping the error", G_KEEPERR, EVAL_INEVAL | EVAL_KEEPERR, "earlier\n"},
        {"faking an eval", G_FAKINGEVAL, EVAL_INEVAL, ""},
    };
    OP caller;
    memset(&caller, 0, sizeof caller);
    caller.op_type = OP_ENTERSUB;
    // The scope has no gimme argument: it derives the context from the current op, and a
    // list-context op must give G_ARRAY in the record.
    caller.op_flags = OPf_WANT_LIST;
    OP root_before;
    for (const auto &c : cases) {
        Tarn_sv_setpvn(ERRSV, "earlier\n", 8);
        TL_in_eval = 0;
        TL_eval_root = &root_before;
        TL_op = &caller;
        const HeadState before = HeadState::now();
        const I32 floor = TL_tmps_floor;
        // This temporary lies above the floor just read. Opening the scope raises the floor to the
        // current top, so freeing temporaries inside the eval cannot reach it.
        SV *const kept = Tarn_sv_2mortal(Tarn_newSVpvn("x", 1));

        CX_FRAME *cx = Tarn_create_eval_scope(c.flags);
        EXPECT_EQ(cx, &cxstack[cxstack_ix]) << c.what;
        EXPECT_EQ(cx->cx_blk.type, CXt_EVAL | CXp_TRYBLOCK) << c.what;
        EXPECT_EQ(cx->cx_blk.gimme, G_ARRAY) << c.what << ": the calling op's context";
        EXPECT_EQ(CxOLD_IN_EVAL(cx), 0) << c.what;
        EXPECT_EQ(CxOLD_OP_TYPE(cx), OP_ENTERSUB) << c.what;
        EXPECT_EQ(cx->cx_blk.u.cx_eval.saved_top_env, TL_top_env) << c.what;
        EXPECT_EQ(TL_in_eval, c.in_eval) << c.what;
        EXPECT_EQ(std::string(SvPVX(ERRSV), SvCUR(ERRSV)), c.errsv_after) << c.what;
        EXPECT_EQ(TL_eval_root, (c.flags & G_FAKINGEVAL) ? &caller : &root_before) << c.what;
        EXPECT_EQ(TL_tmps_floor, TL_tmps_ix) << c.what << ": the caller's temporaries are kept";

        TL_curcop = &inner_cop;
        // A mark and a scope are left open so that the delete has to reset both from the record.
        PUSHMARK(TL_stack_sp);
        ENTER;
        Tarn_sv_setpvn(ERRSV, "inside\n", 7);
        Tarn_delete_eval_scope();
        expect_head(before, c.what);
        EXPECT_EQ(TL_in_eval, 0) << c.what;
        EXPECT_EQ(TL_eval_root, &root_before) << c.what;
        EXPECT_EQ(TL_tmps_floor, floor) << c.what;
        EXPECT_EQ(std::string(SvPVX(ERRSV)), "inside\n") << c.what << ": the delete leaves $@ alone";
        EXPECT_EQ(SvREFCNT(kept), 1U) << c.what;
        // The floor is down again, so this call now frees kept. Its count must be checked before
        // this line.
        Tarn_free_tmps();
    }
}

/* Emptying $@: a missing one is made, a read-only one replaced, anything else left a plain empty string. */
TEST_F(Cx, ClearingTheErrorValue)
{
    GvSV(TL_errgv) = nullptr;
    clear_errsv();
    ASSERT_NE(ERRSV, nullptr);
    EXPECT_TRUE(SvPOK(ERRSV));
    EXPECT_EQ(SvCUR(ERRSV), 0U);

    SV *const readonly = Tarn_newSVpvn("fixed", 5);
    SvREADONLY_on(readonly);
    // One count is for the glob slot and one for the test, so the value outlives its replacement
    // and the count can still be read.
    SvREFCNT_inc(readonly);
    // Assigning to GvSV stores a bare pointer without touching counts, so the old value is
    // released by hand first.
    SvREFCNT_dec(GvSV(TL_errgv));
    GvSV(TL_errgv) = readonly;
    clear_errsv();
    EXPECT_NE(ERRSV, readonly);
    EXPECT_EQ(SvREFCNT(readonly), 1U) << "the glob's reference is released";
    EXPECT_EQ(SvCUR(ERRSV), 0U);

    SV *const err = ERRSV;
    Tarn_sv_setiv(err, 7);
    Tarn_sv_setpvn(err, "\xc3\xa9", 2);
    SvUTF8_on(err);
    // The value now has string, integer and UTF-8 flags together. Clearing must drop the last two,
    // or the empty string would still read as the number 7 or be marked as UTF-8.
    SvIOK_on(err);
    clear_errsv();
    EXPECT_EQ(ERRSV, err) << "an ordinary value is emptied in place";
    // The mask covers the public and private value flags plus the UTF-8 flag, so any leftover
    // integer flag makes the comparison fail.
    EXPECT_EQ(SvFLAGS(err) & (SVf_OK | SVf_UTF8), (U32)(SVf_POK | SVp_POK));
    EXPECT_EQ(SvCUR(err), 0U);
}
