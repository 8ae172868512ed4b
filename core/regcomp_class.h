// regcomp_class.h: the ANYOF class node (bitmap, run-time class bits, flags) and the numbers of the named
// classes, shared by the class parser, the study's start-class sets and the matcher.
#ifndef TARN_REGCOMP_CLASS_H
#define TARN_REGCOMP_CLASS_H

#include "regengine.h"

/* Class flags, the node's flags byte. The low four are the run-time flags: when none is set, a byte's
   membership is its bitmap bit alone. */
#define CLSf_LOCALE 0x01   /* compiled under the locale pragma */
#define CLSf_FOLD 0x02     /* case-insensitive; folding still to be applied at run time */
#define CLSf_INVERT 0x04   /* written with a leading ^: the test's result is negated */
#define CLSf_NAMED 0x08    /* the class bits are tested at run time */
#define CLSf_EMPTY 0x10    /* start-class sets only: the set admits an empty match here */
#define CLSf_WIDE 0x20     /* the list text must be consulted */
#define CLSf_WIDE_ALL 0x40 /* every character above 255 is a member */
#define CLSf_BIG 0x80      /* the node has its class unit */
#define CLSf_RUNTIME 0x0F
/* Whether a class node's bitmap alone decides a byte of a byte string: no flags, or only the fold flag that a
   class folded at compile time keeps for character strings (a start-class set is not such a node). */
#define CLASS_NODE_BYTES_BY_BITMAP(n) ((ANYOF_FLAGS(n) & ~CLSf_FOLD) == 0)

/* Named classes: the even number is the class, the next odd one its complement; 0-29 are also class bits. */
#define CC_WORD 0
#define CC_NWORD 1
#define CC_SPACE 2
#define CC_NSPACE 3
#define CC_DIGIT 4
#define CC_NDIGIT 5
#define CC_ALNUM 6
#define CC_NALNUM 7
#define CC_ALPHA 8
#define CC_NALPHA 9
#define CC_ASCII 10
#define CC_NASCII 11
#define CC_CNTRL 12
#define CC_NCNTRL 13
#define CC_GRAPH 14
#define CC_NGRAPH 15
#define CC_LOWER 16
#define CC_NLOWER 17
#define CC_PRINT 18
#define CC_NPRINT 19
#define CC_PUNCT 20
#define CC_NPUNCT 21
#define CC_UPPER 22
#define CC_NUPPER 23
#define CC_XDIGIT 24
#define CC_NXDIGIT 25
#define CC_PSXSPACE 26
#define CC_NPSXSPACE 27
#define CC_BLANK 28
#define CC_NBLANK 29
#define CC_MAX_BITS 30
#define CC_PROPERTY 32
#define CC_VERTSPACE 33
#define CC_NVERTSPACE 34
#define CC_HORIZSPACE 35
#define CC_NHORIZSPACE 36

/* Layout in units: head, argument (the class data slot), 32-byte bitmap, 4 class bytes, and in the large form
   one unit more. The parser reserves ANYOF_SKIP units, or ANYOF_CLASS_SKIP with CLSf_BIG; start-class sets
   and copies take the fixed part, ANYOF_SKIP units. */
#define ANYOF_SKIP 11
#define ANYOF_CLASS_SKIP 12
#define ANYOF_BITMAP_SIZE 32
#define ANYOF_CLASS_SIZE 4
#define ANYOF_FLAGS(p) ((p)->flags)
#define ANYOF_BITMAP(p) ((U8 *)(void *)((p) + 2))
#define ANYOF_CLASSBYTES(p) ((U8 *)(void *)((p) + 10))
#define ANYOF_BITMAP_TEST(p, c) ((ANYOF_BITMAP(p)[(U8)(c) >> 3] & (1U << ((c) & 7))) != 0)
#define ANYOF_BITMAP_SET(p, c) (ANYOF_BITMAP(p)[(U8)(c) >> 3] |= (U8)(1U << ((c) & 7)))
#define ANYOF_BITMAP_CLEAR(p, c) (ANYOF_BITMAP(p)[(U8)(c) >> 3] &= (U8) ~(1U << ((c) & 7)))
#define ANYOF_BITMAP_ZERO(p) memset(ANYOF_BITMAP(p), 0, ANYOF_BITMAP_SIZE)
#define ANYOF_CLASS_TEST(p, k) ((ANYOF_CLASSBYTES(p)[(k) >> 3] & (1U << ((k) & 7))) != 0)
#define ANYOF_CLASS_SET(p, k) (ANYOF_CLASSBYTES(p)[(k) >> 3] |= (U8)(1U << ((k) & 7)))
#define ANYOF_CLASS_CLEAR(p, k) (ANYOF_CLASSBYTES(p)[(k) >> 3] &= (U8) ~(1U << ((k) & 7)))
#define ANYOF_CLASS_ZERO(p) memset(ANYOF_CLASSBYTES(p), 0, ANYOF_CLASS_SIZE)

/* Decoder tolerance for pattern characters while UTF-8 warnings are off. */
#define UTF8_ALLOW_CLASS 0x69

/* The match state's flag that a locale-dependent test decided the match. */
#define MSf_TAINTED 0x1

/* regcomp_class.cpp: whether a byte belongs to a named class (any number but CC_PROPERTY), not under locale;
   the class data of a node; whether the character at p is a member of the class node n (a multi-character
   fold is matched only when lenp gives the bytes available; MSf_TAINTED is set in *match_flagsp when a locale
   test decided) */
bool Tarn_regclass_named_member(I32 namedclass, U8 c);
SV *Tarn_regclass_swash(const REGEXP *prog, const regnode *node, bool build, SV **listsvp, SV **altsvp);
bool Tarn_reginclass(const REGEXP *prog, const regnode *n, const U8 *p, STRLEN *lenp, bool do_utf8,
                     U32 *match_flagsp);

#endif
