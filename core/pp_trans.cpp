// pp_trans.cpp: the transliteration op, tr/// and y///: its operand and its count.
#include "pp.h"

OP *Tarn_pp_trans(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV *const sv = Tarn_match_target(&sp);
    TL_stack_sp = sp;
    SV *const count = Tarn_sv_newmortal();
    Tarn_sv_setiv(count, Tarn_do_trans(sv));
    sp = TL_stack_sp;
    *++sp = count;
    TL_stack_sp = sp;
    return op->op_next;
}
