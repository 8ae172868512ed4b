// internal/scope.h: the save stack as the core works it: every kind of entry, pushing and popping cells, blocks
// reserved inside the stack, the entries only the core makes, and the pattern engine's saved match state.
// Only the core and modules that run the core's own ops (the tracing pattern engine) include it.
#ifndef TARN_INTERNAL_SCOPE_H
#define TARN_INTERNAL_SCOPE_H

#include "../scope.h"

/* The other kinds of save entries, as the unwinder dispatches on them (SAVEt_FREESV 15 and SAVEt_FREEPV 17
   are in the public scope.h). */
#define SAVEt_ITEM 0
#define SAVEt_SCALAR 1
#define SAVEt_ARY 2
#define SAVEt_HASH 3
#define SAVEt_INT 4
#define SAVEt_LONG 5
#define SAVEt_I32 6
#define SAVEt_IV 7
#define SAVEt_SPTR 8
#define SAVEt_APTR 9
#define SAVEt_HPTR 10
#define SAVEt_PPTR 11
#define SAVEt_NOGV 12
#define SAVEt_SVREF 13
#define SAVEt_GP 14
#define SAVEt_FREEOP 16
#define SAVEt_CLEARSV 18
#define SAVEt_DELETE 19
#define SAVEt_DESTRUCTOR 20
#define SAVEt_REGCONTEXT 21
#define SAVEt_STACK_SP 22
#define SAVEt_I16 23
#define SAVEt_AELEM 24
#define SAVEt_HELEM 25
#define SAVEt_OP 26
#define SAVEt_HINTS 27
#define SAVEt_ALLOC 28
#define SAVEt_GENERIC_SVREF 29
#define SAVEt_DESTRUCTOR_X 30
#define SAVEt_VPTR 31
#define SAVEt_I8 32
#define SAVEt_COMPPAD 33
#define SAVEt_GENERIC_PVREF 34
#define SAVEt_PADSV_AND_MORTALIZE 35
#define SAVEt_MORTALIZESV 36
#define SAVEt_SHARED_PVREF 37
#define SAVEt_BOOL 38
#define SAVEt_SET_SVFLAGS 39
#define SAVEt_CURSTACK 40
#define SAVEt_ARYBASE 41
#define SAVEt_REG_STATE 42
#define SAVEt_COP_WARNINGS 43
#define SAVEt_CX_STACK_POS 44
#define SAVEt_PARSER 45
#define SAVEt_ADELETE 46
#define SAVEt_LAST SAVEt_ADELETE

/* Flags of the element localisers. */
#define SAVEarg_SETMAGIC 1 /* the new value inherits the old one's container magic, set magic run */
#define SAVEarg_KEEPOLD 2  /* the old value stays in place; it is only recorded */

/* Pushing cells, bottom first; every pusher makes room for its whole entry first. */
#define SSCHECK(need) \
    ((void)(UNLIKELY(TL_savestack_ix + (I32)(need) > TL_savestack_max) ? (Tarn_savestack_grow(), 0) : 0))
#define SSPUSHINT(i) (TL_savestack[TL_savestack_ix++].any_i32 = (I32)(i))
#define SSPUSHI32(i) (TL_savestack[TL_savestack_ix++].any_i32 = (I32)(i))
#define SSPUSHLONG(i) (TL_savestack[TL_savestack_ix++].any_long = (long)(i))
#define SSPUSHIV(i) (TL_savestack[TL_savestack_ix++].any_iv = (IV)(i))
#define SSPUSHBOOL(b) (TL_savestack[TL_savestack_ix++].any_bool = (b))
#define SSPUSHPTR(p) (TL_savestack[TL_savestack_ix++].any_ptr = (void *)(p))
#define SSPUSHDPTR(p) (TL_savestack[TL_savestack_ix++].any_dptr = (p))
#define SSPUSHDXPTR(p) (TL_savestack[TL_savestack_ix++].any_dxptr = (p))
#define SSPOPINT (TL_savestack[--TL_savestack_ix].any_i32)
#define SSPOPI32 (TL_savestack[--TL_savestack_ix].any_i32)
#define SSPOPLONG (TL_savestack[--TL_savestack_ix].any_long)
#define SSPOPIV (TL_savestack[--TL_savestack_ix].any_iv)
#define SSPOPBOOL (TL_savestack[--TL_savestack_ix].any_bool)
#define SSPOPPTR (TL_savestack[--TL_savestack_ix].any_ptr)
#define SSPOPDPTR (TL_savestack[--TL_savestack_ix].any_dptr)
#define SSPOPDXPTR (TL_savestack[--TL_savestack_ix].any_dxptr)

/* A block reserved inside the save stack (kind 28): SSNEW gives its byte offset, SSPTR its address. */
#define SSNEW(size) Tarn_save_alloc((I32)(size), 0)
#define SSNEWt(n, t) SSNEW((n) * sizeof(t))
#define SSNEWa(size, align) Tarn_save_alloc((I32)(size), (I32)(((align) - ((size_t)TL_savestack_ix * sizeof(ANY))) % (align)))
#define SSPTR(off, type) ((type)(void *)((char *)TL_savestack + (off)))
#define SSPTRt(off, t) ((t *)(void *)((char *)TL_savestack + (off)))

/* Leaving a scope down to a saved index, and the save entries that only the core makes. */
#define LEAVE_SCOPE(old) ((void)(TL_savestack_ix > (old) ? (Tarn_leave_scope(old), 0) : 0))
#define SAVEMORTALIZESV(s) Tarn_save_pushptr((void *)(s), SAVEt_MORTALIZESV)
#define SAVEFREEOP(o) Tarn_save_pushptr((void *)(o), SAVEt_FREEOP)
#define SAVECLEARSV(sv) Tarn_save_clearsv((SV **)&(sv))
#define SAVEHINTS() Tarn_save_hints()
#define SAVECOMPPAD() Tarn_save_pushptr((void *)TL_comppad, SAVEt_COMPPAD)
#define SAVEPADSVANDMORTALIZE(s) Tarn_save_padsv_and_mortalize(s)
#define SAVESWITCHSTACK(f, t)                                                \
    do {                                                                     \
        Tarn_save_pushptrptr((void *)(f), (void *)(t), SAVEt_CURSTACK);      \
        SWITCHSTACK(f, t);                                                   \
        TL_curstackinfo->args = (t);                                         \
    } while (0)
#define SAVECOPWARNINGS(c) Tarn_save_pushptr((void *)(c)->cop_warnings, SAVEt_COP_WARNINGS)
#define SAVEPARSER(p) Tarn_save_pushptr((void *)(p), SAVEt_PARSER)

/* The argument-stack position, saved as an index so that a reallocation of the stack does not matter. */
#define SAVESTACK_POS()                                              \
    do {                                                             \
        SSCHECK(2);                                                  \
        SSPUSHINT(TL_stack_sp - TL_stack_base);                      \
        SSPUSHINT(SAVEt_STACK_SP);                                   \
    } while (0)

/* A context record's stack floor, localised. */
#define SAVECXSTACKPOS(ix)                                           \
    do {                                                             \
        SSCHECK(3);                                                  \
        SSPUSHINT(cxstack[ix].cx_blk.saved_sp);                      \
        SSPUSHINT(ix);                                               \
        SSPUSHINT(SAVEt_CX_STACK_POS);                               \
    } while (0)

/* ---- The pattern engine's match state, saved and restored whole around callbacks (kind 42). ---- */

struct match_state {
    U32 match_flags;
    U32 open_starts_size;
    I32 eval_scope_set;
    bool subject_utf8;
    char *subject_base;
    char *input_pos;
    char *subject_end;
    struct regexp_paren_pair *offsets;
    U32 *last_paren_ptr;
    U32 *last_close_paren_ptr;
    char **open_starts;         /* allocated on first need */
    MAGIC *pos_magic;
    PMOP *saved_curpm;
    PMOP *engine_curpm;
    char *saved_subject_copy;
    STRLEN saved_subject_copy_len;
    STRLEN pos_cache_size;
    I32 saved_pos;
    I32 cache_wait_max;
    I32 cache_wait_left;
    U32 paren_count;
    char *pos_cache;            /* allocated on first need */
    char *start_try;
};
#define SAVESTACK_ALLOC_FOR_RE_SAVE_STATE ((sizeof(struct match_state) + sizeof(ANY) - 1) / sizeof(ANY))
static_assert(SAVESTACK_ALLOC_FOR_RE_SAVE_STATE == 19, "the match state fills 19 save-stack cells");

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* scope.cpp: the save stack's growth, the core's own entries, scope exit */
void Tarn_cx_dump(CX_FRAME *cx);
void Tarn_savestack_grow(void);
void Tarn_savestack_grow_cnt(I32 need);
void Tarn_save_pushptrptr(void *ptr1, void *ptr2, int type);
void Tarn_save_pushi32ptr(I32 i, void *ptr, int type);
void Tarn_save_gp(GV *gv, I32 empty);
void Tarn_save_item(SV *item);
void Tarn_save_padsv_and_mortalize(PADOFFSET off);
void Tarn_save_clearsv(SV **svp);
/* a lexical at the end of its scope made ready for the next entry: cleared in place, or replaced where
   something else holds it; may run destructors */
void Tarn_clear_lexical(SV **ptr);
void Tarn_save_hints(void);
void Tarn_save_aelem_flags(AV *av, I32 idx, SV **sptr, U32 flags);
void Tarn_save_helem_flags(HV *hv, SV *key, SV **sptr, U32 flags);
I32 Tarn_save_alloc(I32 size, I32 pad);
void Tarn_leave_scope(I32 base);
TARN_API_END

#endif
