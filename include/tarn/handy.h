// handy.h: small macros used everywhere: memory through the guarded allocators, copying, character tests.
#ifndef TARN_HANDY_H
#define TARN_HANDY_H

#include <string.h>
#include "tarnconf.h"

#define TARN_UNUSED(x) ((void)(x))
// The double negation reduces a pointer or flag mask to 0 or 1, the values the hint is compared
// with.
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

/* Element-count allocation: the product is checked before it reaches the allocator. */
#define MEM_WRAP_CHECK(n, t) \
    ((void)(UNLIKELY((UV)(n) > (UV)UV_MAX / sizeof(t)) ? (Tarn_croak_memory_wrap(), 0) : 0))

// The count n is evaluated twice, by the check and by the size, so it must have no side effects;
// the new memory is not cleared.
#define Newx(v, n, t) (MEM_WRAP_CHECK(n, t), (v) = (t *)Tarn_safesysmalloc((size_t)((n) * sizeof(t))))
#define Newxc(v, n, t, c) (MEM_WRAP_CHECK(n, t), (v) = (c *)Tarn_safesysmalloc((size_t)((n) * sizeof(t))))
// Count and size go to the allocator separately; a count of 0 asks for one element.
#define Newxz(v, n, t) ((v) = (t *)Tarn_safesyscalloc((size_t)(n) != 0 ? (size_t)(n) : 1, sizeof(t)))
#define Renew(v, n, t) (MEM_WRAP_CHECK(n, t), (v) = (t *)Tarn_safesysrealloc((void *)(v), (size_t)((n) * sizeof(t))))
#define Safefree(p) Tarn_safesysfree((void *)(p))

// The source comes first, unlike memcpy, n counts elements, and the regions must not overlap; Move
// allows overlap.
#define Copy(s, d, n, t) (MEM_WRAP_CHECK(n, t), (void)memcpy((char *)(d), (const char *)(s), (size_t)(n) * sizeof(t)))
#define Move(s, d, n, t) (MEM_WRAP_CHECK(n, t), (void)memmove((char *)(d), (const char *)(s), (size_t)(n) * sizeof(t)))
#define Zero(d, n, t) (MEM_WRAP_CHECK(n, t), (void)memset((char *)(d), 0, (size_t)(n) * sizeof(t)))
#define StructCopy(s, d, t) (*((t *)(d)) = *((const t *)(s)))

// Expands to two arguments, text and length without the NUL ("abc" gives 3); the pasted empty
// strings make anything but a literal fail to compile.
#define STR_WITH_LEN(s) ("" s ""), (sizeof(s) - 1)
#define strEQ(a, b) (strcmp((a), (b)) == 0)
#define strNE(a, b) (strcmp((a), (b)) != 0)
#define strnEQ(a, b, n) (strncmp((a), (b), (n)) == 0)
#define memEQ(a, b, n) (memcmp((a), (b), (n)) == 0)
#define memNE(a, b, n) (memcmp((a), (b), (n)) != 0)

#define isDIGIT(c) ((U8)(c) >= '0' && (U8)(c) <= '9')
// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61, while '[' (0x5B) becomes
// 0x7B, just past 'z'.
#define isALPHA(c) ((((U8)(c) | 0x20) >= 'a') && (((U8)(c) | 0x20) <= 'z'))
#define isALNUM(c) (isALPHA(c) || isDIGIT(c) || (c) == '_')
#define isIDFIRST(c) (isALPHA(c) || (c) == '_')
#define isSPACE(c) ((c) == ' ' || (c) == '\t' || (c) == '\n' || (c) == '\r' || (c) == '\f')
#define isUPPER(c) ((U8)(c) >= 'A' && (U8)(c) <= 'Z')
#define isLOWER(c) ((U8)(c) >= 'a' && (U8)(c) <= 'z')
#define isXDIGIT(c) (isDIGIT(c) || (((U8)(c) | 0x20) >= 'a' && ((U8)(c) | 0x20) <= 'f'))
#define isPRINT(c) ((U8)(c) >= 32 && (U8)(c) < 127)
// Only ASCII letters change; c is evaluated up to three times, so an argument such as *p++ would
// advance too far.
#define toLOWER(c) (isUPPER(c) ? (char)((c) + ('a' - 'A')) : (char)(c))
#define toUPPER(c) (isLOWER(c) ? (char)((c) - ('a' - 'A')) : (char)(c))

#endif
