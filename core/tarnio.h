// tarnio.h: the I/O layer interface: handles and slots, layer tables, frames, layer lists, flag and kind bits.
// Extension layers include this (through tarn.h) to build their own tables and frames.
#ifndef TARN_TARNIO_H
#define TARN_TARNIO_H

#include <stdio.h>

#include "sv.h"

typedef struct TarnIO_frame TarnIO_frame;
typedef struct TarnIO_tab TarnIO_tab;
typedef struct TarnIO_list TarnIO_list;
typedef struct TarnIO_pair TarnIO_pair;
typedef I64 Off_t;
typedef size_t Size_t;
typedef unsigned char STDCHAR;

/* A slot of the handle table: the address of the handle's top frame, null while the slot is free.
   A handle (TarnIO) is the address of a slot. Every frame begins with such a slot holding the frame
   below, so the address of a frame's `next` is the handle of the stack beneath that frame. */
struct _TarnIO {
    TarnIO_frame *frame;
};

/* The head every layer record begins with. */
struct TarnIO_frame {
    TarnIOl next;
    TarnIO_tab *tab;
    U32 flags;
};

/* Frame flag bits. */
#define LF_EOF 0x100
#define LF_CAN_WRITE 0x200
#define LF_CAN_READ 0x400
#define LF_ERROR 0x800
#define LF_TRUNCATE 0x1000
#define LF_APPEND 0x2000
#define LF_CRLF 0x4000
#define LF_UTF8 0x8000
#define LF_UNBUFFERED 0x10000
#define LF_WRITE_BUFFERED 0x20000
#define LF_READ_BUFFERED 0x40000
#define LF_LINE_BUFFERED 0x80000
#define LF_TEMP 0x100000
#define LF_OPEN 0x200000
#define LF_FAST_GETS 0x400000
#define LF_TTY 0x800000

/* Layer kind bits. */
#define LK_RAW 0x1
#define LK_BUFFERED 0x2
#define LK_CAN_CRLF 0x4
#define LK_DUMMY 0x10
#define LK_UTF8 0x8000
#define LK_DESTRUCT 0x10000
#define LK_MULTIARG 0x20000

/* A layer's static function table. Any slot may be null; the dispatch functions supply the defaults. */
struct TarnIO_tab {
    size_t table_size;
    const char *name;
    size_t frame_size;
    U32 kind;
    IV (*pushed)(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
    IV (*popped)(TarnIO f);
    TarnIO (*open)(TarnIO_tab *tab, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                   TarnIO old, int narg, SV **args);
    IV (*binmode)(TarnIO f);
    SV *(*getarg)(TarnIO f, void *param, int flags);
    IV (*fileno)(TarnIO f);
    TarnIO (*dup)(TarnIO f, TarnIO o, void *param, int flags);
    SSize_t (*read)(TarnIO f, void *vbuf, Size_t count);
    SSize_t (*unread)(TarnIO f, const void *vbuf, Size_t count);
    SSize_t (*write)(TarnIO f, const void *vbuf, Size_t count);
    IV (*seek)(TarnIO f, Off_t offset, int whence);
    Off_t (*tell)(TarnIO f);
    IV (*close)(TarnIO f);
    IV (*flush)(TarnIO f);
    IV (*fill)(TarnIO f);
    IV (*eof)(TarnIO f);
    IV (*error)(TarnIO f);
    void (*clearerr)(TarnIO f);
    void (*setlinebuf)(TarnIO f);
    STDCHAR *(*get_base)(TarnIO f);
    Size_t (*bufsiz)(TarnIO f);
    STDCHAR *(*get_ptr)(TarnIO f);
    SSize_t (*get_cnt)(TarnIO f);
    void (*set_ptrcnt)(TarnIO f, STDCHAR *ptr, SSize_t cnt);
};

/* A reference-counted list of (layer, argument) pairs: the registry, the default stack, an open's layers. */
struct TarnIO_pair {
    TarnIO_tab *tab;
    SV *arg;
};

struct TarnIO_list {
    IV refcnt;
    IV count;
    IV allocated;
    TarnIO_pair *entries;
};

/* Handle access. */
#define TarnIOValid(f) ((f) != nullptr && (f)->frame != nullptr)
#define TarnIOBase(f) ((f)->frame)
#define TarnIOSelf(f, type) ((type *)(void *)(f)->frame)
#define TarnIONext(f) (&(f)->frame->next)

/* The frames of the core layers. */
typedef struct {
    TarnIO_frame base;
    int fd;
    int oflags;
} TarnIOUnix;

typedef struct {
    TarnIO_frame base;
    STDCHAR *buf;
    STDCHAR *end;
    STDCHAR *ptr;
    Off_t file_pos;
    Size_t bufsiz;
    IV fallback_word;
} TarnIOBuf;

typedef struct {
    TarnIOBuf base;
    STDCHAR *cr_pos;
} TarnIOCrlf;

typedef struct {
    TarnIOBuf base;
    void *map_base;
    Size_t map_len;
    STDCHAR *saved_buf;
} TarnIOMmap;

typedef struct {
    TarnIO_frame base;
    FILE *stdio;
} TarnIOStdio;

#define TARNIOBUF_DEFAULT_SIZE 4096

/* Whether trace output may be wanted: undecided (0) or open; callers skip building trace arguments otherwise. */
#define TARNIO_TRACING (TL_tarnio_debug_fd >= 0)

#endif
