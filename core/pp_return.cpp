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
    if (CvDEPTH(cx->cx_blk.u.cx_sub.code) > 1) {
        const bool was_temp = SvTEMP(sv) != 0;
        SvREFCNT_inc_simple_void_NN(sv);
        FREETMPS;
        if (was_temp)
            return Tarn_sv_2mortal(sv);
        SV *const copy = Tarn_sv_mortalcopy(sv);
        SvREFCNT_dec(sv);
        return copy;
    }
    return SvTEMP(sv) ? sv : Tarn_sv_mortalcopy(sv);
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

/* The op tree that a record's construct runs, where a label may be looked for; `eval_root` is the code of
   the eval string just inside this record (null: the innermost one's, TL_eval_root). */
struct goto_walk {
    bool leaving_eval;
    bool in_block;
    OP *inner_eval_root;
};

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
    /* The main program's tree, when no record is there to name it. */
    if (!retop && cxstack_ix < 0 && TL_main_root)
        retop = S_dofindlabel(TL_main_root, label, enterops, enterops + GOTO_DEPTH);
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
            Tarn_not_yet("goto &sub");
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
