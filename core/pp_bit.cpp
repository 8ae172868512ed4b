// pp_bit.cpp: the bitwise operators & | ^ ~ on numbers and on strings, the string bit engine, and logical !.
#include "pp_num.h"

/* ---- Logical not. ---- */

OP *Tarn_pp_not(void)
{
    if (TARNPP_AMAGIC_UN(TARN_AMG_not))
        return TL_op->op_next;
    SV *const sv = *TL_stack_sp;
    *TL_stack_sp = SvTRUE(sv) ? &TL_sv_no : &TL_sv_yes;
    return TL_op->op_next;
}
