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

/* The number of bytes the encoder writes for a code point. */
#define UNISKIP(uv)                                                                                 \
    ((UV)(uv) < 0x80 ? 1 : (UV)(uv) < 0x800 ? 2 : (UV)(uv) < 0x10000 ? 3 : (UV)(uv) < 0x200000 ? 4 \
     : (UV)(uv) < 0x4000000 ? 5 : (UV)(uv) < 0x80000000 ? 6 : (UV)(uv) < ((UV)1 << 36) ? 7 : 13)

/* The two bytes of a character 0x80..0xff, and the character back from them. */
#define UTF8_EIGHT_BIT_HI(c) ((U8)(0xc0 | ((U8)(c) >> 6)))
#define UTF8_EIGHT_BIT_LO(c) ((U8)(0x80 | ((U8)(c) & 0x3f)))
#define UTF8_ACCUMULATE_PAIR(hi, lo) ((U8)(((U8)(hi) << 6) | ((U8)(lo) & 0x3f)))

/* The running op's description for messages, or null outside the op loop. */
#define UTF8_RUNNING_OP_DESC()                                                                          \
    (TL_op ? (TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_desc(TL_op) : TL_op_desc[TL_op->op_type]) \
           : (const char *)nullptr)

/* The bytes pragma: string operators work on the bytes of UTF-8 strings. */
#define HINT_BYTES 0x00000008
#define IN_BYTES (CopHINTS(TL_curcop) & HINT_BYTES)

#endif
