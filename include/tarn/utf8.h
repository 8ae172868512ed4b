// utf8.h: the interpreter's extended UTF-8 form: byte classes, sequence lengths and the codec's flag words.
#ifndef TARN_UTF8_H
#define TARN_UTF8_H

#include "tarnconf.h"
#include "sv.h"

/* The longest sequence: the 0xff form that carries a full 64-bit code point. Functions that do not know
   where their string ends pass this as the available length. */
#define UTF8_MAXBYTES 13

/* Encoder flags: each one silences one warning; the bytes written are the same either way. */
#define UTF8enc_OK_SURROGATE 0x1
#define UTF8enc_OK_FDD0 0x2
#define UTF8enc_OK_FFFF 0x4
#define UTF8enc_OK_SUPER 0x8

/* Decoder flags: each one lets one malformation through. */
#define UTF8dec_OK_EMPTY 0x1
#define UTF8dec_OK_CONTINUATION 0x2
#define UTF8dec_OK_NONCONT 0x4
#define UTF8dec_OK_FE_FF 0x8
#define UTF8dec_OK_SHORT 0x10
#define UTF8dec_OK_SURROGATE 0x20
#define UTF8dec_OK_FFFF 0x40
#define UTF8dec_OK_OVERLONG 0x80
#define UTF8dec_OK_ANY 0xff
#define UTF8dec_QUIET 0x200     /* no warning; a refused malformation gives length -1 */

/* Display flags of the printable form. */
#define UNIdisp_ISPRINT 0x1
#define UNIdisp_BACKSLASH 0x2

/* Byte classes. A start byte, for the validity tests, is 0xc0..0xfd: the 0xfe and 0xff forms are never
   well formed. A downgradeable start byte begins the two-byte form of a character below 0x100. */
#define UTF8_IS_INVARIANT(c) ((U8)(c) < 0x80)
#define UTF8_IS_CONTINUATION(c) ((U8)(c) >= 0x80 && (U8)(c) <= 0xbf)
#define UTF8_IS_START(c) ((U8)(c) >= 0xc0 && (U8)(c) <= 0xfd)
#define UTF8_IS_DOWNGRADEABLE_START(c) (((U8)(c) & 0xfc) == 0xc0)

/* The length announced by a first byte; a stray continuation byte counts 1 so that stepping never stalls. */
#define UTF8SKIP(s) TL_utf8skip[*(const U8 *)(s)]

/* The longest result of a case mapping: three characters of the longest form. Every buffer that receives a
   mapping (Tarn_to_utf8_upper and its siblings, and the Tarn_to_uni_ forms, which map in place) holds
   UTF8_MAXBYTES_CASE + 1 bytes: the mapping is followed by a NUL. */
#define UTF8_MAXBYTES_CASE (UTF8_MAXBYTES * 3)

/* The number of bytes the encoder writes for a code point. */
#define UNISKIP(uv)                                                                                 \
    ((UV)(uv) < 0x80 ? 1 : (UV)(uv) < 0x800 ? 2 : (UV)(uv) < 0x10000 ? 3 : (UV)(uv) < 0x200000 ? 4 \
     : (UV)(uv) < 0x4000000 ? 5 : (UV)(uv) < 0x80000000 ? 6 : (UV)(uv) < ((UV)1 << 36) ? 7 : 13)

/* The two bytes of a character 0x80..0xff, and the character back from them. */
/* the direct fold table's size and entry marks */
#define FOLD_TABLE_SIZE 0x250
#define FOLD_TABLE_MULTI 0x80000000u
#define FOLD_TABLE_UNKNOWN 0xFFFFFFFFu

#define UTF8_EIGHT_BIT_HI(c) ((U8)(0xc0 | ((U8)(c) >> 6)))
#define UTF8_EIGHT_BIT_LO(c) ((U8)(0x80 | ((U8)(c) & 0x3f)))
#define UTF8_ACCUMULATE_PAIR(hi, lo) ((U8)(((U8)(hi) << 6) | ((U8)(lo) & 0x3f)))

/* The running op's description for messages, or null outside the op loop. */
#define UTF8_RUNNING_OP_DESC()                                                                          \
    (TL_op ? (TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_desc(TL_op) : TL_op_desc[TL_op->op_type]) \
           : (const char *)nullptr)

/* The bytes pragma: string operators work on the bytes of UTF-8 strings. */
#define IN_BYTES (CopHINTS(TL_curcop) & HINT_BYTES)

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* utf8.cpp: the UTF-8 codec */
extern const U8 TL_utf8skip[256];
extern const U8 TL_latin1_lc[256];
extern const U8 TL_mod_latin1_uc[256];
/* writes uv's UTF-8 at d; returns the end; may warn on a surrogate */
U8 *Tarn_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags);
U8 *Tarn_uvchr_to_utf8(U8 *d, UV uv);
U8 *Tarn_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags);
/* the code point and its length; warns (or 0 and -1 length) on malformation */
UV Tarn_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
UV Tarn_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
UV Tarn_utf8_to_uvchr(const U8 *s, STRLEN *retlen); /* the code point and its length; warns on malformation */
UV Tarn_utf8_to_uvuni(const U8 *s, STRLEN *retlen);
STRLEN Tarn_is_utf8_char(const U8 *s);
/* true for well-formed UTF-8 of len bytes (0: strlen); never croaks */
bool Tarn_is_utf8_string(const U8 *s, STRLEN len);
bool Tarn_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el);
bool Tarn_is_ascii_string(const U8 *s, STRLEN len);
STRLEN Tarn_utf8_length(const U8 *s, const U8 *e); /* characters between s and e; warns on a malformed end */
IV Tarn_utf8_distance(const U8 *a, const U8 *b);
U8 *Tarn_utf8_hop(const U8 *s, I32 off); /* s moved by off characters (back when negative); never croaks */
U8 *Tarn_utf8_to_bytes(U8 *s, STRLEN *len); /* downgrades in place; null (len -1) when a character is above 0xff */
/* caller owns the new buffer when downgraded (*is_utf8 cleared), else s */
U8 *Tarn_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8);
U8 *Tarn_bytes_to_utf8(const U8 *s, STRLEN *len); /* caller owns the new UTF-8 buffer (free with Tarn_safesysfree) */
U8 *Tarn_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
U8 *Tarn_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
char *Tarn_pv_uni_display(SV *dsv, const U8 *spv, STRLEN len, STRLEN pvlim, UV flags);

/* sv_utf8.cpp: UTF-8 on values */
/* writes a display form into dsv; returns its string, borrowed */
char *Tarn_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags);

/* utf8_swash.cpp: character classes, case mapping and caseless comparison from the property tables */
SV *Tarn_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none);
UV Tarn_swash_fetch(SV *swash, const U8 *ptr, bool do_utf8);
bool Tarn_is_utf8_alnum(const U8 *p);
bool Tarn_is_utf8_alpha(const U8 *p);
bool Tarn_is_utf8_ascii(const U8 *p);
bool Tarn_is_utf8_space(const U8 *p); /* true for a UTF-8 white-space character; never croaks */
bool Tarn_is_utf8_tarn_space(const U8 *p);
bool Tarn_is_utf8_tarn_word(const U8 *p);
bool Tarn_is_utf8_digit(const U8 *p);
bool Tarn_is_utf8_posix_digit(const U8 *p);
bool Tarn_is_utf8_upper(const U8 *p);
bool Tarn_is_utf8_lower(const U8 *p);
bool Tarn_is_utf8_cntrl(const U8 *p);
bool Tarn_is_utf8_graph(const U8 *p);
bool Tarn_is_utf8_print(const U8 *p);
bool Tarn_is_utf8_punct(const U8 *p);
bool Tarn_is_utf8_xdigit(const U8 *p);
bool Tarn_is_utf8_mark(const U8 *p);
bool Tarn_is_utf8_X_begin(const U8 *p);
bool Tarn_is_utf8_X_extend(const U8 *p);
bool Tarn_is_utf8_X_prepend(const U8 *p);
bool Tarn_is_utf8_X_non_hangul(const U8 *p);
bool Tarn_is_utf8_X_L(const U8 *p);
bool Tarn_is_utf8_X_LV(const U8 *p);
bool Tarn_is_utf8_X_LVT(const U8 *p);
bool Tarn_is_utf8_X_T(const U8 *p);
bool Tarn_is_utf8_X_V(const U8 *p);
bool Tarn_is_utf8_X_LV_LVT_V(const U8 *p);
bool Tarn_is_uni_alnum(UV c);
bool Tarn_is_uni_alnum_lc(UV c);
bool Tarn_is_uni_idfirst(UV c);
bool Tarn_is_uni_idfirst_lc(UV c);
bool Tarn_is_uni_alpha(UV c);
bool Tarn_is_uni_alpha_lc(UV c);
bool Tarn_is_uni_ascii(UV c);
bool Tarn_is_uni_ascii_lc(UV c);
bool Tarn_is_uni_space(UV c);
bool Tarn_is_uni_space_lc(UV c);
bool Tarn_is_uni_digit(UV c);
bool Tarn_is_uni_digit_lc(UV c);
bool Tarn_is_uni_upper(UV c);
bool Tarn_is_uni_upper_lc(UV c);
bool Tarn_is_uni_lower(UV c);
bool Tarn_is_uni_lower_lc(UV c);
bool Tarn_is_uni_cntrl(UV c);
bool Tarn_is_uni_cntrl_lc(UV c);
bool Tarn_is_uni_graph(UV c);
bool Tarn_is_uni_graph_lc(UV c);
bool Tarn_is_uni_print(UV c);
bool Tarn_is_uni_print_lc(UV c);
bool Tarn_is_uni_punct(UV c);
bool Tarn_is_uni_punct_lc(UV c);
bool Tarn_is_uni_xdigit(UV c);
bool Tarn_is_uni_xdigit_lc(UV c);
bool Tarn_is_utf8_idfirst(const U8 *p);
bool Tarn_is_utf8_idcont(const U8 *p);
UV Tarn_to_utf8_case(const U8 *p, U8 *ustrp, STRLEN *lenp, SV **swashp, const char *normal, const char *special);
UV Tarn_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Tarn_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Tarn_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Tarn_to_utf8_fold(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Tarn_to_uni_upper(UV c, U8 *p, STRLEN *lenp);
UV Tarn_to_uni_title(UV c, U8 *p, STRLEN *lenp);
UV Tarn_to_uni_lower(UV c, U8 *p, STRLEN *lenp);
UV Tarn_to_uni_fold(UV c, U8 *p, STRLEN *lenp);
U32 Tarn_to_uni_upper_lc(U32 c);
U32 Tarn_to_uni_title_lc(U32 c);
U32 Tarn_to_uni_lower_lc(U32 c);
I32 Tarn_ibcmp_utf8(const char *s1, char **pe1, UV l1, bool u1, const char *s2, char **pe2, UV l2, bool u2);
/* The direct fold table of the code points below FOLD_TABLE_SIZE, made from the case tables on first use:
   entry cp is the one code point cp folds to, FOLD_TABLE_MULTI | i for a fold of two or three characters
   (Tarn_fold_table_multi(entry): the count, then the code points), or FOLD_TABLE_UNKNOWN where the general
   fold must answer. *generationp (when given) names the case tables it was made from, never 0. */
const U32 *Tarn_fold_table(U32 *generationp);
const U32 *Tarn_fold_table_multi(U32 entry);
/* forgets the direct fold table (the interpreter's end) */
void Tarn_fold_table_forget(void);
TARN_API_END

#endif
