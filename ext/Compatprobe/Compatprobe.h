// Compatprobe.h: what the three units of the Compatprobe module share: the functions each unit gives the
// others, the reach into the parser state with and without a fallback, and the argument and result
// conventions of the test subs.
#ifndef COMPATPROBE_H
#define COMPATPROBE_H

#include "tarn/ext.h"

/* ---- Functions of the units, called from the test subs of RealCompatprobe. ---- */
void call_newCONSTSUB_1(void);
void call_newCONSTSUB_2(void);
void call_newCONSTSUB_3(void);
U32 get_TL_signals_1(void);
U32 get_TL_signals_2(void);
U32 get_TL_signals_3(void);
int no_dummy_parser_vars(int check);
int dummy_parser_warning(void);
void throws_exception(int throw_e);
int exception(int throw_e);

/* ---- The parser state. Every unit that reaches parser fields without an active parser holds a zero-filled
   state of its own, as big as the core's; the boot checks that it is. ---- */
#define COMPATPROBE_PARSER_BYTES 4096
struct compatprobe_parser {
    alignas(16) unsigned char bytes[COMPATPROBE_PARSER_BYTES];
};

/* The address of a field of the current parser state, or of the unit's dummy state when none is active. */
static inline void *compatprobe_field(compatprobe_parser *dummy, U32 field)
{
    return Tarn_parser_field(TL_parser ? TL_parser : (struct parser_state *)dummy->bytes, field);
}

/* ---- Argument conversions: the value's own slot when it is valid, else the core's conversion. ---- */
static inline IV cp_iv(SV *sv) { return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC); }
static inline UV cp_uv(SV *sv) { return SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, SVarg_GET_MAGIC); }
static inline NV cp_nv(SV *sv) { return SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv); }
static inline const char *cp_pv(SV *sv) { return SvPV_nolen(sv); }

#endif
