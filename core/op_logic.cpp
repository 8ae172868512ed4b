// op_logic.cpp: logical, conditional and range ops with their branches threaded; loops, loop exits,
// given and when, with their jump targets wired.
#include <string.h>

#include "op_build.h"

/* ---- Constant conditions. ---- */

/* The truth of a constant as the running code would see it. */
static bool S_const_true(const OP *o)
{
    // The string form is tested before the numeric ones, so a constant holding both is judged as
    // text.
    SV *const sv = cSVOPx(o)->op_sv;
    if (!sv)
        return false;
    if (SvPOK(sv)) {
        const char *const pv = SvPVX(sv);
        // Only the empty string and the exact string "0" are false. "00" and "0.0" are true,
        // although their numeric value is zero.
        return pv && SvCUR(sv) && !(SvCUR(sv) == 1 && pv[0] == '0');
    }
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0; /* a NaN is true */
    // Anything with no plain string or number, a reference for instance, goes to the general truth
    // test.
    return Tarn_sv_2bool(sv);
}

static bool S_const_defined(const OP *o)
{
    SV *sv = cSVOPx(o)->op_sv;
    if (!sv)
        return false;
    // An SVt_BIND constant that holds a reference is judged by the value it refers to.
    if (SvTYPE(sv) == SVt_BIND && SvROK(sv))
        sv = SvRV(sv);
    return (SvFLAGS(sv) & 0xff00) != 0;
}

/* The constant that decides a condition, looking through nulls and blocks of one statement. */
static OP *S_search_const(OP *o)
{
    // Each turn goes one level down the tree. The loop ends at a constant, at an op that could
    // compute something, or where there is nothing below.
    while (o) {
        switch (o->op_type) {
        case OP_NULL:
            o = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
            break;
        case OP_CONST:
            return o;
        case OP_LINESEQ:
        case OP_LEAVE:
        case OP_SCOPE: {
            if (!(o->op_flags & OPf_KIDS))
                return nullptr;
            OP *kid = cLISTOPx(o)->op_first;
            // Null ops, statement markers and block entries do no work that could decide the
            // condition, so they are skipped to find the first real statement.
            while (kid && (kid->op_type == OP_NULL || kid->op_type == OP_NEXTSTATE || kid->op_type == OP_ENTER))
                kid = kid->op_sibling;
            // If everything was skipped, the last kid is searched. If the first real statement is
            // also the last, it decides the value. Otherwise several statements would have to run,
            // and no constant can be assumed.
            if (!kid)
                o = cLISTOPx(o)->op_last;
            else if (kid == cLISTOPx(o)->op_last)
                o = kid;
            else
                return nullptr;
            break;
        }
        default:
            return nullptr;
        }
    }
    return nullptr;
}

/* Whether an expression's value is already a boolean (when tests it rather than matching $_ against it). */
static bool S_looks_like_bool(const OP *o)
{
    switch (o->op_type) {
    case OP_OR:
    case OP_DOR:
        // Only the left operand is looked at here, while the "and" case below requires both. "$x
        // == 1 || $y" therefore counts as boolean, but "$x == 1 && $y" does not.
        return S_looks_like_bool(cLOGOPx(o)->op_first);
    case OP_AND:
        return S_looks_like_bool(cLOGOPx(o)->op_first) && S_looks_like_bool(cLOGOPx(o)->op_first->op_sibling);
    case OP_NULL:
    case OP_SCALAR:
        // Logical ops come wrapped in a null op by Tarn_op_new_logop, so without this step a
        // nested "and" or "or" would not be recognised.
        return (o->op_flags & OPf_KIDS) && S_looks_like_bool(cUNOPx(o)->op_first);
    case OP_ENTERSUB: case OP_NOT: case OP_XOR: case OP_EQ: case OP_NE: case OP_LT: case OP_GT: case OP_LE:
    case OP_GE: case OP_I_EQ: case OP_I_NE: case OP_I_LT: case OP_I_GT: case OP_I_LE: case OP_I_GE:
    case OP_SEQ: case OP_SNE: case OP_SLT: case OP_SGT: case OP_SLE: case OP_SGE: case OP_SMARTMATCH:
    case OP_DEFINED: case OP_EXISTS: case OP_MATCH: case OP_EOF: case OP_FLOP:
    case OP_FTRREAD: case OP_FTRWRITE: case OP_FTREXEC: case OP_FTEREAD: case OP_FTEWRITE: case OP_FTEEXEC:
    case OP_FTIS: case OP_FTROWNED: case OP_FTEOWNED: case OP_FTZERO: case OP_FTSOCK: case OP_FTCHR:
    case OP_FTBLK: case OP_FTFILE: case OP_FTDIR: case OP_FTPIPE: case OP_FTSUID: case OP_FTSGID:
    case OP_FTSVTX: case OP_FTLINK: case OP_FTTTY: case OP_FTTEXT: case OP_FTBINARY:
        return true;
    case OP_CONST: {
        /* a comparison folded at compile time */
        SV *const sv = cSVOPx(o)->op_sv;
        // Identity is what counts, not truth. A literal 1 is true but is not the shared yes value,
        // so "when (1)" is still matched against $_.
        return sv == &TL_sv_yes || sv == &TL_sv_no;
    }
    default:
        return false;
    }
}

/* A branch left alone still runs as a block. */
static OP *S_keep_block(OP *o)
{
    return o->op_type == OP_LEAVE ? Tarn_newUNOP(OP_NULL, OPf_SPECIAL, o) : o;
}

// True for a "my" variable being introduced. State variables are excluded, since they use the same
// intro bit but keep their value.
static bool S_is_intro_pad(const OP *o)
{
    return (o->op_type == OP_PADSV || o->op_type == OP_PADAV || o->op_type == OP_PADHV)
           && (o->op_private & OPpLVAL_INTRO) && !(o->op_private & OPpPAD_STATE);
}

static bool S_is_glob_or_nulled_glob(const OP *o)
{
    // A nulled op keeps its old type in op_targ, which is how a glob is still found after it has
    // been nulled.
    return o->op_type == OP_GLOB || (o->op_type == OP_NULL && o->op_targ == OP_GLOB);
}

/* The read inside a condition whose value may be a false "0": "while ($x = <FH>)" and kin. */
static unsigned S_read_in_condition(const OP *o, bool readdir_too)
{
    if (!(o->op_flags & OPf_KIDS))
        return 0;
    const OP *const k1 = cUNOPx(o)->op_first;
    const OP *const k2 = k1 ? k1->op_sibling : nullptr;
    if (o->op_type == OP_NULL) {
        // This is the form in which the assignment has been merged into the read: a null op whose
        // second kid is a stacked read and whose first kid is the scalar target.
        if (k2 && (k2->op_type == OP_READLINE || (readdir_too && k2->op_type == OP_READDIR))
            && (k2->op_flags & OPf_STACKED) && (k1->op_flags & OPf_WANT) == OPf_WANT_SCALAR)
            return k2->op_type;
    }
    else if (o->op_type == OP_SASSIGN && k1) {
        // In a scalar assignment the value is the first kid and the target the second. For a
        // nulled glob the old type is returned, so callers see OP_GLOB and not OP_NULL.
        if (k1->op_type == OP_READDIR || k1->op_type == OP_EACH || S_is_glob_or_nulled_glob(k1))
            return k1->op_type == OP_NULL ? (unsigned)k1->op_targ : k1->op_type;
    }
    return 0;
}

/* ---- Logical ops. ---- */

/* A bareword deciding a condition is an error under strict subs, a warning otherwise. */
static void S_check_bareword_condition(const OP *cstop)
{
    // The strict test comes first, so a bareword with both bits set gives the error and not the
    // warning as well.
    if (cstop->op_private & OPpCONST_STRICT)
        Tarn_ck_no_bareword_allowed(cstop);
    else if (cstop->op_private & OPpCONST_BARE)
        Tarn_ck_warner(packWARN(WARN_BAREWORD), "Bareword found in conditional");
}

static LOGOP *S_new_logop_record(I32 type, I32 flags)
{
    LOGOP *const logop = (LOGOP *)Tarn_op_alloc(sizeof(LOGOP));
    Tarn_op_set_type((OP *)logop, type);
    logop->op_flags = (U8)(flags | OPf_KIDS);
    // The caller packs two bytes into flags: the low one is for op_flags, the next for op_private.
    // Flags 0x4008 give 0x08 plus OPf_KIDS, and a private byte of 0x41.
    logop->op_private = (U8)(1 | (flags >> 8));
    return logop;
}

// Takes both trees. When a constant decides the condition, the tree that is not needed is freed
// and the caller's pointer to it set to null, which is how the loop builders learn what is left.
// Otherwise the pointers stay as they were and both trees belong to the result.
OP *Tarn_op_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp)
{
    OP *first = *firstp;
    OP *const other = *otherp;

    if (type == OP_XOR) /* never short-circuits, never folds */
        return Tarn_newBINOP(type, flags, Tarn_scalar(first), Tarn_scalar(other));

    Tarn_op_scalarboolean(first);

    /* "!a && b" is "!(a || b)" when b is negated too, and "unless (!a)" is "if (a)" */
    bool prepend_not = false;
    if (first->op_type == OP_NOT && (first->op_flags & OPf_KIDS) && (type == OP_AND || type == OP_OR)
        && ((first->op_flags & OPf_SPECIAL) || (other && other->op_type == OP_NOT))) {
        type = type == OP_AND ? OP_OR : OP_AND;
        Tarn_op_null(first);
        if (other && other->op_type == OP_NOT) {
            Tarn_op_null(other);
            prepend_not = true;
        }
    }

    OP *const cstop = other ? S_search_const(first) : nullptr;
    if (cstop) {
        S_check_bareword_condition(cstop);
        // These are the cases where the condition only hands over to the right side: "1 && x", "0
        // || x" and an undefined constant before "//" all become x.
        if ((type == OP_AND && S_const_true(cstop)) || (type == OP_OR && !S_const_true(cstop))
            || (type == OP_DOR && !S_const_defined(cstop))) {
            *firstp = nullptr;
            if (other->op_type == OP_CONST)
                other->op_private |= OPpCONST_SHORTCIRCUIT;
            Tarn_op_free(first);
            return S_keep_block(other);
        }
        /* the other branch can never run */
        const OP *k1 = other;
        // For a list the first real element is examined, past its pushmark, so "my ($x, $y) if 0"
        // is noticed as well as "my $x if 0".
        if (other->op_type == OP_LIST && cLISTOPx(other)->op_first->op_type == OP_PUSHMARK
            && cLISTOPx(other)->op_first->op_sibling)
            k1 = cLISTOPx(other)->op_first->op_sibling;
        if (S_is_intro_pad(k1))
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Deprecated use of my() in false conditional");
        *otherp = nullptr;
        if (first->op_type == OP_CONST)
            first->op_private |= OPpCONST_SHORTCIRCUIT;
        Tarn_op_free(other);
        // The constant itself is the value of the expression: "0 && x" becomes 0 and "1 || x"
        // becomes 1.
        return first;
    }

    // "//" is left out because it tests for definedness already, so a line "0" causes it no
    // trouble.
    if (type != OP_DOR && (first->op_flags & OPf_KIDS) && ckWARN(WARN_MISC)) {
        const unsigned warnop = S_read_in_condition(first, false);
        if (warnop)
            WITH_STATEMENT_LINE(Tarn_warner(packWARN(WARN_MISC), "Value of %s%s can be \"0\"; test with defined()",
                                            TL_op_desc[warnop],
                                            (warnop == OP_READLINE || warnop == OP_GLOB) ? " construct"
                                                                                         : "() operator"));
    }

    if (!other)
        return first;
    if (type == OP_ANDASSIGN || type == OP_ORASSIGN || type == OP_DORASSIGN)
        other->op_private |= OPpASSIGN_BACKWARDS;

    LOGOP *const logop = S_new_logop_record(type, flags);
    logop->op_first = first;
    // A tree's last op to run is its root, and until the tree is linked into a larger one the
    // root's op_next holds the first op to run. So op_other gets the entry of the right side, and
    // logop's op_next carries the entry of the left.
    logop->op_other = Tarn_op_linklist(other);
    logop->op_next = Tarn_op_linklist(first);
    // The condition's value flows into logop, which then either goes on or enters op_other.
    first->op_next = (OP *)logop;
    first->op_sibling = other;
    OP *o = Tarn_op_check(type, (OP *)logop);
    o = Tarn_newUNOP(prepend_not ? OP_NOT : OP_NULL, 0, o);
    // The right side ends at the null op around logop, so both paths meet there. This must come
    // after the linking above, which needs the root's op_next for itself.
    other->op_next = o;
    return o;
}

OP *Tarn_newLOGOP(I32 type, I32 flags, OP *first, OP *other)
{
    return Tarn_op_new_logop(type, flags, &first, &other);
}

// Takes all three trees. At least one branch should be given; with only one, the expression is a
// plain "and" or "or".
OP *Tarn_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop)
{
    if (!falseop)
        return Tarn_newLOGOP(OP_AND, 0, first, trueop);
    if (!trueop)
        return Tarn_newLOGOP(OP_OR, 0, first, falseop);

    Tarn_op_scalarboolean(first);
    OP *const cstop = S_search_const(first);
    if (cstop) {
        // Both bits are needed here for the error, and a bareword without the strict bit passes
        // without a warning, unlike in a logical op.
        if ((cstop->op_private & (OPpCONST_BARE | OPpCONST_STRICT)) == (OPpCONST_BARE | OPpCONST_STRICT))
            Tarn_ck_no_bareword_allowed(cstop);
        // "1 ? a : b" leaves a and "0 ? a : b" leaves b. The condition and the dead branch are
        // freed, so the caller must not use them again.
        const bool truth = S_const_true(cstop);
        OP *const live = truth ? trueop : falseop;
        Tarn_op_free(first);
        Tarn_op_free(truth ? falseop : trueop);
        return S_keep_block(live);
    }

    LOGOP *logop = S_new_logop_record(OP_COND_EXPR, flags);
    logop->op_first = first;
    // A true condition jumps through op_other and a false one follows op_next. The kids are
    // chained in source order: condition, true branch, false branch.
    logop->op_other = Tarn_op_linklist(trueop);
    logop->op_next = Tarn_op_linklist(falseop);
    first->op_sibling = trueop;
    trueop->op_sibling = falseop;
    logop = (LOGOP *)Tarn_op_check(OP_COND_EXPR, (OP *)logop);

    // The entry of the condition must be fetched before its op_next is redirected to logop, or it
    // would be lost.
    OP *const start = Tarn_op_linklist(first);
    first->op_next = (OP *)logop;
    OP *const o = Tarn_newUNOP(OP_NULL, 0, (OP *)logop);
    // Neither branch runs into the other: both continue at the null op, whose own op_next holds
    // the entry of the whole expression until it is linked further.
    trueop->op_next = falseop->op_next = o;
    o->op_next = start;
    return o;
}

// Builds null, flop, flip and range, nested in that order, with left and right as the kids of
// range. Tarn_newFOROP takes this exact nesting apart again.
OP *Tarn_newRANGE(I32 flags, OP *left, OP *right)
{
    LOGOP *const range = (LOGOP *)Tarn_op_alloc(sizeof(LOGOP));
    Tarn_op_set_type((OP *)range, OP_RANGE);
    range->op_flags = OPf_KIDS;
    range->op_private = (U8)(1 | (flags >> 8));
    range->op_first = left;
    range->op_other = Tarn_op_linklist(right);
    OP *const leftstart = Tarn_op_linklist(left);
    left->op_sibling = right;
    // While the ops around it are built and linked, range stands as its own entry. The real entry,
    // the start of left, is put in once flop has been linked.
    range->op_next = (OP *)range;

    OP *const flip = Tarn_newUNOP(OP_FLIP, flags, (OP *)range);
    OP *const flop = Tarn_newUNOP(OP_FLOP, 0, flip);
    OP *const o = Tarn_newUNOP(OP_NULL, 0, flop);
    Tarn_op_linklist(flop);
    // From range control goes into left through op_next or into right through op_other. Left ends
    // at flip and right at flop, so each end has its own op to evaluate it.
    range->op_next = leftstart;
    left->op_next = flip;
    right->op_next = flop;

    /* the flip-flop's state and its result */
    range->op_targ = Tarn_pad_alloc(OP_RANGE, SVs_PADMY);
    Tarn_sv_upgrade(TL_curpad[range->op_targ], SVt_PVNV);
    flip->op_targ = Tarn_pad_alloc(OP_RANGE, SVs_PADMY);
    Tarn_sv_upgrade(TL_curpad[flip->op_targ], SVt_PVNV);

    // A constant end is marked so that it is compared with the current input line number, as in "3
    // .. 5". The two ends are marked independently.
    flip->op_private = left->op_type == OP_CONST ? OPpFLIP_LINENUM : 0;
    flop->op_private = right->op_type == OP_CONST ? OPpFLIP_LINENUM : 0;
    flip->op_next = o;
    // When both ends are constants, o is returned without being linked here; with at least one
    // computed end it is linked at once.
    if (!flip->op_private || !flop->op_private)
        Tarn_op_linklist(o);
    return o;
}

/* ---- Loops. ---- */

/* A loop condition that reads a line (or a directory entry, a glob result, a hash entry) tests
   whether something was read, not whether it is true: a line "0" does not end the loop. */
static OP *S_implicit_defined(OP *expr)
{
    // "while (<FH>)" becomes "while (defined($_ = <FH>))": the read had no target, so $_ is
    // supplied.
    if (expr->op_type == OP_READLINE || expr->op_type == OP_READDIR || S_is_glob_or_nulled_glob(expr))
        return Tarn_newUNOP(OP_DEFINED, 0, Tarn_newASSIGNOP(0, Tarn_op_newDEFSVOP(), 0, expr));
    // Here the assignment is already written, as in "while ($x = <FH>)", and only needs the test
    // wrapped around it.
    if (S_read_in_condition(expr, true))
        return Tarn_newUNOP(OP_DEFINED, 0, expr);
    return expr;
}

/* Whether the condition of "do BLOCK while/until" is a constant that never repeats the block:
   "while 0", or "until 1" (the negation is left unfolded on a bareword or after an error). */
static bool S_never_again(OP *expr)
{
    bool negated = false;
    if (expr->op_type == OP_NOT && (expr->op_flags & OPf_KIDS)) {
        negated = true;
        expr = cUNOPx(expr)->op_first;
    }
    // For "while 0" the constant is false and negated is false; for "until 1" both are true. Equal
    // values mean no repeat, and any other pairing leaves the loop in place.
    if (expr->op_type != OP_CONST || S_const_true(expr) != negated)
        return false;
    S_check_bareword_condition(expr);
    return true;
}

// Builds a loop without a loop context: an "and" over the condition and the body, whose last op
// jumps back. Takes both trees, and flags are added to the finished op.
OP *Tarn_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block)
{
    TARN_UNUSED(debuggable);
    /* do BLOCK while ...: the block runs once before the first test */
    const bool once = block && (block->op_flags & OPf_SPECIAL)
                      && (block->op_type == OP_ENTERSUB || block->op_type == OP_NULL);
    if (expr) {
        // The block has to run once in any case, so with a condition that never repeats it the
        // block alone replaces the loop.
        if (once && S_never_again(expr)) {
            Tarn_op_free(expr);
            return block;
        }
        expr = S_implicit_defined(expr);
    }
    if (!block)
        block = Tarn_newOP(OP_NULL, 0);

    // The unstack op follows the block, so temporary state is cleared after each pass before the
    // condition is tested again.
    OP *listop = Tarn_append_elem(OP_LINESEQ, block, Tarn_newOP(OP_UNSTACK, 0));
    // After this, listop is null if a false constant removed the body, and o is listop itself if
    // the condition was absent or constantly true.
    OP *o = expr ? Tarn_op_new_logop(OP_AND, 0, &expr, &listop) : listop;
    // This closes the loop. With a condition the last op returns to the start of the test; without
    // one it returns to the start of the body.
    if (listop)
        cLISTOPx(listop)->op_last->op_next = o == listop ? Tarn_op_linklist(listop) : Tarn_op_linklist(o);
    /* the first pass skips the test; "until" turns the "and" into an "or" */
    if (once && o != listop && o->op_type == OP_NULL && (o->op_flags & OPf_KIDS)
        && (cUNOPx(o)->op_first->op_type == OP_AND || cUNOPx(o)->op_first->op_type == OP_OR))
        o->op_next = cLOGOPx(cUNOPx(o)->op_first)->op_other;
    if (o == listop)
        o = Tarn_newUNOP(OP_NULL, 0, o); /* an endless block keeps its own scope */
    o->op_flags |= (U8)flags;
    o = Tarn_scope(o);
    o->op_flags |= OPf_SPECIAL; /* the last match is not restored at block exit */
    return o;
}

// Takes the given trees and returns the leaveloop op, or null when the loop can never run, so
// callers must allow for no result. A null loop makes a plain enterloop; Tarn_newFOROP passes its
// own enteriter instead.
OP *Tarn_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block, OP *cont,
                    I32 has_my)
{
    TARN_UNUSED(debuggable);
    if (expr)
        expr = S_implicit_defined(expr);

    if (!block)
        block = Tarn_newOP(OP_NULL, 0);
    else if (cont || has_my)
        block = Tarn_scope(block);

    // "next" starts at the continue block if there is one, otherwise at the unstack op added
    // below. Either way the unstack runs before the next test.
    OP *next = cont ? Tarn_op_linklist(cont) : nullptr;
    if (expr) {
        OP *const unstack = Tarn_newOP(OP_UNSTACK, 0);
        if (!next)
            next = unstack;
        cont = Tarn_append_elem(OP_LINESEQ, cont, unstack);
    }

    OP *listop = Tarn_append_list(OP_LINESEQ, (LISTOP *)block, (LISTOP *)cont);
    // The entry of the body is saved before the condition is attached, because "redo" must repeat
    // the body without testing again.
    OP *const redo = Tarn_op_linklist(listop);

    OP *o;
    if (expr) {
        // Building the condition can raise warnings, which should name the line of the loop and
        // not the line reached by the parser.
        Tarn_parser_set_statement_line((U32)whileline);
        Tarn_scalar(listop);
        o = Tarn_op_new_logop(OP_AND, 0, &expr, &listop);
        if (!listop) {
            /* while (0) { ... }, until (1) { ... }: the condition folded the body away, and with it
               every op the loop would jump to; there is no loop */
            Tarn_op_free(expr);
            Tarn_op_free((OP *)loop);
            return nullptr;
        }
        if (listop)
            cLISTOPx(listop)->op_last->op_next = o == listop ? redo : Tarn_op_linklist(o);
    }
    else {
        o = listop;
    }

    if (!loop) {
        loop = (LOOP *)Tarn_op_alloc(sizeof(LOOP));
        Tarn_op_set_type((OP *)loop, OP_ENTERLOOP);
        // A new enterloop is its own entry point until it is linked with the rest. An enteriter
        // passed in has been linked with its operands already.
        loop->op_next = (OP *)loop;
    }

    o = Tarn_newBINOP(OP_LEAVELOOP, 0, (OP *)loop, o);
    // The targets can be set only now, since "last" leads to the leaveloop op just made. Without a
    // condition or a continue block there is no next op, so "next" leaves the block too.
    loop->op_redoop = redo;
    loop->op_lastop = o;
    loop->op_nextop = next ? next : o;
    o->op_flags |= (U8)flags;
    o->op_private |= (U8)(flags >> 8);
    return o;
}

// Takes all the trees and the label. The loop variable reaches enteriter in one of two ways: a
// package variable as a glob operand, a lexical as the pad offset in op_targ.
OP *Tarn_newFOROP(I32 flags, char *label, line_t forline, OP *sv, OP *expr, OP *block, OP *cont)
{
    U8 iterflags = 0;
    U8 iterpflags = 0;
    PADOFFSET padoff = 0;

    if (sv) {
        if (sv->op_type == OP_RV2SV) {
            iterpflags = sv->op_private & OPpOUR_INTRO;
            // The loop needs the glob itself, so that it can put each element into its scalar
            // slot, and not the scalar's current value.
            Tarn_op_set_type(sv, OP_RV2GV);
            const OP *const gvop = cUNOPx(sv)->op_first;
            if (gvop && gvop->op_type == OP_GV && (GV *)cSVOPx(gvop)->op_sv == TL_defgv)
                iterpflags |= OPpITER_DEF;
        }
        else if (sv->op_type == OP_PADSV) {
            iterpflags = sv->op_private & OPpLVAL_INTRO;
            padoff = sv->op_targ;
            SV *const name = TL_comppad_name ? AvARRAY(TL_comppad_name)[padoff] : nullptr;
            // A lexical counts as $_ only by its exact two-character name, so "$_x" with length 3
            // does not match.
            if (name && SvPOK(name) && SvCUR(name) == 2 && memcmp(SvPVX(name), "$_", 2) == 0)
                iterpflags |= OPpITER_DEF;
            sv->op_targ = 0; /* the slot is the loop's now */
            Tarn_op_free(sv);
            sv = nullptr;
        }
        else {
            /* the loop's parts are freed first: the croak leaves them with no owner */
            SV *const msg = Tarn_sv_2mortal(Tarn_newSVpvf("Can't use %s for loop variable", S_op_desc(sv)));
            Tarn_op_free(sv);
            Tarn_op_free(expr);
            Tarn_op_free(block);
            Tarn_op_free(cont);
            Safefree(label);
            Tarn_croak("%-p", msg);
        }
    }
    else {
        // With no variable given, a lexical $_ in scope is used if there is one. If none is found,
        // or the name was declared with "our", the global $_ is used.
        const PADOFFSET offset = Tarn_pad_findmy("$_", 2, 0);
        if (offset == NOT_IN_PAD || SvPAD_OUR(AvARRAY(TL_comppad_name)[offset]))
            sv = Tarn_newGVOP(OP_GV, 0, TL_defgv);
        else
            padoff = offset;
        iterpflags |= OPpITER_DEF;
    }

    if (expr->op_type == OP_RV2AV || expr->op_type == OP_PADAV) {
        /* the array is iterated in place */
        expr = Tarn_mod(Tarn_op_force_list(Tarn_scalar(Tarn_doref(expr, OP_ITER, true))), OP_GREPSTART);
        iterflags |= OPf_STACKED;
    }
    else if (expr->op_type == OP_NULL && (expr->op_flags & OPf_KIDS)
             && cUNOPx(expr)->op_first->op_type == OP_FLOP) {
        /* a range: its two ends are handed over as the bounds; the list is never built */
        UNOP *const flip = (UNOP *)cUNOPx(cUNOPx(expr)->op_first)->op_first;
        LOGOP *const range = (LOGOP *)flip->op_first;
        OP *const left = range->op_first;
        OP *const right = left->op_sibling;
        // range gives up its kids before expr is freed below, or both ends would be freed with it
        // while the new list still uses them.
        range->op_flags &= (U8)~OPf_KIDS;
        range->op_first = nullptr;
        LISTOP *const listop = (LISTOP *)Tarn_newLISTOP(OP_LIST, 0, left, right);
        // The two ends are threaded to run one after the other: the list's first op, then left,
        // then right, then the list. For 1..10 just the values 1 and 10 are produced. The entries
        // are read from range, so this must precede the free.
        listop->op_first->op_next = range->op_next;
        left->op_next = range->op_other;
        right->op_next = (OP *)listop;
        listop->op_next = listop->op_first;
        Tarn_op_free(expr);
        expr = (OP *)listop;
        Tarn_op_null(expr);
        iterflags |= OPf_STACKED;
    }
    else {
        expr = Tarn_mod(Tarn_op_force_list(expr), OP_GREPSTART);
    }

    OP *const iter = Tarn_list(Tarn_convert(OP_ENTERITER, iterflags, Tarn_append_elem(OP_LIST, expr, Tarn_scalar(sv))));
    iter->op_private = iterpflags;
    /* enteriter carries the loop's jump targets */
    LOOP *const loop = (LOOP *)Tarn_op_realloc(iter, sizeof(LOOP));
    loop->op_redoop = loop->op_nextop = loop->op_lastop = nullptr;
    // 0 means there is no pad slot and the variable comes from the glob operand.
    loop->op_targ = padoff;

    // The iter op serves as the condition: it is tested before each pass, and the loop ends when
    // it yields false.
    OP *const wop = Tarn_newWHILEOP(flags, 1, loop, (I32)forline, Tarn_newOP(OP_ITER, 0), block, cont, 0);
    Tarn_parser_set_statement_line(forline);
    return Tarn_newSTATEOP(0, label, wop);
}

OP *Tarn_newLOOPEX(I32 type, OP *label)
{
    OP *o;
    // Names are resolved here for all loop exits and for a goto with a constant label. A goto with
    // any other expression has to work out its target at run time.
    if (!label || type != OP_GOTO || label->op_type == OP_CONST) {
        if (!label || (label->op_type == OP_STUB && (label->op_flags & OPf_PARENS))) {
            o = Tarn_newOP(type, OPf_SPECIAL); /* no label */
        }
        else {
            const char *const name = label->op_type == OP_CONST ? SvPV_nolen(cSVOPx(label)->op_sv) : "";
            // The name is copied into shared memory owned by the new op, so the label tree can be
            // freed afterwards.
            o = Tarn_newPVOP(type, 0, Tarn_savesharedpv(name));
        }
        Tarn_op_free(label);
    }
    else {
        /* goto &sub: the sub is passed by reference */
        if (label->op_type == OP_ENTERSUB && !(label->op_flags & OPf_STACKED))
            label = Tarn_newUNOP(OP_REFGEN, 0, Tarn_mod(label, OP_REFGEN));
        o = Tarn_newUNOP(type, OPf_STACKED, label);
    }
    TL_hints |= HINT_BLOCK_SCOPE;
    return o;
}

/* ---- given and when. ---- */

OP *Tarn_op_ref_array_or_hash(OP *cond)
{
    // A whole array or hash would otherwise lose its identity in scalar context. A null condition
    // passes through unchanged, which "default" depends on.
    if (cond && (cond->op_type == OP_PADAV || cond->op_type == OP_RV2AV || cond->op_type == OP_PADHV
                 || cond->op_type == OP_RV2HV))
        return Tarn_newUNOP(OP_REFGEN, 0, Tarn_mod(cond, OP_REFGEN));
    return cond;
}

static OP *S_newGIVWHENOP(OP *cond, OP *block, I32 enter_type, I32 leave_type, PADOFFSET entertarg)
{
    LOGOP *const enterop = (LOGOP *)Tarn_op_alloc(sizeof(LOGOP));
    Tarn_op_set_type((OP *)enterop, enter_type);
    enterop->op_flags = OPf_KIDS;
    // When there is no lexical $_, the offset arrives as NOT_IN_PAD and is stored as 0, the value
    // for no pad slot.
    enterop->op_targ = entertarg == NOT_IN_PAD ? 0 : entertarg;

    OP *const o = Tarn_newUNOP(leave_type, 0, (OP *)enterop);
    if (cond) {
        enterop->op_first = Tarn_scalar(cond);
        cond->op_sibling = block;
        // The condition runs first and then enters enterop. Its entry must be taken before its
        // op_next is redirected on the following line.
        o->op_next = Tarn_op_linklist(cond);
        cond->op_next = (OP *)enterop;
    }
    else {
        /* default: the block is all there is */
        enterop->op_first = block;
        enterop->op_flags |= OPf_SPECIAL;
        o->op_next = (OP *)enterop;
    }

    // enterop is built by hand, so the mask is tested here explicitly. By now condition and block
    // both hang below o, and freeing o before the croak releases everything.
    if (TL_op_mask && TL_op_mask[enter_type]) {
        Tarn_op_free(o);
        Tarn_croak("'%s' trapped by operation mask", TL_op_desc[enter_type]);
    }
    (void)TL_check[enter_type]((OP *)enterop);

    enterop->op_next = Tarn_op_linklist(block);
    // A failed condition jumps through op_other to the leave op, and a finished block arrives at
    // the same place.
    block->op_next = enterop->op_other = o;
    return o;
}

OP *Tarn_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off)
{
    return S_newGIVWHENOP(Tarn_op_ref_array_or_hash(cond), block, OP_ENTERGIVEN, OP_LEAVEGIVEN, defsv_off);
}

OP *Tarn_newWHENOP(OP *cond, OP *block)
{
    /* a test is used as it is; anything else is matched against $_ */
    OP *cond_op = cond;
    // "when ($x == 1)" is kept as a test, while "when (5)" becomes a smart match of $_ with 5. An
    // array or hash is matched by reference. A null condition stays null and makes a default
    // block.
    if (cond && !S_looks_like_bool(cond))
        cond_op = Tarn_newBINOP(OP_SMARTMATCH, OPf_SPECIAL, Tarn_op_newDEFSVOP(),
                                Tarn_scalar(Tarn_op_ref_array_or_hash(cond)));
    // The break op at the end of the body makes a matched "when" leave its surrounding topic block
    // instead of falling into the next statement.
    OP *const body = Tarn_append_elem(block->op_type, block, Tarn_newOP(OP_BREAK, OPf_SPECIAL));
    return S_newGIVWHENOP(cond_op, body, OP_ENTERWHEN, OP_LEAVEWHEN, 0);
}
