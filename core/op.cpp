// op.cpp: op records: construction, lists, freeing, nulling and threading; custom ops; the trivial check.
#include "tarn.h"

OP *Tarn_ck_null(OP *o)
{
    return o;
}

OP *Tarn_unimplemented_op(void)
{
    const char *name = TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_name(TL_op) : TL_op_name[TL_op->op_type];
    Tarn_die("panic: unimplemented op %s (#%d) called", name, (int)TL_op->op_type);
}
