// opcode.cpp: the five tables that describe every op type, indexed by type: names, descriptions, check
// routines, run-time functions and argument words, generated from the list in opcodes.tbl; and the table of
// the fast forms of run-time functions, generated from fastops.tbl, with the lookup that names the one an op runs.
#include "tarn.h"
#include "op_build.h"
#include "pp.h"

extern "C" {

#include "opcode_tables.inc"
#include "fastop_tables.inc"

}

const char *Tarn_op_fast_name(const OP *o)
{
    if (!o)
        return nullptr;
    for (const struct fast_op &f : TL_fast_ops)
        if (o->op_ppaddr == f.ppaddr)
            return f.name;
    return nullptr;
}
