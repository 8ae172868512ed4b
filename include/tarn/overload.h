// overload.h: operator overloading: the dispatch flags and the slot numbers that the core calls by number.
#ifndef TARN_OVERLOAD_H
#define TARN_OVERLOAD_H

#include "sv.h"
#define OVLcall_NORIGHT 1
#define OVLcall_NOLEFT 2
#define OVLcall_ASSIGN 4
#define OVLcall_UNARY 8

/* Slots of a class's overload table. */
#define OVL_to_sv 1
#define OVL_to_gv 4
#define OVL_to_cv 5
#define OVL_DESTROY 68
#define OVL_SLOTS 69

/* The table's flags. */
#define OVLf_FILLED 1      /* at least one slot found (the destructor counts) */
#define OVLf_OVERLOADED 2  /* at least one operator method found */

/* Fallback policies, from the class's "()" scalar. */
#define OVLfall_NEVER 1 /* defined and false */
#define OVLfall_NO 2    /* undefined or absent */
#define OVLfall_YES 3   /* true */

/* A class's table of operator methods, kept as the payload of its stash's overload-table magic. A class
   without any method found stores only the first three fields. */
struct overload_table {
    U32 flags;
    U32 sub_generation;
    I64 amagic_generation;
    I64 fallback;
    CV *table[OVL_SLOTS]; /* counted; slot 0 stays null; a slot may hold a glob (a destructor through AUTOLOAD) */
};
typedef struct overload_table OVERLOAD_TABLE;

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* overload.cpp: operator overloading */
extern const char *const TL_AMG_names[69];
extern const U8 TL_AMG_namelens[69];
/* rebuilds the stash's overload table; may call methods that croak */
int Tarn_Gv_AMupdate(HV *stash, bool destructing);
CV *Tarn_gv_handler(HV *stash, I32 id);
/* result not owned (mortal or an operand), null without an overload; may croak */
SV *Tarn_amagic_call(SV *left, SV *right, int method, int flags);

/* mg_kinds.cpp: the magic methods of the remaining kinds */
int Tarn_magic_freeovrld(SV *sv, MAGIC *mg);
TARN_API_END

#endif
