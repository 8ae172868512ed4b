// overload.h: operator overloading: the dispatch flags and the slot numbers that the core calls by number.
#ifndef TARN_OVERLOAD_H
#define TARN_OVERLOAD_H

#define OVLcall_NORIGHT 1
#define OVLcall_NOLEFT 2
#define OVLcall_ASSIGN 4
#define OVLcall_UNARY 8

/* Slots of a class's overload table. */
#define OVL_to_cv 5
#define OVL_DESTROY 68

#endif
