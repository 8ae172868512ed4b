// pp_slice.cpp: the list-shaped ops over arrays and hashes: slices, the list op, the anonymous array and
// hash constructors, each, keys and values, a hash in boolean context, delete, exists, once and lock.
#include "tarn.h"

/* The context of the ops that yield a list or its last value: want bits 1 and 2 are scalar, 3 is list;
   without want bits the running code decides, void counting as scalar. */
static inline I32 S_list_or_scalar(const OP *o)
{
    const I32 want = o->op_flags & OPf_WANT;
    if (!want)
        return Tarn_dowantarray();
    return want == G_ARRAY ? G_ARRAY : G_SCALAR;
}

/* Outside list context a list op's result is the last of its items, or undef when it has none, in the slot
   above the mark; returns the new stack pointer. That slot may lie past the stack's end when the list was
   empty. */
static SV **S_last_of(SV **mark, SV **sp)
{
    if (mark < sp) {
        mark[1] = *sp;
        return mark + 1;
    }
    if (mark + 1 > TL_stack_max) {
        const SSize_t off = mark + 1 - TL_stack_base;
        sp = Tarn_stack_grow(sp, mark + 1, 0);
        mark = TL_stack_base + off - 1;
    }
    mark[1] = &TL_sv_undef;
    return mark + 1;
}

/* ---- Lists. ---- */

OP *Tarn_pp_list(void)
{
    dSP;
    dMARK;
    if (S_list_or_scalar(TL_op) != G_ARRAY)
        sp = S_last_of(mark, sp);
    PUTBACK;
    return TL_op->op_next;
}
