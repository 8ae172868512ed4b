// cx.h: the tests of context kinds and flags, the context an op asks for, sorting, and the context queries
// and unwinding a native sub may use. The steps that fill and empty each kind's part of a record are the
// core's, in internal/cx.h.
#ifndef TARN_CX_H
#define TARN_CX_H

#include "scope.h"

/* ---- Kinds and their flags. ---- */

#define CxTYPE_is_LOOP(cx) ((CxTYPE(cx) & 0x0C) == 0x04)
#define CxFOREACH(cx) (CxTYPE_is_LOOP(cx) && CxTYPE(cx) != CXt_LOOP_PLAIN)
#define CxFOREACHDEF(cx) (CxFOREACH(cx) && ((cx)->cx_blk.type & CXp_FOR_DEF))
#define CxHASARGS(cx) ((cx)->cx_blk.type & CXp_HASARGS)
#define CxMULTICALL(cx) ((cx)->cx_blk.type & CXp_MULTICALL)
#define CxREALEVAL(cx) (((cx)->cx_blk.type & (CXTYPEMASK | CXp_REAL)) == (CXt_EVAL | CXp_REAL))
#define CxTRYBLOCK(cx) (((cx)->cx_blk.type & (CXTYPEMASK | CXp_TRYBLOCK)) == (CXt_EVAL | CXp_TRYBLOCK))
#define CxONCE(cx) ((cx)->cx_subst.type & CXp_ONCE)

/* The context an op asks for: its want bits, else its caller's. */
#define OP_GIMME(op) (((op)->op_flags & OPf_WANT) ? (I32)((op)->op_flags & OPf_WANT) : Tarn_block_gimme())

/* ---- Sorting. The comparison answers negative, zero or positive; the algorithms only test the sign. ---- */

typedef I32 (*sortsv_cmp)(SV *x, SV *y);

#define SORTSV_DESC 1   /* descending order */
#define SORTSV_STABLE 2 /* the quicksort keeps equal elements in their order (the merge sort always does) */
#define SORTSV_QSORT 4  /* quicksort instead of merge sort */

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* sort.cpp: the sorting algorithms */
/* in place, no refs change; the comparison may croak (then order is partial) */
void Tarn_sortsv(SV **array, size_t nmemb, sortsv_cmp cmp);
void Tarn_sortsv_flags(SV **array, size_t nmemb, sortsv_cmp cmp, U32 flags);

/* pp_ctl.cpp: control flow: context queries and unwinding */
I32 Tarn_block_gimme(void); /* G_VOID, G_SCALAR or G_ARRAY of the innermost sub, eval or format; never croaks */
I32 Tarn_dowantarray(void); /* G_SCALAR (also for void) or G_ARRAY of the running sub; never croaks */
/* pops context records above cxix, restoring what each saved; may run code that croaks */
void Tarn_dounwind(I32 cxix);
TARN_API_END

#endif
