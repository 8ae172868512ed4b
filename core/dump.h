// dump.h: what the dumpers share inside the interpreter: the numbers the op-tree dump gives ops.
#ifndef TARN_CORE_DUMP_H
#define TARN_CORE_DUMP_H

#include "tarn.h"

/* The number the op-tree dump gave an op in execution order, 0 when it has none. */
UV Tarn_op_sequence_num(const OP *o);

#endif
