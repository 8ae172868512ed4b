// Innards.h: what the Innards module's files share: the module state, the object makers and the decoding of
// an object argument, and each file's part of the registration table.
#ifndef INNARDS_H
#define INNARDS_H

#include "tarn/ext.h"

#include <stdint.h>

/* An address as the integer an object holds, and back. */
#define ADDRESS_OF(p) ((IV)(uintptr_t)(p))
#define POINTER_AT(T, iv) ((T)(uintptr_t)(iv))

/* The module state: one per process, zero at load; the boot fills the special list. */
struct innards_cxt {
    I32 walkoptree_debug; /* goes from 0 to 1, never back */
    SV *specialsv_list[7];
    /* Every op an object was made for, mapped to itself while the op lives (the op-free hook maps it to
       null): an op object whose address is not here was never made by this module, or outlived its op. */
    struct ptr_tbl *ops_handed_out;
    Tarn_opfreehook_t next_opfreehook;
};
extern struct innards_cxt innards_my_cxt;

/* The op classes, in the order of the class names. */
enum innards_opclass {
    OPc_NULL, OPc_BASEOP, OPc_UNOP, OPc_BINOP, OPc_LOGOP, OPc_LISTOP, OPc_PMOP,
    OPc_SVOP, OPc_PADOP, OPc_PVOP, OPc_LOOP, OPc_COP
};
extern const char *const innards_opclassnames[];
extern const size_t innards_opsizes[];

int cc_opclass(const OP *o);
const char *cc_opclassname(const OP *o);
SV *make_sv_object(SV *arg, SV *sv);
SV *make_temp_object(SV *arg, SV *temp);
SV *make_warnings_object(SV *arg, STRLEN *warnings);
SV *make_cop_io_object(SV *arg, const COP *cop);
/* A magic record's object, marked with the value whose chain holds the record. */
SV *make_mg_object(SV *arg, MAGIC *mg, SV *owner);
/* A statement's hints object, marked with the statement. */
SV *make_rhe_object(SV *arg, const COP *cop);
/* The holder an object made by make_mg_object or make_rhe_object carries; null for any other object. */
const void *innards_owner(SV *arg);
/* Whether sv is the head of a live value (an arena slot not freed, or an immortal); never croaks. */
bool innards_live_sv(const SV *sv);
SV *make_op_object(SV *arg, const OP *o);
SV *cstring(SV *sv, bool tarnstyle);
SV *cchar(SV *sv);
void walkoptree(SV *opsv, const char *method);
SV **oplist(OP *o, SV **sp);

/* The address an object argument holds: croaks "<param> is not a reference" for anything else. */
IV innards_address(SV *arg, const char *param);
/* The value an object argument stands for: the address checked to be a live value (see Innards.cpp);
   croaks naming the parameter otherwise. */
SV *innards_sv_arg(SV *arg, const char *param);
/* The op an op object stands for, checked the same way; null only when allow_null and the object holds 0. */
OP *innards_op_arg(SV *arg, bool allow_null);
/* The pattern text of a compiled pattern, without its wrapping: a new value, one reference, no UTF-8 flag. */
SV *innards_precomp(REGEXP *rx);

/* Each file's registrations, in the boot's order. */
struct innards_subs {
    const struct tarn_xs_entry *table;
    size_t count;
};
extern const struct innards_subs innards_op_subs;
extern const struct innards_subs innards_sv_subs;
extern const struct innards_subs innards_gv_subs;

#define INNARDS_SUBS(name, table) const struct innards_subs name = {table, sizeof(table) / sizeof((table)[0])}

#endif
