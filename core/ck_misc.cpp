// ck_misc.cpp: the special-purpose check routines: each takes a new op and returns the op to use in
// its place, most of them after the generic operand check with a rewrite before or after it.
#include <string.h>

#include "op_build.h"

static inline OP *S_first_kid(const OP *o)
{
    return (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
}

/* The slot of a lexical $_ in scope, or NOT_IN_PAD when there is none or it is an our variable
   (which stands for the global). */
PADOFFSET S_lexical_defsv(void)
{
    const PADOFFSET offset = Tarn_pad_findmy("$_", 2, 0);
    if (offset == NOT_IN_PAD || SvPAD_OUR(AvARRAY(TL_comppad_name)[offset]))
        return NOT_IN_PAD;
    return offset;
}

/* ---- Operands modified or taken as containers. ---- */

OP *Tarn_ck_lfun(OP *o)
{
    const I32 type = o->op_type;
    o = Tarn_ck_fun(o);
    for (OP *kid = S_first_kid(o); kid; kid = kid->op_sibling)
        Tarn_mod(kid, type);
    return o;
}

OP *Tarn_ck_rfun(OP *o)
{
    const I32 type = o->op_type;
    o = Tarn_ck_fun(o);
    for (OP *kid = S_first_kid(o); kid; kid = kid->op_sibling)
        Tarn_doref(kid, type, true);
    return o;
}

OP *Tarn_ck_defined(OP *o)
{
    if (OP *const kid = S_first_kid(o)) {
        const char *what = nullptr;
        switch (kid->op_type) {
        case OP_PADAV:
        case OP_AASSIGN:
            what = "defined(@array) is deprecated";
            break;
        case OP_RV2HV:
        case OP_PADHV:
            what = "defined(%%hash) is deprecated";
            break;
        default:
            break;
        }
        if (what) {
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), what);
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "\t(Maybe you should just omit the defined()?)\n");
        }
    }
    return Tarn_ck_rfun(o);
}

OP *Tarn_ck_die(OP *o)
{
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_exit(OP *o)
{
    return Tarn_ck_fun(o);
}

/* ---- Operators. ---- */

OP *Tarn_ck_concat(OP *o)
{
    const OP *const kid = cUNOPx(o)->op_first;
    /* (a . b) . c appends c to the inner result, unless that result is a lexical the inner concat
       writes into, or its left operand is itself being modified */
    if (kid->op_type == OP_CONCAT && !(kid->op_private & OPpTARGET_MY)
        && !(cUNOPx(kid)->op_first->op_flags & OPf_MOD))
        o->op_flags |= OPf_STACKED;
    return o;
}

static bool S_is_numeric_comparison(const OP *o)
{
    return o->op_type >= OP_LT && o->op_type <= OP_I_NCMP && !(o->op_flags & OPf_PARENS);
}

OP *Tarn_ck_bitop(OP *o)
{
    o->op_private = (U8)(TL_hints & HINT_INTEGER);
    const unsigned type = o->op_type;
    if (!(o->op_flags & OPf_STACKED) && (type == OP_BIT_AND || type == OP_BIT_XOR || type == OP_BIT_OR)) {
        /* the binop's last is not set until its check has run: the right operand is the left's sibling */
        const OP *const left = cBINOPx(o)->op_first;
        const OP *const right = left->op_sibling;
        if (S_is_numeric_comparison(left) || (right && S_is_numeric_comparison(right)))
            Tarn_ck_warner(packWARN(WARN_PRECEDENCE), "Possible precedence problem on bitwise %c operator",
                           type == OP_BIT_AND ? '&' : type == OP_BIT_XOR ? '^' : '|');
    }
    return o;
}

OP *Tarn_ck_repeat(OP *o)
{
    OP *const left = cBINOPx(o)->op_first;
    if (left->op_flags & OPf_PARENS) {
        /* a list repeated: the left operand becomes a list of its own, still followed by the count */
        o->op_private |= OPpREPEAT_DOLIST;
        OP *const count = left->op_sibling;
        left->op_sibling = nullptr;
        OP *const list = S_force_list(left);
        list->op_sibling = count;
        cBINOPx(o)->op_first = list;
    }
    else {
        Tarn_scalar(o);
    }
    return o;
}

/* ---- Assignment. ---- */

/* A state variable's initialising assignment runs once: a once op tests whether the variable is still
   stale, runs the assignment the first time and yields the variable afterwards. */
static OP *S_once_only_assignment(OP *o, OP *target)
{
    const PADOFFSET slot = target->op_targ;
    OP *const other = Tarn_newOP(OP_PADSV, target->op_flags | ((target->op_private & ~OPpLVAL_INTRO) << 8));
    OP *const first = Tarn_newOP(OP_NULL, 0);
    OP *const cond = Tarn_newCONDOP(0, first, o, other);
    OP *const once = first->op_next;
    SvFLAGS(PAD_SVl(slot)) |= SVs_PADSTALE;
    S_op_set_type(once, OP_ONCE);
    once->op_targ = slot;
    other->op_targ = slot;
    /* the constructor does not set the last kid of an op whose check changed it into another */
    cBINOPx(o)->op_last = cBINOPx(o)->op_first->op_sibling;
    return cond;
}

OP *Tarn_ck_sassign(OP *o)
{
    OP *const kid = cBINOPx(o)->op_first;
    OP *const kkid = kid->op_sibling;
    if ((TL_opargs[kid->op_type] & OA_TARGLEX) && !(kid->op_flags & OPf_STACKED)
        && !(kid->op_private & OPpTARGET_MY) && kkid && kkid->op_type == OP_PADSV
        && !(kkid->op_private & OPpLVAL_INTRO)) {
        /* the operator writes its result straight into the lexical: no padsv, no assignment */
        kid->op_targ = kkid->op_targ;
        kkid->op_targ = 0;
        kid->op_sibling = o->op_sibling;
        cBINOPx(o)->op_first = nullptr;
        o->op_flags &= (U8)~OPf_KIDS;
        Tarn_op_free(o);
        Tarn_op_free(kkid);
        kid->op_private |= OPpTARGET_MY;
        return kid;
    }
    if (kkid && kkid->op_type == OP_PADSV && (kkid->op_private & OPpLVAL_INTRO)
        && SvPAD_STATE(AvARRAY(TL_comppad_name)[kkid->op_targ]))
        return S_once_only_assignment(o, kkid);
    return o;
}

/* ---- Print and the other list operators with a handle. ---- */

OP *Tarn_ck_listiob(OP *o)
{
    if (!(o->op_flags & OPf_KIDS)) {
        OP *const mark = Tarn_newOP(OP_PUSHMARK, 0);
        cLISTOPx(o)->op_first = cLISTOPx(o)->op_last = mark;
        o->op_flags |= OPf_KIDS;
    }
    OP *const first = cLISTOPx(o)->op_first;
    OP *kid = first->op_type == OP_PUSHMARK ? first->op_sibling : first;
    if (kid && (o->op_flags & OPf_STACKED)) {
        kid = kid->op_sibling;
    }
    else if (kid && !kid->op_sibling && kid->op_type == OP_CONST && (kid->op_private & OPpCONST_BARE)) {
        /* print HANDLE; */
        o->op_flags |= OPf_STACKED;
        OP *const handle = Tarn_newUNOP(OP_RV2GV, OPf_REF, Tarn_scalar(kid));
        first->op_sibling = handle;
        cLISTOPx(o)->op_last = handle;
        kid = nullptr;
    }
    if (!kid)
        Tarn_append_elem(o->op_type, o, S_newDEFSVOP());
    S_listkids(o);
    return o;
}

/* ---- Subroutine exits. ---- */

static bool S_is_do_block(const OP *o)
{
    if (o->op_type != OP_NULL || (o->op_flags & (OPf_KIDS | OPf_SPECIAL)) != (OPf_KIDS | OPf_SPECIAL))
        return false;
    const OP *const leave = cUNOPx(o)->op_first;
    return leave->op_type == OP_LEAVE && (leave->op_flags & OPf_KIDS);
}

OP *Tarn_ck_return(OP *o)
{
    OP *const first = S_first_kid(o);
    if (!first)
        return o;
    if (TL_compcv && (CvFLAGS(TL_compcv) & CVf_LVALUE)) {
        for (OP *kid = first->op_sibling; kid; kid = kid->op_sibling)
            Tarn_mod(kid, OP_LEAVESUBLV);
    }
    else {
        /* a do block returned from keeps its scope until the return has copied its values */
        for (OP *kid = first->op_sibling; kid; kid = kid->op_sibling)
            if (S_is_do_block(kid))
                cLISTOPx(cUNOPx(kid)->op_first)->op_first->op_flags |= OPf_SPECIAL;
    }
    return o;
}
