// warnings.h: the warning categories and the packing of up to four of them into one category word.
#ifndef TARN_WARNINGS_H
#define TARN_WARNINGS_H

/* 21, 25 and 40 are never raised by the interpreter; they keep their place in the bitfield. */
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
#define WARN_CAT21 21
#define WARN_DEBUGGING 22
#define WARN_INPLACE 23
#define WARN_INTERNAL 24
#define WARN_CAT25 25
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
#define WARN_CAT40 40
#define WARN_UNINITIALIZED 41
#define WARN_UNPACK 42
#define WARN_UNTIE 43
#define WARN_UTF8 44
#define WARN_VOID 45
#define WARN_PRECISION 46
#define WARN_ILLEGAL_PROTOTYPE 47

#define packWARN(a) ((U32)(a))
#define packWARN2(a, b) ((U32)(a) | ((U32)(b) << 8))
#define packWARN3(a, b, c) ((U32)(a) | ((U32)(b) << 8) | ((U32)(c) << 16))
#define packWARN4(a, b, c, d) ((U32)(a) | ((U32)(b) << 8) | ((U32)(c) << 16) | ((U32)(d) << 24))

#endif
