// tarnconf.h: the machine's basic types and the build's fixed settings.
#ifndef TARN_TARNCONF_H
#define TARN_TARNCONF_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

/* A function that never returns: it croaks, dies or exits. */
#define TARN_NORETURN __attribute__((noreturn))
#define TARN_NOINLINE __attribute__((noinline))
/* A helper taking a constant that selects its variant: inlined wherever it is called, so each caller is
   specialised. */
#define TARN_ALWAYS_INLINE __attribute__((always_inline)) inline

/* The interface's declarations: C linkage, and visible to extension modules although the core is built
   with hidden visibility. Everything declared between the two is exported by the program. */
#define TARN_API_BEGIN extern "C" { _Pragma("GCC visibility push(default)")
#define TARN_API_END _Pragma("GCC visibility pop") }

typedef int8_t I8;
typedef uint8_t U8;
typedef int16_t I16;
typedef uint16_t U16;
typedef int32_t I32;
typedef uint32_t U32;
typedef int64_t I64;
typedef uint64_t U64;
typedef int64_t IV;
typedef uint64_t UV;
typedef double NV;
typedef size_t STRLEN;
typedef ssize_t SSize_t;
typedef uid_t Uid_t;
typedef gid_t Gid_t;
typedef time_t Time_t;

#define IV_MAX INT64_MAX
#define IV_MIN INT64_MIN
#define UV_MAX UINT64_MAX
#define I32_MAX INT32_MAX
#define I32_MIN INT32_MIN
#define U32_MAX UINT32_MAX
#define IVSIZE 8
#define UVSIZE 8
#define NVSIZE 8
#define PTRSIZE 8

#define ARCHNAME "x86_64-linux"
#define OSNAME "linux"
#define TARN_REVISION 5
#define TARN_VERSION 12
#define TARN_SUBVERSION 3

#endif
