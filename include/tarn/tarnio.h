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

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* tarnio.cpp: handles, layer lists, the registry, stacks, trace, layer strings, opening, the library's life */
void TarnIO_debug(const char *fmt, ...); /* appends to the TARNIO_DEBUG trace file when one is open; no refs */
TarnIO TarnIO_allocate(void); /* a free handle slot; the table owns it until it is closed */
SV *TarnIO_clone(SV *proto);
int TarnIO_flush_all(void);
void TarnIOBase_flush_linebuf(void);
TarnIO_list *TarnIO_list_alloc(void);
void TarnIO_list_free(TarnIO_list *list);
void TarnIO_list_push(TarnIO_list *list, TarnIO_tab *tab, SV *arg);
TarnIO_list *TarnIO_clone_list(TarnIO_list *proto);
/* table borrowed; def when n is out of range; croaks "panic: TarnIO layer array corrupt" */
TarnIO_tab *TarnIO_layer_fetch(TarnIO_list *list, IV n, TarnIO_tab *def);
SV *TarnIO_arg_fetch(TarnIO_list *list, IV n); /* argument borrowed (owned by the list); undef for none */
void TarnIO_define_layer(TarnIO_tab *tab); /* keeps tab (static) in the registry; never croaks */
TarnIO_tab *TarnIO_find_layer(const char *name, STRLEN len, int load);
SV *TarnIO_tab_sv(TarnIO_tab *tab);
/* the handle owns the new frame; null when pushed fails; croaks "Layer does not match this tarn" */
TarnIO TarnIO_push(TarnIO f, TarnIO_tab *tab, const char *mode, SV *arg);
void TarnIO_pop(TarnIO f); /* pops and frees the top frame (its popped method runs) */
AV *TarnIO_get_layers(TarnIO f);
int TarnIO_parse_layers(TarnIO_list *list, const char *names);
void TarnIO_default_buffer(TarnIO_list *list);
TarnIO_list *TarnIO_default_layers(void);
TarnIO_tab *TarnIO_default_layer(IV n);
TarnIO_tab *TarnIO_layer_from_ref(SV *sv);
TarnIO_list *TarnIO_resolve_layers(const char *layers, const char *mode, int narg, SV **args);
/* pushes layers n..max-1 with their arguments; 0 or -1 */
int TarnIO_apply_layera(TarnIO f, const char *mode, TarnIO_list *layers, IV n, IV max);
int TarnIO_apply_layers(TarnIO f, const char *mode, const char *names);
int TarnIO_binmode(TarnIO f, int iotype, int mode, const char *names);
TarnIO TarnIO_openn(const char *layers, const char *mode, int fd, int imode, int perm, TarnIO f, int narg,
                    SV **args);
char TarnIO_intmode2str(int rawmode, char *mode, int *writing);
char *TarnIO_modestr(TarnIO f, char *buf); /* writes the mode into buf (8 bytes) and returns buf */
void TarnIO_stdstreams(void);
void TarnIO_init(void);
void TarnIO_destruct(void);
void TarnIO_cleantable(TarnIOl **tablep);
void TarnIO_cleanup(void);
void TarnIO_teardown(void);
TarnIO Tarn_TarnIO_stdin(void); /* the handle of standard input, opened on first use; the library owns it */
TarnIO Tarn_TarnIO_stdout(void); /* the handle of standard output, opened on first use; the library owns it */
TarnIO Tarn_TarnIO_stderr(void); /* the handle of standard error, opened on first use; the library owns it */
TarnIO TarnIO_fdopen(int fd, const char *mode);
/* caller owns the new handle (close it); null with errno on failure */
TarnIO TarnIO_open(const char *path, const char *mode);
TarnIO TarnIO_reopen(const char *path, const char *mode, TarnIO f);
TarnIO TarnIO_tmpfile(void); /* caller owns the new handle to an unlinked file; null on failure */
TARN_NORETURN void TarnIO_getname(TarnIO f, char *buf);
int TarnIO_getc(TarnIO f); /* the next byte, -1 at the end or on an error */
int TarnIO_ungetc(TarnIO f, int ch); /* pushes ch back; returns it, or -1 */
int TarnIO_putc(TarnIO f, int ch); /* writes one byte; returns it, or -1 */
int TarnIO_puts(TarnIO f, const char *s);
void TarnIO_rewind(TarnIO f);
int TarnIO_vprintf(TarnIO f, const char *fmt, va_list ap);
int TarnIO_printf(TarnIO f, const char *fmt, ...); /* formats and writes; the byte count; may croak on a bad format */
int TarnIO_stdoutf(const char *fmt, ...);
int TarnIO_vsprintf(char *s, int n, const char *fmt, va_list ap);
int TarnIO_sprintf(char *s, int n, const char *fmt, ...);
int TarnIO_getpos(TarnIO f, SV *pos); /* stores the position in pos (no set magic); 0 or -1 */
int TarnIO_setpos(TarnIO f, SV *pos); /* seeks to a position from TarnIO_getpos; 0, or -1 with EINVAL */
const char *Tarn_TarnIO_context_layers(const char *mode);
int tarnsio_binmode(FILE *fp, int iotype, int mode);
void Tarn_boot_core_TarnIO(void);

/* tarnio_base.cpp: dispatch, the generic methods and the pseudo-layers */
/* bytes read, 0 at the end, -1 with errno; EBADF for an invalid handle */
SSize_t Tarn_TarnIO_read(TarnIO f, void *vbuf, Size_t count);
SSize_t Tarn_TarnIO_unread(TarnIO f, const void *vbuf, Size_t count); /* bytes pushed back to be read first */
SSize_t Tarn_TarnIO_write(TarnIO f, const void *vbuf, Size_t count); /* bytes accepted, -1 with errno */
int Tarn_TarnIO_seek(TarnIO f, Off_t offset, int whence); /* 0 or -1 with errno */
Off_t Tarn_TarnIO_tell(TarnIO f); /* the position, -1 with errno */
int Tarn_TarnIO_flush(TarnIO f); /* 0, or -1 with errno */
int Tarn_TarnIO_fill(TarnIO f); /* 0 when the buffer was refilled, -1 at the end or on an error */
int Tarn_TarnIO_eof(TarnIO f); /* non-zero at the end of the file; -1 with EBADF for an invalid handle */
int Tarn_TarnIO_error(TarnIO f); /* non-zero once an error was recorded; -1 with EBADF for an invalid handle */
void Tarn_TarnIO_clearerr(TarnIO f); /* clears the error and end-of-file flags of every layer */
void Tarn_TarnIO_setlinebuf(TarnIO f);
int Tarn_TarnIO_fileno(TarnIO f); /* the descriptor, -1 with EBADF */
int TarnIO__close(TarnIO f);
int Tarn_TarnIO_close(TarnIO f); /* closes and pops every layer (the slot is freed); 0 or -1 */
STDCHAR *Tarn_TarnIO_get_base(TarnIO f); /* the top layer's buffer start, borrowed, or null */
SSize_t Tarn_TarnIO_get_bufsiz(TarnIO f);
STDCHAR *Tarn_TarnIO_get_ptr(TarnIO f); /* the read position in the top layer's buffer, borrowed, or null */
SSize_t Tarn_TarnIO_get_cnt(TarnIO f); /* bytes left in the top layer's read buffer, or -1 */
/* sets the read position and the bytes left after it */
void Tarn_TarnIO_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
void Tarn_TarnIO_set_cnt(TarnIO f, SSize_t cnt);
int TarnIO_isutf8(TarnIO f);
int TarnIO_has_base(TarnIO f);
int TarnIO_has_cntptr(TarnIO f);
int TarnIO_canset_cnt(TarnIO f);
int TarnIO_fast_gets(TarnIO f); /* true when the top layer's buffer may be read in place */
TarnIO TarnIO_fdupopen(TarnIO f, void *param, int flags);
SV *TarnIO_sv_dup(SV *arg, void *param); /* new ref to a copy of arg (null stays null) */
/* parses the mode into the frame's flags; 0, or -1 with EINVAL */
IV TarnIOBase_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIOBase_popped(TarnIO f);
IV TarnIOBase_noop_ok(TarnIO f);
IV TarnIOBase_noop_fail(TarnIO f);
/* reads through get_cnt, get_ptr, set_ptrcnt and fill; bytes read */
SSize_t TarnIOBase_read(TarnIO f, void *vbuf, Size_t count);
/* pushes a pending layer holding the bytes; the count taken */
SSize_t TarnIOBase_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOBase_close(TarnIO f); /* flushes and closes the layers below; 0 or -1 */
IV TarnIOBase_close_below(TarnIO f);
IV TarnIOBase_fileno(TarnIO f); /* the descriptor of the layers below, or -1 */
IV TarnIOBase_eof(TarnIO f); /* 1 when the frame's end-of-file flag is set */
IV TarnIOBase_error(TarnIO f); /* 1 when the frame's error flag is set */
void TarnIOBase_clearerr(TarnIO f); /* clears the error and end-of-file flags of this frame and those below */
void TarnIOBase_setlinebuf(TarnIO f); /* makes the frame line-buffered */
IV TarnIOBase_binmode(TarnIO f); /* pops this layer unless it is raw; 0 or -1 */
/* copies the layers onto f; null when a step fails */
TarnIO TarnIOBase_dup(TarnIO f, TarnIO o, void *param, int flags);
IV TarnIOUtf8_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIOPop_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIORaw_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
TarnIO TarnIORaw_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                      TarnIO old, int narg, SV **args);
extern TarnIO_tab TarnIO_raw;
extern TarnIO_tab TarnIO_utf8;
extern TarnIO_tab TarnIO_byte;
extern TarnIO_tab TarnIO_remove;

/* tarnio_unix.cpp: the unix layer and the descriptor counts */
void TarnIOUnix_refcnt_inc(int fd);
int TarnIOUnix_refcnt_dec(int fd);
int TarnIOUnix_oflags(const char *mode);
void TarnIOUnix_setfd(TarnIO f, int fd, int imode);
IV TarnIOUnix_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
TarnIO TarnIOUnix_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                       TarnIO f, int narg, SV **args);
IV TarnIOUnix_fileno(TarnIO f);
SSize_t TarnIOUnix_read(TarnIO f, void *vbuf, Size_t count);
SSize_t TarnIOUnix_write(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOUnix_seek(TarnIO f, Off_t offset, int whence);
Off_t TarnIOUnix_tell(TarnIO f);
IV TarnIOUnix_close(TarnIO f);
TarnIO TarnIOUnix_dup(TarnIO f, TarnIO o, void *param, int flags);
extern TarnIO_tab TarnIO_unix;

/* tarnio_buf.cpp: the buffering and pending layers */
int TarnIOBuf_write_below(TarnIO f, const void *vbuf, Size_t count, Size_t *done);
IV TarnIOBuf_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab); /* sets up the buffer frame; 0 or -1 */
/* opens through the layer below and pushes the buffer; null on failure */
TarnIO TarnIOBuf_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                      TarnIO f, int narg, SV **args);
STDCHAR *TarnIOBuf_get_base(TarnIO f);
Size_t TarnIOBuf_bufsiz(TarnIO f); /* bytes buffered */
STDCHAR *TarnIOBuf_get_ptr(TarnIO f); /* the read position, borrowed */
SSize_t TarnIOBuf_get_cnt(TarnIO f); /* bytes left to read in the buffer */
/* sets the read position; marks the buffer read-buffered */
void TarnIOBuf_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
/* reads from the buffer, refilling through fill; bytes read */
SSize_t TarnIOBuf_read(TarnIO f, void *vbuf, Size_t count);
/* copies into the buffer, flushing when full; bytes accepted */
SSize_t TarnIOBuf_write(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOBuf_flush(TarnIO f);
IV TarnIOBuf_fill(TarnIO f);
/* pushes bytes back in front of the read position; the count taken */
SSize_t TarnIOBuf_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOBuf_seek(TarnIO f, Off_t offset, int whence); /* flushes, seeks below, takes the new position; 0 or -1 */
Off_t TarnIOBuf_tell(TarnIO f);
IV TarnIOBuf_popped(TarnIO f);
IV TarnIOBuf_close(TarnIO f);
TarnIO TarnIOBuf_dup(TarnIO f, TarnIO o, void *param, int flags);
IV TarnIOPending_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
SSize_t TarnIOPending_read(TarnIO f, void *vbuf, Size_t count);
void TarnIOPending_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
IV TarnIOPending_flush(TarnIO f);
IV TarnIOPending_fill(TarnIO f);
IV TarnIOPending_seek(TarnIO f, Off_t offset, int whence);
IV TarnIOPending_close(TarnIO f);
extern TarnIO_tab TarnIO_tarnio; /* the buffering layer's table, for layers that push it below themselves */
extern TarnIO_tab TarnIO_pending;

/* tarnio_crlf.cpp: the crlf layer */
IV TarnIOCrlf_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIOCrlf_binmode(TarnIO f);
SSize_t TarnIOCrlf_get_cnt(TarnIO f);
void TarnIOCrlf_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
SSize_t TarnIOCrlf_write(TarnIO f, const void *vbuf, Size_t count);
SSize_t TarnIOCrlf_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOCrlf_flush(TarnIO f);
extern TarnIO_tab TarnIO_crlf;

/* tarnio_mmap.cpp: the mmap layer */
IV TarnIOMmap_map(TarnIO f);
IV TarnIOMmap_unmap(TarnIO f);
STDCHAR *TarnIOMmap_get_base(TarnIO f);
IV TarnIOMmap_fill(TarnIO f);
IV TarnIOMmap_flush(TarnIO f);
SSize_t TarnIOMmap_unread(TarnIO f, const void *vbuf, Size_t count);
SSize_t TarnIOMmap_write(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOMmap_close(TarnIO f);
TarnIO TarnIOMmap_dup(TarnIO f, TarnIO o, void *param, int flags);
extern TarnIO_tab TarnIO_mmap;

/* tarnio_stdio.cpp: the stdio layer and FILE exchange */
const char *TarnIOStdio_mode(const char *mode, char *tmode);
IV TarnIOStdio_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
TarnIO TarnIOStdio_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                        TarnIO f, int narg, SV **args);
IV TarnIOStdio_fileno(TarnIO f);
SSize_t TarnIOStdio_read(TarnIO f, void *vbuf, Size_t count);
SSize_t TarnIOStdio_write(TarnIO f, const void *vbuf, Size_t count);
SSize_t TarnIOStdio_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOStdio_seek(TarnIO f, Off_t offset, int whence);
Off_t TarnIOStdio_tell(TarnIO f);
IV TarnIOStdio_flush(TarnIO f);
IV TarnIOStdio_fill(TarnIO f);
IV TarnIOStdio_eof(TarnIO f);
IV TarnIOStdio_error(TarnIO f);
void TarnIOStdio_clearerr(TarnIO f);
void TarnIOStdio_setlinebuf(TarnIO f);
int TarnIOStdio_invalidate_fileno(FILE *stdio);
IV TarnIOStdio_close(TarnIO f);
TarnIO TarnIOStdio_dup(TarnIO f, TarnIO o, void *param, int flags);
TarnIO TarnIO_importFILE(FILE *stdio, const char *mode);
FILE *TarnIO_exportFILE(TarnIO f, const char *mode);
FILE *TarnIO_findFILE(TarnIO f);
void TarnIO_releaseFILE(TarnIO p, FILE *f);
extern TarnIO_tab TarnIO_stdio;
TARN_API_END

#endif
