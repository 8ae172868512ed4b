// pp_hot.cpp: the run-time functions run most often: statement starts, constants, variables, plumbing.
#include "tarn.h"

OP *Tarn_pp_null(void)
{
    return TL_op->op_next;
}
