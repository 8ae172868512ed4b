// op_fold.cpp: constant folding: an operator over constants is run while the program is compiled and
// replaced by its result; a constant range in list context becomes a constant array.
#include "op_build.h"
#include "pp.h"

/* The ops that may stand between the constants of a foldable operator and the operator itself. */
static bool S_foldable_operands(OP *o)
{
    for (OP *curop = Tarn_op_linklist(o); curop != o; curop = curop->op_next) {
        switch (curop->op_type) {
        case OP_CONST:
            if (curop->op_private & OPpCONST_BARE)
                return false;
            break;
        case OP_LIST:
        case OP_SCALAR:
        case OP_NULL:
        case OP_PUSHMARK:
            break;
        default:
            return false;
        }
    }
    return true;
}

/* Operators whose result depends on the locale in force when they run. */
static bool S_locale_dependent(I32 type)
{
    switch (type) {
    case OP_SLT:
    case OP_SGT:
    case OP_SLE:
    case OP_SGE:
    case OP_SCMP:
    case OP_UCFIRST:
    case OP_LCFIRST:
    case OP_UC:
    case OP_LC:
        return true;
    default:
        return false;
    }
}

/* Runs o's execution chain from start to o under an exception frame and returns its result with a
   reference of its own, or null when the run died. Every warning is fatal and no die handler runs;
   the argument and mark stacks are as they were afterwards, whichever way the run ended, and so is
   the current op: one that died is not left current, since the compile may free it while messages
   still name the current op. */
static SV *S_run_folded(OP *o, OP *start)
{
    OP *const oldop = TL_op;
    SV *const olddiehook = TL_diehook;
    SV *const oldwarnhook = TL_warnhook;
    const I32 oldscope = TL_scopestack_ix;
    const SSize_t oldsp = TL_stack_sp - TL_stack_base;
    const SSize_t oldmark = TL_markstack_ptr - TL_markstack;
    SV *volatile sv = nullptr;
    COP not_compiling;
    dJMPENV;
    int ret;

    TL_op = start;
    Tarn_create_eval_scope(G_FAKINGEVAL);
    const I32 cxix = cxstack_ix;
    /* The operators see the hints and warnings of the code being compiled, from a statement that is
       not the compiling one, so that they behave as at run time. */
    StructCopy(&TL_compiling, &not_compiling, COP);
    TL_curcop = &not_compiling;
    TL_warnhook = &TL_sv_placeholder;
    TL_diehook = nullptr;

    JMPENV_PUSH(ret);
    switch (ret) {
    case 0: {
        TL_runops();
        SV *const result = *TL_stack_sp--;
        if (o->op_targ && result == TL_curpad[o->op_targ]) {
            /* the target slot is given up to the result, which keeps the pad's reference */
            Tarn_pad_swipe(o->op_targ, false);
        }
        else {
            /* anything else (a temporary, an immortal, an operand's own value) gets a reference
               for the const op, so that freeing o's operands cannot take it away */
            SvREFCNT_inc_simple_void_NN(result);
            SvTEMP_off(result);
        }
        sv = result;
        break;
    }
    case JE_LEVEL_DIE:
        /* the error never happened: it is raised again when the operator runs */
        clear_errsv();
        break;
    default:
        /* The panic must not be caught by the fold's own eval, nor be raised from its statement. */
        JMPENV_POP;
        TL_op = oldop;
        TL_warnhook = oldwarnhook;
        TL_diehook = olddiehook;
        TL_curcop = &TL_compiling;
        if (cxstack_ix >= cxix) {
            if (cxstack_ix > cxix)
                Tarn_dounwind(cxix);
            Tarn_delete_eval_scope();
        }
        Tarn_croak("panic: fold_constants JMPENV_PUSH returned %d", ret);
    }
    JMPENV_POP;
    TL_op = oldop;
    TL_warnhook = oldwarnhook;
    TL_diehook = olddiehook;
    TL_curcop = &TL_compiling;
    if (TL_scopestack_ix > oldscope)
        Tarn_delete_eval_scope();
    TL_stack_sp = TL_stack_base + oldsp;
    TL_markstack_ptr = TL_markstack + oldmark;
    return sv;
}

OP *Tarn_op_fold_constants(OP *o)
{
    I32 type = o->op_type;
    if (TL_opargs[type] & OA_RETSCALAR)
        Tarn_scalar(o);
    if ((TL_opargs[type] & OA_TARGET) && !o->op_targ)
        o->op_targ = Tarn_pad_alloc(type, SVs_PADTMP);

    /* Under the integer pragma, the integer variant; a negated bareword stays a string negation. */
    if ((TL_opargs[type] & OA_OTHERINT) && (TL_hints & HINT_INTEGER)
        && !(type == OP_NEGATE && cUNOPx(o)->op_first->op_type == OP_CONST
             && (cUNOPx(o)->op_first->op_private & OPpCONST_BARE)))
        Tarn_op_set_type(o, ++type);

    if (!(TL_opargs[type] & OA_FOLDCONST))
        return o;
    if (S_locale_dependent(type) && (TL_hints & HINT_LOCALE))
        return o;
    if (type == OP_NEGATE) {
        /* -bareword is allowed under strict subs */
        OP *const kid = cUNOPx(o)->op_first;
        if (kid->op_type == OP_CONST)
            kid->op_private &= (U8)~OPpCONST_STRICT;
    }
    if (S_compile_errors())
        return o;
    if (!S_foldable_operands(o))
        return o;

    OP *const start = o->op_next;
    o->op_next = nullptr; /* the run ends after o */
    SV *const sv = S_run_folded(o, start);
    if (!sv) {
        o->op_next = start;
        return o;
    }
    Tarn_op_free(o);
    /* the new op takes over the result's reference (a glob for a folded rv2gv) */
    return Tarn_newSVOP(type == OP_RV2GV ? OP_GV : OP_CONST, 0, sv);
}

OP *Tarn_op_gen_constant_list(OP *o)
{
    OP *const oldop = TL_op;
    const I32 oldtmps_floor = TL_tmps_floor;
    Tarn_list(o);
    if (S_compile_errors())
        return o;

    OP *const curop = Tarn_op_linklist(o);
    TL_op = curop;
    o->op_next = nullptr;
    TL_peepp(curop);
    Tarn_pp_pushmark();
    TL_runops();
    TL_op = curop;
    Tarn_pp_anonlist();
    TL_op = oldop; /* curop is freed below */
    TL_tmps_floor = oldtmps_floor;

    /* A reference to the result flattens like a list in parentheses: \(1..3) is three references. */
    Tarn_op_set_type(o, OP_RV2AV);
    o->op_flags &= (U8)~OPf_REF;
    o->op_flags |= OPf_PARENS;
    o->op_opt = 0; /* the optimizer visits it again */
    OP *const oldfirst = cUNOPx(o)->op_first;
    SV *const folded = *TL_stack_sp--; /* taken once: the count macro reads its argument twice */
    OP *const array = Tarn_newSVOP(OP_CONST, 0, SvREFCNT_inc_NN(folded));
    array->op_sibling = oldfirst->op_sibling;
    oldfirst->op_sibling = nullptr;
    cUNOPx(o)->op_first = array;
    Tarn_op_free(oldfirst);
    o->op_next = nullptr;
    Tarn_op_linklist(o);
    return Tarn_list(o);
}
