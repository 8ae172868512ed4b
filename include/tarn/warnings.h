// warnings.h: the warning categories, the statement's warnings bitfield and the category word.
#ifndef TARN_WARNINGS_H
#define TARN_WARNINGS_H

#include "sv.h"
/* Category numbers. Category n owns bit 2n (enabled) and bit 2n + 1 (fatal) of a statement's bitfield.
   `all` is never raised by itself: its fatal bit makes every category fatal. 21, 25 and 40 are raised by
   no code of the interpreter; they keep their two bits so that the numbering and the size stay fixed. */
#define WARN_ALL 0
#define WARN_CLOSURE 1
#define WARN_DEPRECATED 2
#define WARN_EXITING 3
#define WARN_GLOB 4
#define WARN_IO 5
#define WARN_CLOSED 6
#define WARN_EXEC 7
#define WARN_LAYER 8
#define WARN_NEWLINE 9
#define WARN_PIPE 10
#define WARN_UNOPENED 11
#define WARN_MISC 12
#define WARN_NUMERIC 13
#define WARN_ONCE 14
#define WARN_OVERFLOW 15
#define WARN_PACK 16
#define WARN_PORTABLE 17
#define WARN_RECURSION 18
#define WARN_REDEFINE 19
#define WARN_REGEXP 20
#define WARN_SEVERE 21
#define WARN_DEBUGGING 22
#define WARN_INPLACE 23
#define WARN_INTERNAL 24
#define WARN_MEMORY 25
#define WARN_SIGNAL 26
#define WARN_SUBSTR 27
#define WARN_SYNTAX 28
#define WARN_AMBIGUOUS 29
#define WARN_BAREWORD 30
#define WARN_DIGIT 31
#define WARN_PARENTHESES 32
#define WARN_PRECEDENCE 33
#define WARN_PRINTF 34
#define WARN_PROTOTYPE 35
#define WARN_QW 36
#define WARN_RESERVED 37
#define WARN_SEMICOLON 38
#define WARN_TAINT 39
#define WARN_THREADS 40
#define WARN_UNINITIALIZED 41
#define WARN_UNPACK 42
#define WARN_UNTIE 43
#define WARN_UTF8 44
#define WARN_VOID 45
#define WARN_PRECISION 46
#define WARN_ILLEGAL_PROTOTYPE 47

#define WARN_CATEGORIES 48
/* Bytes of a full bitfield: two bits per category. */
#define WARNsize 12
/* Every category on, none fatal; and every category off. */
#define WARN_ALLstring "UUUUUUUUUUUU"
#define WARN_NONEstring "\0\0\0\0\0\0\0\0\0\0\0\0"

/* A statement's bitfield (`cop_warnings`): one of three markers, or a heap block made by
   Tarn_new_warnings_bitfield holding a length word followed by that many bytes. */
typedef STRLEN WARNBITS;
#define pWARN_STD ((WARNBITS *)0)   /* no lexical warnings in scope: -w decides */
#define pWARN_ALL ((WARNBITS *)8)   /* every category on */
#define pWARN_NONE ((WARNBITS *)16) /* no category on */
#define specialWARN(x) ((x) == pWARN_STD || (x) == pWARN_ALL || (x) == pWARN_NONE)

/* The bytes of a block and their count. */
#define WARNBITS_LEN(w) (*(w))
#define WARNBITS_BYTES(w) ((const U8 *)((w) + 1))

/* Category c's enabled and fatal bits in a byte string of len bytes (off beyond its end). */
#define WARN_BIT_SET(bytes, len, bit) ((STRLEN)(bit) / 8 < (len) && ((bytes)[(bit) / 8] & (1u << ((bit) % 8))))
#define isWARN_on(bytes, len, c) WARN_BIT_SET(bytes, len, 2 * (unsigned)(c))
#define isWARNf_on(bytes, len, c) WARN_BIT_SET(bytes, len, 2 * (unsigned)(c) + 1)

/* The category word handed to the warning functions: up to four category numbers, one per byte from
   the least significant, the unused high bytes 0. */
#define packWARN(a) ((U32)(a))
#define packWARN2(a, b) ((U32)(a) | ((U32)(b) << 8))
#define packWARN3(a, b, c) ((U32)(a) | ((U32)(b) << 8) | ((U32)(c) << 16))
#define packWARN4(a, b, c, d) ((U32)(a) | ((U32)(b) << 8) | ((U32)(c) << 16) | ((U32)(d) << 24))
#define unpackWARN1(w) ((w) & 0xff)
#define unpackWARN2(w) (((w) >> 8) & 0xff)
#define unpackWARN3(w) (((w) >> 16) & 0xff)
#define unpackWARN4(w) (((w) >> 24) & 0xff)

/* Tests at the current statement. */
#define ckWARN(w) Tarn_ckwarn(packWARN(w))
#define ckWARN2(a, b) Tarn_ckwarn(packWARN2(a, b))
#define ckWARN3(a, b, c) Tarn_ckwarn(packWARN3(a, b, c))
#define ckWARN4(a, b, c, d) Tarn_ckwarn(packWARN4(a, b, c, d))
#define ckWARN_d(w) Tarn_ckwarn_d(packWARN(w))
#define ckWARN2_d(a, b) Tarn_ckwarn_d(packWARN2(a, b))
#define ckWARN3_d(a, b, c) Tarn_ckwarn_d(packWARN3(a, b, c))
#define ckWARN4_d(a, b, c, d) Tarn_ckwarn_d(packWARN4(a, b, c, d))

#endif
