// pp_ctl.cpp: control flow: the searches over context records, the context queries, unwinding records by
// kind, the eval scopes that native callers open, and loops: entering and leaving them, last, next and redo.
#include <cmath>

#include "tarn.h"
#include "parse.h"
#include "pp.h"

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
   record it lands on. The save stack is run only as far as a sub's record needs: down to its floor, so
   that the caller's pad and temporaries floor come back after what the sub saved, as on its return. ---- */

void Tarn_dounwind(I32 cxix)
{
    while (cxstack_ix > cxix) {
        CX_FRAME *cx = &cxstack[cxstack_ix];
        switch (CxTYPE(cx)) {
        case CXt_SUBST:
            close_context_subst(cx);
            continue;
        case CXt_SUB:
            pop_context_sub();
            continue;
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
    Tarn_parser_count_error();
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

/* ======== Loops at run time: entering and leaving plain and foreach loops, and the loop exits last,
   next and redo, by the nearest loop or by label. ======== */

/* ---- Results. A loop's value is what its last statement left above the record's stack position, copied
   so that leaving the loop's scopes cannot change it; it replaces everything from the loop's reset point
   (for foreach, the iterated list too). ---- */

static SV **S_loop_results(I32 gimme, SV **mark, SV **newsp, SV **sp)
{
    TL_tainted = false;
    if (gimme == G_VOID)
        return newsp;
    if (gimme == G_SCALAR) {
        SV *const sv = mark < sp ? Tarn_sv_mortalcopy(*sp) : &TL_sv_undef;
        if (newsp + 1 > TL_stack_max) {
            const SSize_t off = newsp - TL_stack_base;
            sp = Tarn_stack_grow(sp, sp, 1);
            newsp = TL_stack_base + off;
        }
        *++newsp = sv;
        return newsp;
    }
    while (mark < sp) {
        *++newsp = Tarn_sv_mortalcopy(*++mark);
        TL_tainted = false;
    }
    return newsp;
}

/* ---- Entering and leaving. Every loop holds two scopes: the outer one keeps the caller's temporaries
   and the loop variable's old value, the inner one is what each iteration's end unwinds. ---- */

OP *Tarn_pp_enterloop(void)
{
    dSP;
    CX_FRAME *cx;
    const I32 gimme = OP_GIMME(TL_op);

    ENTER;
    SAVETMPS;
    ENTER;
    PUSHBLOCK(cx, CXt_LOOP_PLAIN, sp);
    open_context_loop(cx, sp - TL_stack_base, nullptr);
    return TL_op->op_next;
}

/* The rule by which a range is counted rather than spelled: numbers, or strings that look like numbers
   without a leading zero. The range operator and the foreach range loop share it. */
bool Tarn_range_is_numeric(SV *left, SV *right)
{
    if (SvNIOKp(left) || (SvOK(left) && !SvPOKp(left)))
        return true;
    if (SvNIOKp(right) || (SvOK(right) && !SvPOKp(right)))
        return true;
    const bool left_counts = (!SvOK(left) && SvOK(right))
                             || ((!SvOK(left) || Tarn_looks_like_number(left)) && SvPOKp(left)
                                 && *SvPVX_const(left) != '0');
    return left_counts && (!SvOK(right) || Tarn_looks_like_number(right));
}

/* A bound of a counted range must be an integer: -2**63 and below, 2**63 and above, and a NaN are refused.
   A bound held as an integer is judged by that integer: as a float, the integers just above -2**63 round
   to it. The range operator and the foreach range loop share the check. */
void Tarn_range_check_bound(SV *sv)
{
    if (!SvOK(sv))
        return;
    if (SvIOK(sv) && !SvIsUV(sv)) {
        if (SvIVX(sv) == IV_MIN)
            Tarn_die("Range iterator outside integer range");
        return;
    }
    const NV nv = SvNV(sv);
    if (std::isnan(nv) || nv <= (NV)IV_MIN || (nv > 0 && (SvUV(sv) > (UV)IV_MAX || nv > (NV)UV_MAX)))
        Tarn_die("Range iterator outside integer range");
}

/* At most how many values the list form of a range gives, without making them; U32_MAX when the
   count is past any array. Bounds the range would refuse count as 0: the refusal is the range's own. */
UV Tarn_range_size_bound(SV *left, SV *right)
{
    if (Tarn_range_is_numeric(left, right)) {
        const NV from = SvOK(left) ? SvNV(left) : 0, to = SvOK(right) ? SvNV(right) : 0;
        if (std::isnan(from) || std::isnan(to) || from > to)
            return 0;
        return to - from >= (NV)U32_MAX ? (UV)U32_MAX : (UV)(to - from) + 1;
    }
    /* A string counts up through letters and digits only, so each length gives at most 62 ** length
       values; any other string gives itself once. */
    STRLEN llen, rlen;
    const char *const lpv = SvPV_flags(left, llen, 0);
    (void)SvPV_flags(right, rlen, 0);
    if (llen > rlen)
        return 0;
    for (STRLEN i = 0; i < llen; i++)
        if (!isALPHA(lpv[i]) && !isDIGIT(lpv[i]))
            return 1;
    UV total = 0, per_length = 1;
    for (STRLEN k = 0; k <= rlen; k++) {
        if (k >= llen)
            total += per_length;
        if (total >= (UV)U32_MAX)
            return (UV)U32_MAX;
        per_length *= 62;
        if (per_length >= (UV)U32_MAX)
            per_length = (UV)U32_MAX;
    }
    return total;
}

/* A bound's get-magic runs once: a magical bound is read through a copy. */
static SV *S_range_bound(SV *sv)
{
    return SvGMAGICAL(sv) ? Tarn_sv_mortalcopy(sv) : sv;
}

/* The two bounds of a range lie on the stack, the right one on top; they set the record's kind. */
static void S_enter_range(CX_FRAME *cx, SV *left, SV *right)
{
    left = S_range_bound(left);
    right = S_range_bound(right);
    const U8 flags = (U8)(cx->cx_blk.type & ~CXTYPEMASK);
    if (Tarn_range_is_numeric(left, right)) {
        cx->cx_blk.type = (U8)(CXt_LOOP_LAZYIV | flags);
        Tarn_range_check_bound(left);
        Tarn_range_check_bound(right);
        cx->cx_blk.u.cx_loop.state.lazyiv.range_cur = SvIV(left);
        cx->cx_blk.u.cx_loop.state.lazyiv.range_end = SvIV(right);
        return;
    }
    /* The record owns both strings from here: a die below leaves them to the record's pop. */
    cx->cx_blk.type = (U8)(CXt_LOOP_LAZYSV | flags);
    SV *const cur = Tarn_newSVsv(left);
    cx->cx_blk.u.cx_loop.state.lazysv.range_cur = cur;
    cx->cx_blk.u.cx_loop.state.lazysv.range_end = SvREFCNT_inc_NN(right);
    STRLEN len;
    (void)Tarn_sv_pvn_force_flags(cur, &len, 0);
    (void)SvPV(right, len);
    if (!SvOK(right)) {
        cx->cx_blk.u.cx_loop.state.lazysv.range_end = &TL_sv_no;
        SvREFCNT_dec(right);
    }
}

OP *Tarn_pp_enteriter(void)
{
    dSP;
    dMARK;
    OP *const op = TL_op;
    CX_FRAME *cx;
    const I32 gimme = OP_GIMME(op);
    SV **itersvp;

    ENTER;
    SAVETMPS;
    if (op->op_targ) {
        /* A lexical: its slot gets the elements; the value it held comes back when the loop ends. */
        SV *const padsv = TL_curpad[op->op_targ];
        if (op->op_private & OPpLVAL_INTRO) {
            SAVESETSVFLAGS(padsv, SVs_PADSTALE, SVs_PADSTALE);
            SvFLAGS(padsv) &= ~(U32)SVs_PADSTALE;
        }
        SAVEPADSVANDMORTALIZE(op->op_targ);
        itersvp = &TL_curpad[op->op_targ];
    }
    else {
        /* A global: its scalar slot is localised. */
        GV *const gv = (GV *)POPs;
        itersvp = &GvSV(gv);
        PUTBACK;
        SAVEGENERICSV(*itersvp);
        *itersvp = Tarn_newSV(0);
        SPAGAIN;
    }

    const U8 type = (U8)(CXt_LOOP_FOR | ((op->op_private & OPpITER_DEF) ? CXp_FOR_DEF : 0));
    ENTER;
    PUSHBLOCK(cx, type, sp);
    open_context_loop(cx, mark - TL_stack_base, itersvp);

    if (op->op_flags & OPf_STACKED) {
        SV *const top = POPs;
        if (SvTYPE(top) == SVt_PVAV) {
            AV *const av = MUTABLE_AV(top);
            cx->cx_blk.u.cx_loop.state.ary.iter_array = MUTABLE_AV(SvREFCNT_inc_NN(av));
            cx->cx_blk.u.cx_loop.state.ary.iter_index =
                (op->op_private & OPpITER_REVERSED) ? (IV)AvFILL(av) + 1 : -1;
        }
        else {
            SV *const left = POPs;
            PUTBACK;
            S_enter_range(cx, left, top);
            SPAGAIN;
        }
    }
    else {
        /* The list stays on the stack above the mark; the index walks it. */
        cx->cx_blk.u.cx_loop.state.ary.iter_index =
            (op->op_private & OPpITER_REVERSED) ? (IV)cx->cx_blk.saved_sp + 1 : (IV)(mark - TL_stack_base);
    }
    PUTBACK;
    return op->op_next;
}

/* Whether the loop's results may go uncopied: the loop's own op is in void context, so the copies would only
   be dropped at the next statement, and copying each of them runs no code, cannot fail and keeps nothing
   alive (a plain scalar without get-magic that is not a reference). */
static bool S_results_unwanted(const OP *op, SV **mark, SV **sp)
{
    if ((op->op_flags & OPf_WANT) != OPf_WANT_VOID)
        return false;
    while (mark < sp) {
        const SV *const sv = *++mark;
        if (!sv || SvTYPE(sv) > SVt_PVMG || SvGMAGICAL(sv) || SvROK(sv))
            return false;
    }
    return true;
}

OP *Tarn_pp_leaveloop(void)
{
    dSP;
    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;

    POPBLOCK(cx, newpm);
    SV **const mark = newsp;
    newsp = TL_stack_base + cx->cx_blk.u.cx_loop.reset_sp;
    if (S_results_unwanted(TL_op, mark, sp))
        gimme = G_VOID;
    sp = S_loop_results(gimme, mark, newsp, sp);
    PUTBACK;
    close_context_loop(cx);
    TL_curpm = newpm;
    LEAVE;
    LEAVE;
    return TL_op->op_next;
}

/* ---- The exits. The loop is the nearest one, or the innermost whose statement carries the op's label;
   whatever lies above its record is unwound. Returns the record's index. ---- */

static I32 S_exit_to_loop(const char *opname)
{
    const OP *const op = TL_op;
    I32 cxix;
    if (op->op_flags & OPf_SPECIAL) {
        cxix = Tarn_dopoptoloop(cxstack_ix);
        if (cxix < 0)
            Tarn_die("Can't \"%s\" outside a loop block", opname);
    }
    else {
        const char *const label = cPVOPx(op)->op_pv;
        cxix = Tarn_dopoptolabel(label);
        if (cxix < 0)
            Tarn_die("Label not found for \"%s %s\"", opname, label);
    }
    if (cxix < cxstack_ix)
        Tarn_dounwind(cxix);
    return cxix;
}

OP *Tarn_pp_last(void)
{
    S_exit_to_loop("last");
    dSP;
    CX_FRAME *cx = &cxstack[cxstack_ix];
    if (!CxTYPE_is_LOOP(cx))
        Tarn_die("panic: last");

    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    /* The record stays while the inner scope is left: what runs at scope exit still sees the loop. */
    POPBLOCK(cx, newpm);
    cxstack_ix++;
    newsp = TL_stack_base + cx->cx_blk.u.cx_loop.reset_sp;
    OP *const nextop = cLOOPx(cx->cx_blk.u.cx_loop.loop_op)->op_lastop->op_next;
    /* A loop left by last hands back no value (undef where one is wanted): every statement starts at the
       loop's stack level, so what lies above the loop's mark now is only the operands of the statement the
       exit interrupted (`push @a, f()` where f leaves the loop, the array among them), never a value the
       body finished. */
    sp = S_loop_results(gimme, sp, newsp, sp);
    PUTBACK;

    LEAVE;
    cxstack_ix--;
    close_context_loop(cx);
    LEAVE;
    TL_curpm = newpm;
    return nextop;
}

/* Goes on inside the top record's construct (the next iteration, the end of a when): the state comes back
   from the record's head, and the values saved in scopes entered since the record was pushed are restored;
   the record's own scopes stay. */
CX_FRAME *Tarn_resume_top_context(void)
{
    CX_FRAME *cx;
    const I32 inner = TL_scopestack_ix;
    top_context_block(cx);
    if (TL_scopestack_ix < inner)
        Tarn_leave_scope(TL_scopestack[TL_scopestack_ix]);
    TL_curcop = cx->cx_blk.saved_cop;
    return cx;
}

OP *Tarn_pp_next(void)
{
    S_exit_to_loop("next");
    return Tarn_resume_top_context()->cx_blk.u.cx_loop.next_op;
}

OP *Tarn_pp_redo(void)
{
    const I32 top = cxstack_ix;
    const I32 cxix = S_exit_to_loop("redo");
    OP *redo_op = cLOOPx(cxstack[cxix].cx_blk.u.cx_loop.loop_op)->op_redoop;
    /* A body that is a block of its own (while (my $x = ...) { ... }): its record, just unwound, is current
       again as it was, and the body restarts after the block's entry, keeping what the condition set. From
       a continue block the body's block is gone and is entered afresh. */
    if (redo_op->op_type == OP_ENTER && top > cxix && CxTYPE(&cxstack[cxix + 1]) == CXt_BLOCK) {
        cxstack_ix = cxix + 1;
        redo_op = redo_op->op_next;
    }
    CX_FRAME *cx;
    top_context_block(cx);
    LEAVE_SCOPE(TL_scopestack[TL_scopestack_ix - 1]);
    FREETMPS;
    TL_curcop = cx->cx_blk.saved_cop;
    return redo_op;
}
