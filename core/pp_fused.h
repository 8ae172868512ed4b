// pp_fused.h: the record a lexical's fetch carries for the operator fused into it: the operands, the result's
// holder and where the run goes on, resolved by the peephole optimizer and read by the fused forms.
#ifndef TARN_PP_FUSED_H
#define TARN_PP_FUSED_H

#include "tarn.h"

/* Every padsv op, and the placeholder op that becomes one, is made this big and marked OP_FUSED_ROOM in its
   spare bits. When the optimizer fuses `$x OP $y` or `$x OP CONST` into the fetch of $x, it fills the rest
   once the unit's chain is final: the fused form then reads its operands, its holder and its continuation
   here instead of walking and testing the ops after the fetch, which stay in the chain as they were (the
   fused form runs them whenever the operands are not two plain integers). */
struct padsv_fused {
    BASEOP;
    SV *pf_const; /* the right operand when it is a constant; null when it is the lexical of pf_right */
    OP *pf_yes;   /* an arithmetic operator's continuation; where a comparison goes when the relation holds */
    OP *pf_no;    /* where a comparison goes when it does not */
    U32 pf_right; /* the pad slot of the right operand, a lexical */
    U32 pf_holder; /* the pad slot that takes an arithmetic result: the left lexical of `$x OP= $y`, the
                      lexical the operator writes into, else the operator's own target */
    U8 pf_push;   /* PF_PUSH_YES, PF_PUSH_NO: which outcomes leave a value on the stack (for an arithmetic
                     operator PF_PUSH_YES: its result, unless it runs in void context) */
    U8 pf_elem;   /* for a right operand that is an array's element (an aelemfast): its index, the array
                     the lexical of pf_right, or the array of the glob in pf_const */
    U8 pf_kind;   /* for the forms that consume an arithmetic result in place (an index, the right operand
                     of `$x += ...`): the operator, one of the TARNPP_PAD_ kinds below; pf_yes is then the
                     consuming op, which the run goes on at once the result is pushed, pf_no the op after it */
    U8 pf_args;   /* that glob is the one of @_ in a sub whose calls may go without it: the array is the
                     arguments the running call kept, where it kept them */
};
#define OP_FUSED_ROOM 4
#define PF_PUSH_YES 1
#define PF_PUSH_NO 2

static inline struct padsv_fused *TarnPP_fused(const OP *o)
{
    return (struct padsv_fused *)o;
}

/* The same room in the fetch of `$lex->{KEY}` (a plain lexical, its dereference, a constant key, the element)
   that finds the element itself: the key and the element op, filled when the fetch is fused; and when the
   fetch gives both operands of an operator run just after them (`$r->{n} += $r->{step}`, `$r->{n} += 1`,
   `$r->{n} < $max`), that operator and its right operand. The ops left out stay in the chain as they were:
   whatever the fused form cannot take at once runs them from the fetch on. */
struct padsv_helem_fused {
    BASEOP;
    const HEK *ph_key;  /* the element's key, as shared */
    OP *ph_op;          /* the element op, or the operator the fetch gives both operands; the run goes on
                           after it */
    const HEK *ph_key2; /* the right operand's key, when it is `$lex->{KEY}` too */
    SV *ph_const;       /* the right operand when it is a constant */
    U32 ph_right;       /* the pad slot of the right operand's lexical (of its hash reference for an element) */
    U8 ph_how;          /* PH_RVALUE, PH_LVALUE: how the element is fetched; PH_STEPS: never at once */
    U8 ph_how2;         /* the same for the right operand's element */
    U8 ph_arith;        /* PH_ADD, PH_SUBTRACT: an integer sum or difference the fused form may take itself,
                           with PH_IN_PLACE for `+=` and `-=` in void context; PH_APPEND: `.=` in void
                           context, whose append it may make itself */
};
#define PH_RVALUE 0
#define PH_LVALUE 1
#define PH_STEPS 2
#define PH_ADD 1
#define PH_SUBTRACT 2
#define PH_IN_PLACE 4
#define PH_APPEND 8

static inline struct padsv_helem_fused *TarnPP_helem_fused(const OP *o)
{
    static_assert(sizeof(struct padsv_helem_fused) <= sizeof(struct padsv_fused), "the fetch's room");
    return (struct padsv_helem_fused *)o;
}

/* The arithmetic operators a fetch's record can compute. */
enum {
    TARNPP_PAD_ADD,
    TARNPP_PAD_SUBTRACT,
    TARNPP_PAD_MULTIPLY,
    TARNPP_PAD_MODULO,
    TARNPP_PAD_BIT_AND,
    TARNPP_PAD_BIT_OR,
    TARNPP_PAD_BIT_XOR,
    TARNPP_PAD_LEFT_SHIFT,
    TARNPP_PAD_RIGHT_SHIFT
};

/* The element an rvalue fetch of a plain array (no magic) at the non-negative index i within its fill gives
   at once: there and without get magic; else null, and the general fetch runs. */
static inline SV *TarnPP_plain_element_at(SV *agg, IV i)
{
    if (SvTYPE(agg) != SVt_PVAV || SvRMAGICAL(agg) || i < 0 || i > AvFILLp(MUTABLE_AV(agg)))
        return nullptr;
    SV *const sv = AvARRAY(MUTABLE_AV(agg))[i];
    return sv && sv != &TL_sv_undef && !SvIS_FREED(sv) && !SvGMAGICAL(sv) ? sv : nullptr;
}

#endif
