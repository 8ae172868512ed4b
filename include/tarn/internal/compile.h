// internal/compile.h: building ops: the constructors, scopes of blocks, freeing and sharing op trees, the
// check-routine table. The compiler's and only the compiler's; an extension reads ops (op.h), it does not
// build them.
#ifndef TARN_INTERNAL_COMPILE_H
#define TARN_INTERNAL_COMPILE_H

#include "../op.h"

/* A shared tree's owners are counted in the root's targ (with OPpREFCOUNTED in private). */
#define OpREFCNT_set(o, n) ((o)->op_targ = (n))
#define OpREFCNT_inc(o) ((o) ? ((o)->op_targ++, (o)) : (o))
#define OpREFCNT_dec(o) (--(o)->op_targ)

/* Debugger flags (TL_tarndb) that the op builder reads. */
#define TARNDB_NOOPT 0x04 /* enter and leave on every block */
#define TARNDB_INTER 0x08 /* announce each compiled file */

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* op.cpp: op records, construction, lifetime */
OP *Tarn_unimplemented_op(void);
OP *Tarn_newOP(I32 type, I32 flags);
OP *Tarn_newUNOP(I32 type, I32 flags, OP *first);
OP *Tarn_newBINOP(I32 type, I32 flags, OP *first, OP *last);
OP *Tarn_newLISTOP(I32 type, I32 flags, OP *first, OP *last);
OP *Tarn_newSVOP(I32 type, I32 flags, SV *sv);
OP *Tarn_newGVOP(I32 type, I32 flags, GV *gv);
OP *Tarn_newPVOP(I32 type, I32 flags, char *pv);
OP *Tarn_convert(I32 type, I32 flags, OP *o);
OP *Tarn_newNULLLIST(void);
OP *Tarn_newSLICEOP(I32 flags, OP *subscript, OP *listval);
OP *Tarn_append_elem(I32 type, OP *first, OP *last);
OP *Tarn_prepend_elem(I32 type, OP *first, OP *last);
OP *Tarn_append_list(I32 type, LISTOP *first, LISTOP *last);
OP *Tarn_sawparens(OP *o);
OP *Tarn_invert(OP *o);
OP *Tarn_jmaybe(OP *o);
void Tarn_op_free(OP *o);
void Tarn_op_clear(OP *o);
void Tarn_op_refcnt_lock(void);
void Tarn_op_refcnt_unlock(void);
int Tarn_block_start(int full);
OP *Tarn_block_end(I32 floor, OP *seq);
OP *Tarn_scope(OP *o);
void Tarn_newPROG(OP *o);

/* ck.cpp: the generic operand check */
OP *Tarn_ck_null(OP *o);

/* opcode.cpp: the check routine of each op type */
extern Tarn_check_t TL_check[];
TARN_API_END

#endif
