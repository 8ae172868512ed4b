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

#endif
