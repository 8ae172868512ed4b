// scope.h: the interpreter's stacks (argument, mark, scope, save, temporaries, context), the stack sets,
// the context records, the save-stack cell, and the macros that native code uses on them. The other save
// kinds, pushing cells and the save entries only the core makes are in internal/scope.h.
#ifndef TARN_SCOPE_H
#define TARN_SCOPE_H

#include "sv.h"
#include "op.h"

typedef struct pmop PMOP;

/* ---- Save-stack cells. One cell holds a pointer, a 64-bit integer, a 32-bit integer (first four bytes)
   or one byte. An entry is a run of cells with its kind in the top cell. ---- */

typedef void (*DESTRUCTORFUNC_NOCONTEXT_t)(void *);
typedef void (*DESTRUCTORFUNC_t)(void *);

union any {
    void *any_ptr;
    I32 any_i32;
    IV any_iv;
    long any_long;
    bool any_bool;
    DESTRUCTORFUNC_NOCONTEXT_t any_dptr;
    DESTRUCTORFUNC_t any_dxptr;
};
typedef union any ANY;
static_assert(sizeof(ANY) == 8, "a save-stack cell is 8 bytes");

/* The kinds of save entry that a native sub pushes itself through Tarn_save_pushptr: the value's
   reference is released, or the buffer freed, when the scope is left. */
#define SAVEt_FREESV 15
#define SAVEt_FREEPV 17

/* ---- Scopes and temporaries. ---- */

#define ENTER Tarn_push_scope()
#define LEAVE Tarn_pop_scope()
/* Keep the caller's temporaries: the floor is saved and raised to the current top. */
#define SAVETMPS (Tarn_save_int(&TL_tmps_floor), TL_tmps_floor = TL_tmps_ix)
#define FREETMPS ((void)(TL_tmps_ix > TL_tmps_floor ? (Tarn_free_tmps(), 0) : 0))

#define SAVEINT(i) Tarn_save_int((int *)&(i))
#define SAVEI32(i) Tarn_save_I32((I32 *)&(i))
#define SAVEI16(i) Tarn_save_I16((I16 *)&(i))
#define SAVEI8(i) Tarn_save_I8((I8 *)&(i))
#define SAVEBOOL(b) Tarn_save_bool((bool *)&(b))
#define SAVESPTR(s) Tarn_save_sptr((SV **)&(s))
#define SAVEVPTR(s) Tarn_save_vptr((void *)&(s))
#define SAVEPPTR(s) Tarn_save_pptr((char **)&(s))
#define SAVEHPTR(s) Tarn_save_hptr((HV **)&(s))
#define SAVEAPTR(s) Tarn_save_aptr((AV **)&(s))
#define SAVEGENERICSV(s) Tarn_save_generic_svref((SV **)&(s))
#define SAVEGENERICPV(s) Tarn_save_generic_pvref((char **)&(s))
#define SAVESHAREDPV(s) Tarn_save_shared_pvref((char **)&(s))
#define SAVESETSVFLAGS(sv, mask, val) Tarn_save_set_svflags(sv, mask, val)
#define SAVEFREESV(s) Tarn_save_pushptr((void *)(s), SAVEt_FREESV)
#define SAVEFREEPV(p) Tarn_save_pushptr((void *)(p), SAVEt_FREEPV)
#define SAVEDELETE(h, k, l) Tarn_save_delete((HV *)(h), (char *)(k), (I32)(l))
#define SAVEHDELETE(h, s) Tarn_save_hdelete((HV *)(h), (s))
#define SAVEADELETE(a, k) Tarn_save_adelete((AV *)(a), (I32)(k))
#define SAVEDESTRUCTOR(f, p) Tarn_save_destructor((DESTRUCTORFUNC_NOCONTEXT_t)(f), (void *)(p))
#define SAVEDESTRUCTOR_X(f, p) Tarn_save_destructor_x((DESTRUCTORFUNC_t)(f), (void *)(p))

/* ---- The argument stack. ---- */

#define dSP SV **sp = TL_stack_sp
#define dMARK SV **mark = TL_stack_base + POPMARK
#define dORIGMARK const I32 origmark = (I32)(mark - TL_stack_base)
#define ORIGMARK (TL_stack_base + origmark)
#define SP sp
#define MARK mark
#define PUTBACK (TL_stack_sp = sp)
#define SPAGAIN (sp = TL_stack_sp)
#define SPAGAIN_MARK (sp = TL_stack_sp, mark = ORIGMARK)

/* Marks: the pointer is advanced before each store, so the stack's first entry is never used. */
#define PUSHMARK(p)                                                    \
    do {                                                               \
        if (UNLIKELY(++TL_markstack_ptr == TL_markstack_max))          \
            Tarn_markstack_grow();                                     \
        *TL_markstack_ptr = (I32)((p) - TL_stack_base);                \
    } while (0)
#define TOPMARK (*TL_markstack_ptr)
#define POPMARK (*TL_markstack_ptr--)
#define INCMARK (++*TL_markstack_ptr)

/* Room for n more values above p (sp or a position below it); the stack may move, and sp moves with it. */
#define EXTEND(p, n)                                                   \
    do {                                                               \
        if (UNLIKELY((SSize_t)(n) < 0 || TL_stack_max - (p) < (SSize_t)(n))) \
            sp = Tarn_stack_grow(sp, p, (SSize_t)(n));                 \
    } while (0)
/* The same where a mark into the stack is held too. */
#define MEXTEND(p, n)                                                  \
    do {                                                               \
        if (UNLIKELY((SSize_t)(n) < 0 || TL_stack_max - (p) < (SSize_t)(n))) { \
            const SSize_t markoff_ = mark - TL_stack_base;             \
            sp = Tarn_stack_grow(sp, p, (SSize_t)(n));                 \
            mark = TL_stack_base + markoff_;                           \
        }                                                              \
    } while (0)

#define PUSHs(s) (*++sp = (s))
#define XPUSHs(s) do { EXTEND(sp, 1); *++sp = (s); } while (0)
#define POPs (*sp--)
#define TOPs (*sp)
#define SETs(s) (*sp = (s))
#define TOPm1s (*(sp - 1))

/* Makes another array the argument stack: the depth reached is kept as the old array's fill. */
#define SWITCHSTACK(f, t)                                              \
    do {                                                               \
        AvFILLp(f) = TL_stack_sp - TL_stack_base;                      \
        TL_stack_base = AvARRAY(t);                                    \
        TL_stack_max = TL_stack_base + AvMAX(t);                       \
        TL_stack_sp = TL_stack_base + AvFILLp(t);                      \
        TL_curstack = (t);                                             \
    } while (0)

/* ---- Context records. ---- */

/* Context types (low 4 bits of a record's type byte) and their flags (the bits above). */
#define CXt_NULL 0
#define CXt_WHEN 1
#define CXt_BLOCK 2
#define CXt_GIVEN 3
#define CXt_LOOP_FOR 4
#define CXt_LOOP_PLAIN 5
#define CXt_LOOP_LAZYSV 6
#define CXt_LOOP_LAZYIV 7
#define CXt_SUB 8
#define CXt_FORMAT 9
#define CXt_EVAL 10
#define CXt_SUBST 11
#define CXTYPEMASK 0xf

#define CXp_MULTICALL 0x10 /* sub */
#define CXp_HASARGS 0x20   /* sub */
#define CXp_REAL 0x20      /* eval */
#define CXp_TRYBLOCK 0x40  /* eval */
#define CXp_BOUND 0x40     /* sub: the call bound the body's leading lexicals to its arguments */
#define CXp_ARGCOPY 0x80   /* sub: @_ not made; the argument array only keeps the call's arguments */
#define CXp_FOR_DEF 0x10   /* foreach */
#define CXp_ONCE 0x10      /* substitution */

/* A sub record holds the first few lexicals its body introduces in place of their save entries; with
   them a record is 128 bytes. */
#define CX_SUB_LEXICALS CV_ARGS_SLOTS

/* The head that every record but a substitution's starts with. `private_` is the record's private word:
   for a sub the calling op's lvalue bits, for an eval the old in-eval state and the entering op's type. */
struct cx_block {
    U8 type;
    U8 gimme;
    U16 private_;
    I32 saved_sp;
    COP *saved_cop;
    I32 saved_markix;
    I32 saved_scopeix;
    PMOP *saved_curpm;
    union {
        struct {                /* when, given */
            OP *leave_op;
        } cx_when;
        struct {                /* the four loop types */
            I32 reset_sp;
            OP *loop_op;
            OP *next_op;
            SV **iter_var;
            union {
                struct {
                    AV *iter_array;     /* null: the list on the argument stack */
                    IV iter_index;
                } ary;
                struct {
                    IV range_cur;
                    IV range_end;
                } lazyiv;
                struct {
                    SV *range_cur;      /* counted */
                    SV *range_end;      /* counted */
                } lazysv;
            } state;
        } cx_loop;
        struct {
            OP *return_op;
            CV *code;
            AV *saved_argv;             /* set with arg_array, read only while it is */
            AV *arg_array;
            AV *saved_pad;              /* the pad whose slot 0 is the call's @_, once there is one */
            SV *result_targ;            /* the calling op's target, or null */
            AV *caller_pad;             /* the pad current when the sub was entered */
            SV **caller_curpad;         /* and its slots */
            I32 saved_depth;
            I32 caller_tmps_floor;      /* the temporaries floor the call raised */
            I32 save_floor;             /* the save-stack index below which the call saved nothing */
            U16 lex_count;              /* lexicals in lex_slots */
            U16 lex_slots[CX_SUB_LEXICALS]; /* the pad slots of the lexicals the sub introduced while
                                           nothing was saved in its scope, in that order: its end
                                           clears them once what was saved above them is undone */
        } cx_sub;
        struct {
            OP *return_op;
            CV *code;
            GV *format_gv;
            GV *saved_defout;           /* counted */
        } cx_format;
        struct {
            OP *return_op;
            SV *saved_name;
            OP *saved_eval_root;
            SV *eval_text;
            CV *code;
            struct jmpenv *saved_top_env;
        } cx_eval;
    } u;
};

struct cx_subst {
    U8 type;
    U8 match_flags;
    U16 tainted;
    I32 iterations;
    I32 max_iterations;
    I32 saved_ix;
    char *orig_start;
    SV *dest;
    SV *target;
    char *scan_pos;
    char *match_start;
    char *subject_end;
    void *saved_captures;
    REGEXP *pattern;            /* counted */
};

struct context {
    union {
        struct cx_block cx_blk;
        struct cx_subst cx_subst;
    };
};
typedef struct context CX_FRAME;
static_assert(sizeof(CX_FRAME) == 128, "a context record is 128 bytes");

#define CxTYPE(cx) ((cx)->cx_blk.type & CXTYPEMASK)

/* ---- Stack sets: an argument stack paired with its own context stack. ---- */

#define TARNSI_UNDEF 0
#define TARNSI_MAIN 1
#define TARNSI_MAGIC 2
#define TARNSI_SORT 3
#define TARNSI_SIGNAL 4
#define TARNSI_OVERLOAD 5
#define TARNSI_DESTROY 6
#define TARNSI_WARNHOOK 7
#define TARNSI_DIEHOOK 8
#define TARNSI_REQUIRE 9

struct stack_set {
    AV *args;                   /* the argument stack; REAL off */
    CX_FRAME *contexts;
    struct stack_set *prev;     /* the set current when this one was entered */
    struct stack_set *next;     /* kept for the next nested switch */
    I32 cx_top;                 /* top record, -1 when none */
    I32 cx_max;                 /* last allocated record */
    I32 type;
};
typedef struct stack_set STACK_SET;

#define cxstack (TL_curstackinfo->contexts)
#define cxstack_ix (TL_curstackinfo->cx_top)
#define cxstack_max (TL_curstackinfo->cx_max)
#define CXINC (cxstack_ix < cxstack_max ? ++cxstack_ix : (cxstack_ix = Tarn_cxinc()))

/* A context record is taken and its head filled from the current state; the type's part is the pusher's. */
#define PUSHBLOCK(cx, t, sp_)                                          \
    do {                                                               \
        /* The index first: growing the array moves it. The state is   \
           read before the stores, which could otherwise alias it. */  \
        const I32 pb_ix_ = CXINC;                                      \
        const I32 pb_sp_ = (I32)((sp_) - TL_stack_base);               \
        COP *const pb_cop_ = TL_curcop;                                \
        const I32 pb_markix_ = (I32)(TL_markstack_ptr - TL_markstack); \
        const I32 pb_scopeix_ = TL_scopestack_ix;                      \
        PMOP *const pb_pm_ = TL_curpm;                                 \
        (cx) = &cxstack[pb_ix_];                                       \
        (cx)->cx_blk.type = (U8)(t);                                   \
        (cx)->cx_blk.gimme = (U8)(gimme);                              \
        (cx)->cx_blk.private_ = 0;                                     \
        (cx)->cx_blk.saved_sp = pb_sp_;                                \
        (cx)->cx_blk.saved_cop = pb_cop_;                              \
        (cx)->cx_blk.saved_markix = pb_markix_;                        \
        (cx)->cx_blk.saved_scopeix = pb_scopeix_;                      \
        (cx)->cx_blk.saved_curpm = pb_pm_;                             \
    } while (0)

/* The top record is popped: the statement, the mark and the scope depth come back from its head;
   the stack floor, context and match are handed to the caller's variables. */
#define POPBLOCK(cx, pm)                                               \
    do {                                                               \
        (cx) = &cxstack[cxstack_ix--];                                 \
        newsp = TL_stack_base + (cx)->cx_blk.saved_sp;                 \
        TL_curcop = (cx)->cx_blk.saved_cop;                            \
        TL_markstack_ptr = TL_markstack + (cx)->cx_blk.saved_markix;   \
        TL_scopestack_ix = (cx)->cx_blk.saved_scopeix;                 \
        gimme = (cx)->cx_blk.gimme;                                    \
        (pm) = (cx)->cx_blk.saved_curpm;                               \
    } while (0)

/* Switching to the next stack set for a call from the interpreter into script code, and back. Both move
   the argument stack: a local sp is read again afterwards (dSP or SPAGAIN). */
#define PUSHSTACKi(type) Tarn_push_stackinfo(type)
#define POPSTACK Tarn_pop_stackinfo()

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* scope.cpp: interpreter stacks, the save stack and scope exit */
extern const char *const TL_context_name[]; /* printable context types, for "Exiting %s via %s" */
/* room for n values after p; returns the moved sp; croaks "panic: memory wrap" */
SV **Tarn_stack_grow(SV **sp, SV **p, SSize_t n);
/* caller owns the new stack set (freed by the chain it is linked into) */
STACK_SET *Tarn_new_stackinfo(I32 stitems, I32 cxitems);
/* makes the next stack set (created on first need) current, emptied, of kind type; never croaks */
void Tarn_push_stackinfo(I32 type);
/* makes the previous stack set current; without one writes "panic: POPSTACK" and exits with status 1 */
void Tarn_pop_stackinfo(void);
I32 Tarn_cxinc(void); /* grows the context stack, returns the new top index; never croaks */
I32 *Tarn_markstack_grow(void); /* grows the mark stack, returns the new top; never croaks */
void Tarn_push_scope(void); /* enters a dynamic scope; never croaks */
void Tarn_pop_scope(void); /* leaves the scope, undoing its save entries newest first; they may croak */
void Tarn_tmps_grow(SSize_t n); /* room for n more mortals; never croaks */
void Tarn_free_tmps(void); /* releases the mortals above TL_tmps_floor; DESTROY may run */
/* one save entry of kind type; the scope exit undoes it (FREESV: releases ptr's ref) */
void Tarn_save_pushptr(void *ptr, int type);
SV *Tarn_save_scalar(GV *gv);
SV *Tarn_save_svref(SV **sptr);
void Tarn_save_generic_svref(SV **sptr);
void Tarn_save_generic_pvref(char **str);
void Tarn_save_shared_pvref(char **str);
void Tarn_save_set_svflags(SV *sv, U32 mask, U32 val);
AV *Tarn_save_ary(GV *gv);
HV *Tarn_save_hash(GV *gv); /* localises the glob's hash; the new empty hash is returned borrowed */
void Tarn_save_bool(bool *boolp);
void Tarn_save_int(int *intp); /* restores *intp at scope exit; no refs */
void Tarn_save_I8(I8 *bytep);
void Tarn_save_I16(I16 *intp);
void Tarn_save_I32(I32 *intp); /* restores *intp at scope exit, also when a die unwinds it; no refs */
void Tarn_save_pptr(char **pptr);
void Tarn_save_vptr(void *ptr); /* restores the pointer at ptr at scope exit; no refs */
void Tarn_save_sptr(SV **sptr); /* restores *sptr at scope exit; no refs change */
void Tarn_save_hptr(HV **hptr); /* restores *hptr at scope exit; no refs change */
void Tarn_save_aptr(AV **aptr); /* restores *aptr at scope exit; no refs change */
void Tarn_save_delete(HV *hv, char *key, I32 klen);
void Tarn_save_hdelete(HV *hv, SV *keysv);
void Tarn_save_adelete(AV *av, I32 key);
void Tarn_save_destructor(DESTRUCTORFUNC_NOCONTEXT_t f, void *p);
void Tarn_save_destructor_x(DESTRUCTORFUNC_t f, void *p); /* calls f(p) when the scope is left, also by a jump */
TARN_API_END

#endif
