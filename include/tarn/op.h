// op.h: the op record and the statement op, as far as the value and message layers read them.
#ifndef TARN_OP_H
#define TARN_OP_H

#include "sv.h"
#include "tarn/opcode.h"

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
typedef OP *(*Tarn_check_t)(OP *);

struct unop { BASEOP; OP *op_first; };
struct binop { BASEOP; OP *op_first; OP *op_last; };
struct logop { BASEOP; OP *op_first; OP *op_other; };
struct listop { BASEOP; OP *op_first; OP *op_last; };
struct pmop {
    BASEOP;
    OP *op_first;
    OP *op_last;
    REGEXP *op_pmregexp;
    U32 op_pmflags;
    union { OP *op_pmreplroot; GV *op_pmtargetgv; } op_pmreplrootu;
    union { OP *op_pmreplstart; HV *op_pmstash; } op_pmstashstartu;
    /* The pattern a run-time compile replaced, while it still holds this op's last successful match (the
       match variables read it until the op matches with its new pattern); else null. */
    REGEXP *op_pmkeptrx;
};
/* The compiled pattern of a pattern op's last successful match. */
#define PM_MATCH_RX(pm) ((pm)->op_pmkeptrx ? (pm)->op_pmkeptrx : (pm)->op_pmregexp)
struct svop { BASEOP; SV *op_sv; };
/* A named method call's record (OP_METHOD_NAMED ops only): the name, and the class last called on with
   the code found in it, current while the one generation of all classes' methods stands as it was.
   A call on a constant class name also keeps the name's string and the class it named, current while
   nothing has left the class name cache. */
struct methop {
    BASEOP;
    SV *op_sv;
    HV *op_class;
    CV *op_code;
    U32 op_gen;
    SV *op_inv_name;
    HV *op_inv_stash;
    U32 op_inv_gen;
};
struct padop { BASEOP; PADOFFSET op_padix; };
struct pvop { BASEOP; char *op_pv; };
struct loop { BASEOP; OP *op_first; OP *op_last; OP *op_redoop; OP *op_nextop; OP *op_lastop; };
typedef struct unop UNOP;
typedef struct binop BINOP;
typedef struct logop LOGOP;
typedef struct listop LISTOP;
typedef struct pmop PMOP;
typedef struct svop SVOP;
typedef struct methop METHOP;
typedef struct padop PADOP;
typedef struct pvop PVOP;
typedef struct loop LOOP;

#define cUNOPx(o) ((UNOP *)(o))
#define cBINOPx(o) ((BINOP *)(o))
#define cLOGOPx(o) ((LOGOP *)(o))
#define cLISTOPx(o) ((LISTOP *)(o))
#define cPMOPx(o) ((PMOP *)(o))
#define cSVOPx(o) ((SVOP *)(o))
#define cPVOPx(o) ((PVOP *)(o))
#define cLOOPx(o) ((LOOP *)(o))
#define cCOPx(o) ((COP *)(o))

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

/* The argument word of an op type. */
#define OA_MARK 0x1
#define OA_FOLDCONST 0x2
#define OA_RETSCALAR 0x4
#define OA_TARGET 0x8
#define OA_RETINTEGER 0x10
#define OA_OTHERINT 0x20
#define OA_DANGEROUS 0x40
#define OA_DEFGV 0x80
#define OA_TARGLEX 0x100
#define OCSHIFT 9
#define OA_CLASS_MASK 0x1e00
#define OA_CLASS_OP (0 << OCSHIFT)
#define OA_CLASS_UNOP (1 << OCSHIFT)
#define OA_CLASS_BINOP (2 << OCSHIFT)
#define OA_CLASS_LOGOP (3 << OCSHIFT)
#define OA_CLASS_LISTOP (4 << OCSHIFT)
#define OA_CLASS_PMOP (5 << OCSHIFT)
#define OA_CLASS_SVOP (6 << OCSHIFT)
#define OA_CLASS_PADOP (7 << OCSHIFT)
#define OA_CLASS_PVOP_OR_SVOP (8 << OCSHIFT)
#define OA_CLASS_LOOP (9 << OCSHIFT)
#define OA_CLASS_COP (10 << OCSHIFT)
#define OA_CLASS_OP_OR_UNOP (11 << OCSHIFT)
#define OA_CLASS_FILETEST (12 << OCSHIFT)
#define OA_CLASS_LOOPEXIT (13 << OCSHIFT)
#define OASHIFT 13
#define OA_SCALAR 1
#define OA_LIST 2
#define OA_AVREF 3
#define OA_HVREF 4
#define OA_CVREF 5
#define OA_FILEREF 6
#define OA_SCALARREF 7
#define OA_OPTIONAL 8

/* Pattern op flags. */
#define PMf_MULTILINE 0x1
#define PMf_SINGLELINE 0x2
#define PMf_FOLD 0x4
#define PMf_EXTENDED 0x8
#define PMf_KEEPCOPY 0x10
#define PMf_LOCALE 0x20
#define PMf_RETAINT 0x40
#define PMf_ONCE 0x80
#define PMf_UNUSED 0x100
#define PMf_MAYBE_CONST 0x200
#define PMf_USED 0x400
#define PMf_CONST 0x800
#define PMf_KEEP 0x1000
#define PMf_GLOBAL 0x2000
#define PMf_CONTINUE 0x4000
#define PMf_EVAL 0x8000
#define PMf_NONDESTRUCT 0x10000 /* s///r: the target stays, the result is the new string */

/* Private flags shared by several op types. */
#define OPpTARGET_MY 0x10
#define OPpLVAL_INTRO 0x80
#define OPpPAD_STATE 0x10
#define OPpDEREF 0x60
#define OPpDEREF_AV 0x20
#define OPpDEREF_HV 0x40
#define OPpDEREF_SV 0x60
#define OPpMAYBE_LVSUB 0x08
#define OPpOUR_INTRO 0x10
#define OPpLVAL_DEFER 0x10
#define OPpDONT_INIT_GV 0x04
#define OPpEARLY_CV 0x20
#define OPpMAY_RETURN_CONSTANT 0x01
#define OPpENTERSUB_AMPER 0x08
#define OPpENTERSUB_DB 0x10
#define OPpENTERSUB_HASTARG 0x20
#define OPpENTERSUB_NOMOD 0x40
#define OPpENTERSUB_NOPAREN 0x80
#define OPpENTERSUB_INARGS 0x04
#define OPpCONST_NOVER 0x02
#define OPpCONST_SHORTCIRCUIT 0x04
#define OPpCONST_STRICT 0x08
#define OPpCONST_ENTERED 0x10
#define OPpCONST_ARYBASE 0x20
#define OPpCONST_BARE 0x40
#define OPpCONST_WARNING 0x80
/* A transliteration op holds its byte table (op_pv) until its lists are compiled into a Unicode mapping
   (op_sv); the lexer sets the UTF flags before that, so they cannot tell which of the two it holds. */
#define OpTRANS_MAPPED(o) ((o)->op_spare & 1)
#define OpTRANS_MAPPED_on(o) ((o)->op_spare |= 1)
#define OPpTRANS_FROM_UTF 0x01
#define OPpTRANS_TO_UTF 0x02
#define OPpTRANS_IDENTICAL 0x04
#define OPpTRANS_SQUASH 0x08
#define OPpTRANS_COMPLEMENT 0x20
#define OPpTRANS_GROWS 0x40
#define OPpTRANS_DELETE 0x80
#define OPpASSIGN_BACKWARDS 0x40
#define OPpASSIGN_CV_TO_GV 0x80
#define OPpASSIGN_COMMON 0x40
#define OPpREPEAT_DOLIST 0x40
#define OPpRUNTIME 0x40
#define OPpSLICE 0x40
#define OPpEXISTS_SUB 0x40
#define OPpLIST_GUESSED 0x40
#define OPpFLIP_LINENUM 0x40
#define OPpSORT_NUMERIC 0x01
#define OPpSORT_INTEGER 0x02
#define OPpSORT_REVERSE 0x04
#define OPpSORT_INPLACE 0x08
#define OPpSORT_DESCEND 0x10
#define OPpSORT_QSORT 0x20
#define OPpSORT_STABLE 0x40
#define OPpREVERSE_INPLACE 0x08
#define OPpSPLIT_LEX 0x01       /* split stores into the lexical array in its pattern op's target slot */
#define OPpSPLIT_LEX_INTRO 0x02 /* ... which `my` introduces there */
#define OPpITER_REVERSED 0x04
#define OPpITER_DEF 0x08
#define OPpGREP_LEX 0x02
#define OPpEVAL_HAS_HH 0x02
#define OPpOPEN_IN_RAW 0x10
#define OPpOPEN_IN_CRLF 0x20
#define OPpOPEN_OUT_RAW 0x40
#define OPpOPEN_OUT_CRLF 0x80
#define OPpREFCOUNTED 0x40
#define OPpFT_ACCESS 0x02
#define OPpFT_STACKED 0x04

/* Compile-time hints of a statement. */
#define HINT_INTEGER 0x00000001
#define HINT_STRICT_REFS 0x00000002
#define HINT_LOCALE 0x00000004
#define HINT_BYTES 0x00000008
#define HINT_ARYBASE 0x00000010
#define HINT_BLOCK_SCOPE 0x00000100
#define HINT_LATIN1_SEMANTICS 0x00000800 /* byte strings take the Unicode case rules of their Latin-1 characters */
#define HINT_OVERLOAD_INTEGER 0x00001000 /* constant handlers of %^H: integer, float, binary, string, pattern */
#define HINT_OVERLOAD_FLOAT 0x00002000
#define HINT_OVERLOAD_BINARY 0x00004000
#define HINT_OVERLOAD_STRING 0x00008000
#define HINT_OVERLOAD_PATTERN 0x00010000
#define HINT_STRICT_SUBS 0x00000200
#define HINT_STRICT_VARS 0x00000400
#define HINT_LOCALIZE_HH 0x00020000
#define HINT_LEXICAL_IO_IN 0x00040000
#define HINT_LEXICAL_IO_OUT 0x00080000
#define HINT_RE_TAINT 0x00100000 /* patterns taint their results */
#define HINT_RE_EVAL 0x00200000  /* code blocks allowed in interpolated patterns */
#define HINT_FILETEST_ACCESS 0x00400000
#define HINT_UTF8 0x00800000
#define HINT_NO_AMAGIC 0x01000000 /* no overloading: the hints chain's "overloading" says for which operators */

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

/* The hooks called with the first op of a finished program, and with each op freed. */
typedef void (*Tarn_peep_t)(OP *o);
typedef void (*Tarn_opfreehook_t)(OP *o);
/* The keyword plug-in hook: 0 declines, 1 a whole statement was parsed, 2 an expression. */
typedef int (*Tarn_keyword_plugin_t)(char *keyword, STRLEN keyword_len, OP **op_ptr);

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* op.cpp: op names of custom ops; nulling an op */
const char *Tarn_custom_op_name(const OP *o);
const char *Tarn_custom_op_desc(const OP *o);
void Tarn_op_null(OP *o); /* nulls o in place; nothing freed */

/* ck_list.cpp, ck_subr.cpp: the check routines of glob and of a sub call */
OP *Tarn_ck_glob(OP *o); /* may replace o (freeing it) and loads Wildpath; croaks as a compile error */
OP *Tarn_ck_subr(OP *o); /* checks a sub call against its prototype; may replace o; croaks as a compile error */

/* peep.cpp: the peephole optimizer */
void Tarn_peep(OP *o); /* optimises the ops from o in execution order; marks them done */

/* The run-time functions of the ops that extensions call or replace. */
/* pp_str.cpp */
OP *Tarn_pp_lc(void); /* run-time function of lc: the result in the op's target (set magic); returns the next op */
OP *Tarn_pp_uc(void); /* run-time function of uc: the result in the op's target (set magic); returns the next op */
/* pp_sub.cpp */
OP *Tarn_pp_entersub(void); /* run-time function of a sub call; returns the sub's first op; croaks */
OP *Tarn_pp_leavesub(void); /* run-time function of a sub's return; null at once for a CXp_MULTICALL record */
OP *Tarn_pp_goto(void); /* run-time function of goto; returns the target's op; croaks */
/* pp_stat.cpp */
OP *Tarn_pp_stat(void); /* run-time function of stat and lstat: the fields as mortals; returns the next op */

/* opcode.cpp: the op tables */
extern const char *const TL_op_name[];
extern const char *const TL_op_desc[];
extern Tarn_ppaddr_t TL_ppaddr[];
extern const U32 TL_opargs[];
// The name of the fast form that runs o (a run-time function the peephole optimizer chose in place of that of
// o's type, which o keeps), as the dumps and traces show it; null when o runs its type's own function or one of
// its own (a custom op). Takes no reference, runs no magic, never croaks.
const char *Tarn_op_fast_name(const OP *o);
TARN_API_END

#endif
