// pp_return.cpp: leaving sideways: return from a sub, format or eval, goto to a label or into another sub,
// dump, and exit.
#include "tarn.h"

/* ---- return. ---- */

/* A return value that must outlive the construct's scope: a sub's temporaries are passed as they are,
   anything else as a mortal copy. In a recursive call the callee's temporaries go first so that they do
   not pile up across the levels; the value is kept alive through that. */
static SV *S_return_scalar(SV *sv, const CX_FRAME *cx)
{
    if (CxTYPE(cx) != CXt_SUB)
        return Tarn_sv_mortalcopy(sv);
    return Tarn_sub_scalar_value(sv, cx->cx_blk.u.cx_sub.code);
}

/* The values above mark move down to just above newsp, by the record's context; returns the new top. */
static SV **S_return_results(const CX_FRAME *cx, I32 gimme, SV **mark, SV **newsp, SV **sp)
{
    TL_tainted = false;
    if (gimme == G_SCALAR) {
        SV *const sv = mark < sp ? S_return_scalar(*sp, cx) : &TL_sv_undef;
        if (newsp + 1 > TL_stack_max) {
            const SSize_t off = newsp - TL_stack_base;
            sp = Tarn_stack_grow(sp, sp, 1);
            newsp = TL_stack_base + off;
        }
        *++newsp = sv;
        return newsp;
    }
    if (gimme == G_ARRAY) {
        const bool from_sub = CxTYPE(cx) == CXt_SUB;
        while (mark < sp) {
            SV *const sv = *++mark;
            *++newsp = (from_sub && SvTEMP(sv)) ? sv : Tarn_sv_mortalcopy(sv);
            TL_tainted = false;
        }
    }
    return newsp;
}

/* A required file must end true: otherwise it is forgotten, so that another require tries it again. */
static void S_require_false(const CX_FRAME *cx)
{
    SV *const name = cx->cx_blk.u.cx_eval.saved_name;
    HV *const inc = TL_incgv ? GvHV(TL_incgv) : nullptr;
    if (name && inc) {
        STRLEN len;
        const char *const s = SvPV(name, len);
        (void)hv_delete(inc, s, (I32)len, G_DISCARD);
    }
    Tarn_die("%-p did not return a true value", (void *)(name ? name : &TL_sv_undef));
}

/* The values that a callback's body returns are left for the native code that runs it. */
static OP *S_return_to_native(SV **mark, I32 gimme)
{
    if (gimme == G_VOID) {
        TL_stack_sp = TL_stack_base;
    }
    else if (gimme == G_SCALAR) {
        TL_stack_base[1] = mark < TL_stack_sp ? *TL_stack_sp : &TL_sv_undef;
        TL_stack_sp = TL_stack_base + 1;
    }
    return nullptr;
}

OP *Tarn_pp_return(void)
{
    dSP;
    dMARK;
    I32 cxix = Tarn_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0) {
        /* A sort block or similar callback: its pseudo-block is the bottom record of its own stack set.
           The kind is tested, not the bit alone: on a foreach record the same bit marks a loop over $_. */
        if (cxstack_ix >= 0 && CxTYPE(&cxstack[0]) == CXt_NULL && (cxstack[0].cx_blk.type & CXp_MULTICALL)) {
            Tarn_dounwind(0);
            TL_stack_base[1] = mark < sp ? *sp : &TL_sv_undef;
            TL_stack_sp = TL_stack_base + 1;
            return nullptr;
        }
        Tarn_die("Can't return outside a subroutine");
    }
    if (cxix < cxstack_ix)
        Tarn_dounwind(cxix);
    if (CxTYPE(&cxstack[cxix]) == CXt_SUB && CxMULTICALL(&cxstack[cxix]))
        return S_return_to_native(mark, cxstack[cxix].cx_blk.gimme);

    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    bool clear_error = false;
    OP *retop;
    POPBLOCK(cx, newpm);
    switch (CxTYPE(cx)) {
    case CXt_SUB:
        /* The record stays until the results are moved and the scope is left. */
        cxstack_ix++;
        retop = cx->cx_blk.u.cx_sub.return_op;
        break;
    case CXt_EVAL:
        clear_error = !(TL_in_eval & EVAL_KEEPERR);
        close_context_eval(cx);
        retop = cx->cx_blk.u.cx_eval.return_op;
        if (!CxTRYBLOCK(cx)) {
            Tarn_lex_end();
            if (CxOLD_OP_TYPE(cx) == OP_REQUIRE && (mark == sp || (gimme == G_SCALAR && !SvTRUE(*sp))))
                S_require_false(cx);
        }
        break;
    case CXt_FORMAT:
        close_context_format(cx);
        retop = cx->cx_blk.u.cx_format.return_op;
        break;
    default:
        Tarn_die("panic: return");
    }

    sp = S_return_results(cx, gimme, mark, newsp, sp);
    PUTBACK;
    LEAVE;
    if (CxTYPE(cx) == CXt_SUB) {
        cxstack_ix--;
        close_context_sub(cx);
    }
    TL_curpm = newpm;
    if (clear_error)
        clear_errsv();
    return retop;
}

/* ---- goto &sub. The running call's record is taken over by the new sub: it returns where the old one
   would have, in the old call's context, with the old call's arguments. ---- */

/* A sub without a body: the one defined since under its name, else what AUTOLOAD gives. */
static CV *S_goto_target(CV *cv)
{
    while (!CvROOT(cv)) {
        GV *const gv = CvGV(cv);
        if (!gv)
            Tarn_die("Goto undefined subroutine");
        CV *const named = GvCV(gv);
        if (named && named != cv && CvROOT(named)) {
            cv = named;
            continue;
        }
        GV *const autogv = Tarn_gv_autoload4(GvSTASH(gv), nullptr, GvNAME(gv), (STRLEN)GvNAMELEN(gv), 0);
        CV *const autocv = autogv ? GvCV(autogv) : nullptr;
        if (!autocv || autocv == cv) {
            SV *const name = Tarn_sv_newmortal();
            Tarn_gv_efullname4(name, gv, nullptr, true);
            Tarn_die("Goto undefined subroutine &%-p", (void *)name);
        }
        cv = autocv;
    }
    return cv;
}

/* Copies n values to the stack above sp, a hole as undef. */
static SV **S_push_args(SV **sp, SV **from, SSize_t n)
{
    EXTEND(sp, n + 1);
    for (SSize_t i = 0; i < n; i++)
        sp[i + 1] = from[i] ? from[i] : &TL_sv_undef;
    return sp + n;
}

/* The new call's @_: the pad's array (empty: the pop of its last call emptied it), grown when too small,
   aliasing (or, reified, owning) the values. */
static void S_fill_goto_args(CX_FRAME *cx, SV **args, SSize_t n, bool reified)
{
    AV *const av = MUTABLE_AV(TL_curpad[0]);
    cx->cx_blk.u.cx_sub.saved_argv = GvAV(TL_defgv);
    GvAV(TL_defgv) = MUTABLE_AV(SvREFCNT_inc_NN(av));
    cx->cx_blk.u.cx_sub.saved_pad = TL_comppad;
    cx->cx_blk.u.cx_sub.arg_array = av;
    if (n > AvMAX(av) + 1)
        Tarn_av_extend(av, n - 1);
    Copy(args, AvARRAY(av), n, SV *);
    AvFILLp(av) = n - 1;
    if (reified)
        AvREAL_only(av);
    for (SSize_t i = 0; i < n; i++)
        SvTEMP_off(args[i]);
}

static OP *S_goto_sub(CV *cv)
{
    cv = S_goto_target(cv);

    const I32 cxix = Tarn_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        Tarn_die("Can't goto subroutine outside a subroutine");
    const CX_FRAME *const found = &cxstack[cxix];
    if (CxTYPE(found) == CXt_EVAL) {
        if (CxREALEVAL(found))
            Tarn_die("Can't goto subroutine from an eval-string");
        Tarn_die("Can't goto subroutine from an eval-block");
    }
    /* A format's record is no call the new sub could take over. */
    if (CxTYPE(found) != CXt_SUB)
        Tarn_die("Can't goto subroutine outside a subroutine");
    if (CxMULTICALL(found))
        Tarn_die("Can't goto subroutine from a sort sub (or similar callback)");

    /* Ours until the new call's scope ends: the reference it came by may be a temporary. */
    SvREFCNT_inc_simple_void_NN(cv);
    FREETMPS;
    if (cxix < cxstack_ix)
        Tarn_dounwind(cxix);
    CX_FRAME *cx;
    top_context_block(cx);
    dSP;
    SV **const mark = sp;

    /* The old call's arguments go onto the stack; its @_ is emptied for the pad's next use. */
    SSize_t items = 0;
    bool reified = false;
    if (CxHASARGS(cx)) {
        AV *av = cx->cx_blk.u.cx_sub.arg_array;
        items = AvFILLp(av) + 1;
        sp = S_push_args(sp, AvARRAY(av), items);
        SvREFCNT_dec(GvAV(TL_defgv));
        GvAV(TL_defgv) = cx->cx_blk.u.cx_sub.saved_argv;
        AvMAX(av) += AvARRAY(av) - AvALLOC(av);
        AvARRAY(av) = AvALLOC(av);
        AvFILLp(av) = -1;
        if (AvREAL(av)) {
            /* It owned its elements: the values on the stack keep those counts. */
            reified = true;
            SvREFCNT_dec(av);
            av = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
            if (items > 1)
                Tarn_av_extend(av, items - 1);
            AvREIFY_only(av);
            cx->cx_blk.u.cx_sub.arg_array = av;
            AvARRAY(TL_comppad)[0] = MUTABLE_SV(av);
        }
    }
    else if (CvFLAGS(cv) & CVf_ISXSUB) {
        AV *const av = GvAV(TL_defgv);
        items = av ? AvFILLp(av) + 1 : 0;
        if (items)
            sp = S_push_args(sp, AvARRAY(av), items);
    }
    PUTBACK;
    CV *const oldcv = cx->cx_blk.u.cx_sub.code;
    if (!(CvDEPTH(oldcv) = cx->cx_blk.u.cx_sub.saved_depth))
        SvREFCNT_dec(oldcv);

    /* What the old call saved goes: its pad, its temporaries floor. */
    LEAVE_SCOPE(TL_scopestack[TL_scopestack_ix - 1]);
    SAVETMPS;
    SAVEFREESV(cv);

    OP *const retop = cx->cx_blk.u.cx_sub.return_op;
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        /* A native sub runs without a record of its own. */
        if (reified)
            for (SV **p = mark + 1; p <= sp; p++)
                (void)Tarn_sv_2mortal(*p);
        SV **newsp;
        PMOP *newpm;
        I32 gimme;
        POPBLOCK(cx, newpm);
        TL_curpm = newpm;
        TARN_UNUSED(newsp);
        PUSHMARK(mark);
        const I32 markix = (I32)(mark - TL_stack_base);
        CvXSUB(cv)(cv);
        /* Scalar context gets exactly one value, as from any call of native code. */
        if (gimme == G_SCALAR && markix + 1 != TL_stack_sp - TL_stack_base) {
            SV **const want = TL_stack_base + markix + 1;
            *want = markix + 1 > TL_stack_sp - TL_stack_base ? &TL_sv_undef : *TL_stack_sp;
            TL_stack_sp = want;
        }
        LEAVE;
        return retop;
    }

    PADLIST *const padlist = CvPADLIST(cv);
    cx->cx_blk.u.cx_sub.code = cv;
    cx->cx_blk.u.cx_sub.saved_depth = CvDEPTH(cv);
    const I32 depth = ++CvDEPTH(cv);
    if (depth < 2) {
        SvREFCNT_inc_simple_void_NN(cv);
    }
    else {
        if (depth == 100 && Tarn_ckwarn(packWARN(WARN_RECURSION)))
            Tarn_sub_crush_depth(cv);
        Tarn_pad_push(padlist, depth);
    }
    SAVECOMPPAD();
    TL_comppad = MUTABLE_AV(PadlistARRAY(padlist)[depth]);
    TL_curpad = AvARRAY(TL_comppad);
    if (CxHASARGS(cx))
        S_fill_goto_args(cx, mark + 1, items, reified);

    if (TL_tarndb & TARNDB_SUB) {
        Tarn_get_db_sub(nullptr, cv);
        if (TL_tarndb & TARNDB_GOTO) {
            CV *const hook = Tarn_get_cv("DB::goto", 0);
            if (hook) {
                PUSHMARK(TL_stack_sp);
                TL_stack_sp -= Tarn_call_sv(MUTABLE_SV(hook), G_SCALAR | G_NODEBUG);
            }
        }
    }
    return CvSTART(cv);
}

/* ---- goto LABEL. ---- */

#define GOTO_DEPTH 64

static inline bool S_is_statement(const OP *o)
{
    return o->op_type == OP_NEXTSTATE || o->op_type == OP_DBSTATE;
}

/* The statement carrying the label in the tree o, or null. On the way the search stack collects the ops
   that would have to be entered to reach it: the first kid of each block on the path and the statements
   leading into nested constructs. The stack has room for one terminating null past limit. */
static OP *S_dofindlabel(OP *o, const char *label, OP **opstack, OP **oplimit)
{
    OP **ops = opstack;
    if (ops >= oplimit)
        Tarn_croak("Target of goto is too deeply nested");
    switch (o->op_type) {
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVESUB:
    case OP_LEAVETRY:
        *ops++ = cUNOPx(o)->op_first;
        if (ops >= oplimit)
            Tarn_croak("Target of goto is too deeply nested");
        break;
    default:
        break;
    }
    *ops = nullptr;
    if (o->op_flags & OPf_KIDS) {
        /* The statements at this level first, then deeper. */
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
            if (S_is_statement(kid)) {
                const char *const kid_label = Tarn_fetch_cop_label(cCOPx(kid)->cop_hints_hash, nullptr, nullptr);
                if (kid_label && strEQ(kid_label, label))
                    return kid;
            }
        }
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
            if (kid == TL_lastgotoprobe)
                continue;
            if (S_is_statement(kid)) {
                if (ops > opstack && S_is_statement(ops[-1]))
                    ops[-1] = kid;
                else
                    *ops++ = kid;
            }
            OP *const found = S_dofindlabel(kid, label, ops, oplimit);
            if (found)
                return found;
        }
    }
    *ops = nullptr;
    return nullptr;
}

/* The walk down the records: whether it leaves an eval, whether it started inside a block, and the code
   of the eval string inside the record now looked at (null: the innermost eval's, TL_eval_root). */
struct goto_walk {
    bool leaving_eval;
    bool in_block;
    OP *inner_eval_root;
};

/* The op tree that a record's construct runs, where the label is looked for. */
static OP *S_goto_probe(const CX_FRAME *cx, I32 ix, struct goto_walk *w)
{
    switch (CxTYPE(cx)) {
    case CXt_EVAL:
        w->leaving_eval = true;
        if (!CxTRYBLOCK(cx)) {
            OP *const root = w->inner_eval_root ? w->inner_eval_root : TL_eval_root;
            w->inner_eval_root = cx->cx_blk.u.cx_eval.saved_eval_root;
            return root;
        }
        return cx->cx_blk.saved_cop ? cx->cx_blk.saved_cop->op_sibling : nullptr;
    case CXt_LOOP_LAZYIV:
    case CXt_LOOP_LAZYSV:
    case CXt_LOOP_FOR:
    case CXt_LOOP_PLAIN:
    case CXt_GIVEN:
    case CXt_WHEN:
        return cx->cx_blk.saved_cop ? cx->cx_blk.saved_cop->op_sibling : nullptr;
    case CXt_BLOCK:
        if (!ix)
            return TL_main_root;
        w->in_block = true;
        return cx->cx_blk.saved_cop ? cx->cx_blk.saved_cop->op_sibling : nullptr;
    case CXt_SUB: {
        CV *const cv = cx->cx_blk.u.cx_sub.code;
        if (cv && CvDEPTH(cv) && !CxMULTICALL(cx))
            return CvROOT(cv);
        Tarn_die("Can't \"goto\" out of a pseudo block");
    }
    case CXt_FORMAT:
    case CXt_NULL:
        Tarn_die("Can't \"goto\" out of a pseudo block");
    default:
        if (ix)
            Tarn_die("panic: goto");
        return TL_main_root;
    }
}

static OP *S_goto_label(const char *label)
{
    OP *enterops[GOTO_DEPTH + 1];
    struct goto_walk w = {false, false, nullptr};
    OP *retop = nullptr;
    I32 ix;

    TL_lastgotoprobe = nullptr;
    enterops[0] = nullptr;
    for (ix = cxstack_ix; ix >= 0; ix--) {
        const CX_FRAME *const cx = &cxstack[ix];
        if (CxTYPE(cx) == CXt_SUBST)
            continue;
        OP *const probe = S_goto_probe(cx, ix, &w);
        if (probe) {
            retop = S_dofindlabel(probe, label, enterops, enterops + GOTO_DEPTH);
            if (retop)
                break;
        }
        TL_lastgotoprobe = probe;
    }
    if (!retop)
        Tarn_die("Can't find label %s", label);

    /* Refused before anything is unwound, so that an enclosing eval still catches it. */
    if (w.leaving_eval && enterops[0] && enterops[1]) {
        for (OP **p = enterops + 1; *p; p++)
            if ((*p)->op_type == OP_ENTERITER)
                Tarn_die("Can't \"goto\" into the middle of a foreach loop");
    }

    int start = 1;
    if (enterops[0] && enterops[1]) {
        start = (enterops[1]->op_type == OP_ENTER && w.in_block) ? 2 : 1;
        if (enterops[start])
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of \"goto\" to jump into a construct is deprecated");
    }

    if (ix < cxstack_ix) {
        CX_FRAME *cx;
        if (ix < 0)
            ix = 0;
        Tarn_dounwind(ix);
        top_context_block(cx);
        TARN_UNUSED(cx);
        LEAVE_SCOPE(TL_scopestack[TL_scopestack_ix]);
    }

    /* The constructs between the level found and the label are entered as if run into. */
    if (enterops[0] && enterops[1]) {
        OP *const oldop = TL_op;
        for (OP **p = enterops + start; *p; p++) {
            if ((*p)->op_type == OP_ENTERITER)
                Tarn_die("Can't \"goto\" into the middle of a foreach loop");
            TL_op = *p;
            (void)TL_op->op_ppaddr();
        }
        TL_op = oldop;
    }
    return retop;
}

OP *Tarn_pp_goto(void)
{
    dSP;
    OP *const op = TL_op;
    const bool is_dump = op->op_type == OP_DUMP;
    const char *label = nullptr;

    if (op->op_flags & OPf_STACKED) {
        SV *const sv = POPs;
        PUTBACK;
        if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
            return S_goto_sub(MUTABLE_CV(SvRV(sv)));
        label = SvPV_nolen(sv);
        if (!*label && !is_dump)
            Tarn_die("goto must have label");
    }
    else if (op->op_flags & OPf_SPECIAL) {
        if (!is_dump)
            Tarn_die("goto must have label");
    }
    else {
        label = cPVOPx(op)->op_pv;
    }

    OP *const retop = (label && *label) ? S_goto_label(label) : nullptr;
    if (is_dump) {
        TL_restartop = retop;
        TL_do_undump = true;
        Tarn_my_unexec();
        TL_restartop = nullptr;
        TL_do_undump = false;
    }
    return retop;
}

/* ---- exit. ---- */

OP *Tarn_pp_exit(void)
{
    dSP;
    I32 status = 0;
    if (TL_op->op_private & 15) {
        SV *const sv = POPs;
        PUTBACK;
        status = (I32)SvIV(sv);
    }
    TL_exit_flags |= TARN_EXIT_EXPECTED;
    Tarn_my_exit((U32)status);
    return nullptr;
}
