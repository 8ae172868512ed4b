// pp_ctl.cpp: control flow: the searches over context records, the context queries, unwinding records by
// kind, and the eval scopes that native callers open.
#include "tarn.h"

/* ---- Substitution records. ---- */

/* The saved match state of a substitution: word 0 is the subject copy it took over from the pattern. */
static void S_rxres_free(void **rsp)
{
    UV *const p = (UV *)*rsp;
    if (!p)
        return;
    if (p[0])
        Safefree((char *)(uintptr_t)p[0]);
    Safefree(p);
    *rsp = nullptr;
}

/* The pop of a substitution record lowers the top index itself, before releasing what it holds. */
#define close_context_subst(cx)                                            \
    do {                                                                   \
        (cx) = &cxstack[cxstack_ix--];                                     \
        S_rxres_free(&(cx)->cx_subst.saved_captures);                      \
        SvREFCNT_dec((cx)->cx_subst.pattern);                              \
    } while (0)

/* ---- Searches. Each looks at one record array, from a start index down; none found gives -1, or the
   start itself when that was already negative. ---- */

/* The innermost sub, format or eval record. */
I32 Tarn_dopoptosub_at(const CX_FRAME *cxstk, I32 startingblock)
{
    I32 i;
    for (i = startingblock; i >= 0; i--) {
        switch (CxTYPE(&cxstk[i])) {
        case CXt_SUB:
        case CXt_FORMAT:
        case CXt_EVAL:
            return i;
        default:
            break;
        }
    }
    return i;
}

[[maybe_unused]] static I32 S_dopoptoeval(I32 startingblock)
{
    I32 i;
    for (i = startingblock; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_EVAL)
            return i;
    return i;
}

/* A loop exit that leaves a sub, format, eval, substitution or sort block says so; a sort block stops the
   search (-1), the others are passed over. True when the search goes on below the record. */
static bool S_loop_search_crosses(const CX_FRAME *cx)
{
    const U8 type = CxTYPE(cx);
    if (Tarn_ckwarn(packWARN(WARN_EXITING))) {
        const char *const opname =
            TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_name(TL_op) : TL_op_name[TL_op->op_type];
        Tarn_ck_warner(packWARN(WARN_EXITING), "Exiting %s via %s", TL_context_name[type], opname);
    }
    return type != CXt_NULL;
}

I32 Tarn_dopoptoloop(I32 startingblock)
{
    I32 i;
    for (i = startingblock; i >= 0; i--) {
        const CX_FRAME *const cx = &cxstack[i];
        switch (CxTYPE(cx)) {
        case CXt_SUBST:
        case CXt_SUB:
        case CXt_FORMAT:
        case CXt_EVAL:
        case CXt_NULL:
            if (!S_loop_search_crosses(cx))
                return -1;
            break;
        case CXt_LOOP_LAZYIV:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_FOR:
        case CXt_LOOP_PLAIN:
            return i;
        default:
            break;
        }
    }
    return i;
}

/* The innermost loop whose statement carries the label, byte for byte. */
I32 Tarn_dopoptolabel(const char *label)
{
    I32 i;
    for (i = cxstack_ix; i >= 0; i--) {
        const CX_FRAME *const cx = &cxstack[i];
        switch (CxTYPE(cx)) {
        case CXt_SUBST:
        case CXt_SUB:
        case CXt_FORMAT:
        case CXt_EVAL:
        case CXt_NULL:
            if (!S_loop_search_crosses(cx))
                return -1;
            break;
        case CXt_LOOP_LAZYIV:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_FOR:
        case CXt_LOOP_PLAIN: {
            const COP *const cop = cx->cx_blk.saved_cop;
            const char *const cx_label = cop ? Tarn_fetch_cop_label(cop->cop_hints_hash, nullptr, nullptr) : nullptr;
            if (cx_label && strEQ(cx_label, label))
                return i;
            break;
        }
        default:
            break;
        }
    }
    return i;
}

/* The innermost given, or foreach over the global $_ (which a when inside it also ends). */
[[maybe_unused]] static I32 S_dopoptogiven(I32 startingblock)
{
    I32 i;
    for (i = startingblock; i >= 0; i--) {
        const CX_FRAME *const cx = &cxstack[i];
        switch (CxTYPE(cx)) {
        case CXt_GIVEN:
            return i;
        case CXt_LOOP_FOR:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_LAZYIV:
            if (cx->cx_blk.type & CXp_FOR_DEF)
                return i;
            break;
        default:
            break;
        }
    }
    return i;
}

[[maybe_unused]] static I32 S_dopoptowhen(I32 startingblock)
{
    I32 i;
    for (i = startingblock; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_WHEN)
            return i;
    return i;
}

/* ---- Context queries. ---- */

I32 Tarn_block_gimme(void)
{
    const I32 cxix = Tarn_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        return G_VOID;
    const I32 gimme = cxstack[cxix].cx_blk.gimme;
    switch (gimme) {
    case G_VOID:
    case G_SCALAR:
    case G_ARRAY:
        return gimme;
    default:
        Tarn_croak("panic: bad gimme: %d\n", (int)gimme);
    }
}

I32 Tarn_dowantarray(void)
{
    const I32 gimme = Tarn_block_gimme();
    return gimme == G_VOID ? G_SCALAR : gimme;
}

/* Only a sub record answers: the lvalue bits of its calling op, when the sub is an lvalue sub. */
I32 Tarn_is_lvalue_sub(void)
{
    const I32 cxix = Tarn_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        return 0;
    const CX_FRAME *const cx = &cxstack[cxix];
    if (CxTYPE(cx) != CXt_SUB || !cx->cx_blk.private_ || !cx->cx_blk.u.cx_sub.code)
        return 0;
    return (CvFLAGS(cx->cx_blk.u.cx_sub.code) & CVf_LVALUE) ? (I32)cx->cx_blk.private_ : 0;
}

OP *Tarn_pp_wantarray(void)
{
    dSP;
    const I32 cxix = Tarn_dopoptosub_at(cxstack, cxstack_ix);
    EXTEND(sp, 1);
    if (cxix < 0) {
        PUSHs(&TL_sv_undef);
    } else {
        switch (cxstack[cxix].cx_blk.gimme) {
        case G_ARRAY:
            PUSHs(&TL_sv_yes);
            break;
        case G_SCALAR:
            PUSHs(&TL_sv_no);
            break;
        default:
            PUSHs(&TL_sv_undef);
            break;
        }
    }
    PUTBACK;
    return TL_op->op_next;
}

/* ---- Unwinding. The head state (statement, marks, scopes, match) is the caller's to restore from the
   record it lands on; the save stack is not run. ---- */

void Tarn_dounwind(I32 cxix)
{
    while (cxstack_ix > cxix) {
        CX_FRAME *cx = &cxstack[cxstack_ix];
        switch (CxTYPE(cx)) {
        case CXt_SUBST:
            close_context_subst(cx);
            continue;
        case CXt_SUB:
            close_context_sub(cx);
            break;
        case CXt_EVAL:
            close_context_eval(cx);
            break;
        case CXt_LOOP_LAZYIV:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_FOR:
        case CXt_LOOP_PLAIN:
            close_context_loop(cx);
            break;
        case CXt_FORMAT:
            close_context_format(cx);
            break;
        default: /* pseudo-block, when, block, given */
            break;
        }
        cxstack_ix--;
    }
}

/* ---- Eval scopes of native callers. ---- */

CX_FRAME *Tarn_create_eval_scope(U32 flags)
{
    CX_FRAME *cx;
    const I32 gimme = TL_op ? OP_GIMME(TL_op) : Tarn_block_gimme();

    ENTER;
    SAVETMPS;
    PUSHBLOCK(cx, (CXt_EVAL | CXp_TRYBLOCK), TL_stack_sp);
    open_context_eval(cx, nullptr);

    TL_in_eval = EVAL_INEVAL;
    if (flags & G_KEEPERR)
        TL_in_eval |= EVAL_KEEPERR;
    else
        clear_errsv();
    /* Faked code is where goto looks for its labels. */
    if (flags & G_FAKINGEVAL)
        TL_eval_root = TL_op;
    return cx;
}

void Tarn_delete_eval_scope(void)
{
    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    POPBLOCK(cx, newpm);
    close_context_eval(cx);
    TL_curpm = newpm;
    LEAVE;
    TARN_UNUSED(newsp);
    TARN_UNUSED(gimme);
}

/* ---- Compile errors that do not stop the compile. ---- */

void Tarn_qerror(SV *err)
{
    if (TL_in_eval)
        Tarn_sv_catsv_flags(ERRSV, err, SVarg_GET_MAGIC);
    else if (TL_errors)
        Tarn_sv_catsv_flags(TL_errors, err, SVarg_GET_MAGIC);
    else
        Tarn_warn("%-p", (void *)err);
    if (TL_parser)
        ++TL_parser->errors;
}

/* ---- The running unit. ---- */

/* The sub whose code is running: the innermost sub or format record of any stack set gives its sub, an
   eval-string record the unit being compiled for it; with none, the main program. With seqp, the current
   statement's sequence is stored there; a sub of the debugger's package is passed over, its caller's
   statement taking the place of the current one. */
CV *Tarn_find_runcv(U32 *seqp)
{
    if (seqp)
        *seqp = TL_curcop->cop_seq;
    for (STACK_SET *si = TL_curstackinfo; si; si = si->prev) {
        for (I32 ix = si->cx_top; ix >= 0; ix--) {
            const CX_FRAME *const cx = &si->contexts[ix];
            const U8 type = CxTYPE(cx);
            if (type == CXt_SUB || type == CXt_FORMAT) {
                CV *const cv = type == CXt_SUB ? cx->cx_blk.u.cx_sub.code : cx->cx_blk.u.cx_format.code;
                if (seqp && TL_debstash && CvSTASH(cv) == TL_debstash) {
                    *seqp = cx->cx_blk.saved_cop->cop_seq;
                    continue;
                }
                return cv;
            }
            if (type == CXt_EVAL && !CxTRYBLOCK(cx))
                return TL_compcv;
        }
    }
    return TL_main_cv;
}
