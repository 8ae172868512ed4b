// op.h: the op record and the statement op, as far as the value and message layers read them.
#ifndef TARN_OP_H
#define TARN_OP_H

#include "sv.h"

typedef size_t PADOFFSET;
typedef U32 line_t;
typedef OP *(*Tarn_ppaddr_t)(void);

#define BASEOP                  \
    OP *op_next;                \
    OP *op_sibling;             \
    Tarn_ppaddr_t op_ppaddr;    \
    PADOFFSET op_targ;          \
    unsigned op_type : 9;       \
    unsigned op_opt : 1;        \
    unsigned op_latefree : 1;   \
    unsigned op_latefreed : 1;  \
    unsigned op_attached : 1;   \
    unsigned op_spare : 3;      \
    U8 op_flags;                \
    U8 op_private

struct op { BASEOP; };

struct refcounted_he;

/* The statement op: where the running code is and what pragmas hold there. */
struct cop {
    BASEOP;
    line_t cop_line;
    HV *cop_stash;
    GV *cop_filegv;
    U32 cop_hints;
    U32 cop_seq;
    STRLEN *cop_warnings;
    struct refcounted_he *cop_hints_hash;
};

#define CopLINE(c) ((c)->cop_line)
#define CopLINE_set(c, l) ((c)->cop_line = (l))
#define CopFILEGV(c) ((c)->cop_filegv)
#define CopSTASH(c) ((c)->cop_stash)
#define CopHINTS(c) ((c)->cop_hints)

#define OPf_WANT 3
#define OPf_WANT_VOID 1
#define OPf_WANT_SCALAR 2
#define OPf_WANT_LIST 3
#define OPf_KIDS 4
#define OPf_PARENS 8
#define OPf_REF 16
#define OPf_MOD 32
#define OPf_STACKED 64
#define OPf_SPECIAL 128

#endif
