// opcode.cpp: the five tables that describe every op type, indexed by type: names, descriptions, check
// routines, run-time functions and argument words, generated from the list in opcodes.tbl.
#include "tarn.h"
#include "op_build.h"
#include "pp.h"

extern "C" {

#include "opcode_tables.inc"

}
