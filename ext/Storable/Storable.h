// Storable.h: what the Storable module's files share: the image's opcodes and flag bits, the context record
// that one store or retrieve works on, the byte I/O over a handle or the memory buffer, and the writers and
// readers each file gives the others.
#ifndef STORABLE_H
#define STORABLE_H

#include "tarn/ext.h"

#include <stdint.h>
#include <string.h>

/* ---- The image ---- */
#define STORABLE_BIN_MAJOR 2
#define STORABLE_BIN_MINOR 7
#define STORABLE_BIN_WRITE_MINOR 7

enum sto_opcode {
    STO_SEEN, STO_LSCALAR, STO_ARRAY, STO_HASH, STO_REF, STO_UNDEF, STO_INTEGER, STO_DOUBLE, STO_BYTE,
    STO_NETINT, STO_SCALAR, STO_TIED_ARRAY, STO_TIED_HASH, STO_TIED_SCALAR, STO_SV_UNDEF, STO_SV_YES,
    STO_SV_NO, STO_BLESSED, STO_IDX_BLESSED, STO_HOOK, STO_OVERLOADED, STO_TIED_KEY, STO_TIED_IDX,
    STO_UTF8STR, STO_LUTF8STR, STO_FLAG_HASH, STO_CODE, STO_WEAKREF, STO_WEAKOVERLOADED, STO_ERROR
};

#define FLAG_HASH_RESTRICTED 0x01

#define KEY_UTF8 0x01
#define KEY_WAS_UTF8 0x02
#define KEY_LOCKED 0x04
#define KEY_IS_VALUE 0x08
#define KEY_PLACEHOLDER 0x10

#define HOOK_KIND_MASK 0x03
#define HOOK_LONG_CLASS 0x04
#define HOOK_LONG_STRING 0x08
#define HOOK_LONG_LIST 0x10
#define HOOK_CLASS_BY_INDEX 0x20
#define HOOK_SUBOBJECT 0x40
#define HOOK_HAS_LIST 0x80
#define HOOK_TIED_SCALAR 4
#define HOOK_TIED_ARRAY 5
#define HOOK_TIED_HASH 6

/* Markers of the old images. */
#define OLD_ITEM_UNDEF 0x49
#define OLD_ITEM 0x69
#define OLD_VALUE_UNDEF 0x56
#define OLD_VALUE 0x76
#define OLD_KEY 0x6b
#define OLD_CLASS 0x62
#define OLD_LONG_CLASS 0x42
#define OLD_STORED 0x58

/* The writer's classification of a value. */
enum value_kind { KIND_REF, KIND_SCALAR, KIND_ARRAY, KIND_HASH, KIND_TIED, KIND_TIED_ITEM, KIND_CODE, KIND_OTHER };

/* ---- The context ---- */
#define CXT_STORING 1
#define CXT_RETRIEVING 2
#define CXT_CLONING 4

/* A growable buffer: the memory image being written or read. */
struct storable_buf {
    char *base;
    STRLEN size;
    char *cursor;
    char *end;
};

/* The store's table of values written: address -> tag + 1, open addressing with linear probing. Made for
   each store and freed by its clean-up; it holds no references. */
struct storable_seen_tbl {
    const void **keys;
    UV *vals;
    size_t mask;  /* slots - 1, a power of two minus one */
    size_t count;
};

struct storable_cxt;
typedef SV *(*sv_reader_t)(struct storable_cxt *cxt, const char *cname);

/* The state of one operation, kept in the string buffer of a value blessed into Storable::Cxt; the
   buffers live as long as the record, the tables only while an operation runs. */
struct storable_cxt {
    I32 in_use;
    U32 operation;
    struct storable_seen_tbl *seen_ptrs; /* store: value address -> tag + 1 */
    HV *old_tags;              /* retrieve of major-0 images: old tag bytes -> tag */
    AV *hook_kept;             /* the sub-objects stored for hooks and the objects attach made, held to the end */
    AV *seen_values;           /* retrieve: tag -> value */
    I64 undef_tag;
    HV *class_ids;             /* store: class name -> class number (an integer value) */
    AV *class_names;           /* retrieve: class number -> name */
    HV *hook_cache;            /* class name -> hook code reference, or undef */
    I64 tag_count;
    I64 class_count;
    I32 netorder;
    I32 tainted_input;
    I32 cached_forgive_me;
    I32 cached_deparse;
    SV *eval_setting;
    I32 cached_canonical;
    I32 cached_future_minor;
    I32 dirty;
    I32 membuf_borrowed;
    struct storable_buf key_buffer;
    struct storable_buf membuf;
    struct storable_buf saved_membuf;
    TarnIO handle;
    I32 image_major;
    I32 image_minor;
    const sv_reader_t *reader_table;
    SV *parent;
    SV *self_ref;
    struct storable_cxt *parent_rec; /* the parent's record, null when it is gone */
    /* The list of every record this module made and has not freed: only those are freed by DESTROY. */
    struct storable_cxt *live_prev;
    struct storable_cxt *live_next;
};

/* ---- Storable.cpp: bytes in and out, settings, failures ---- */
/* The tag + 1 recorded for a value, 0 when it was not written yet. */
UV storable_seen_fetch(struct storable_cxt *cxt, const void *sv);
void storable_seen_store(struct storable_cxt *cxt, const void *sv, UV tag_plus_one);
/* Writes n bytes to the handle or the memory buffer: 0, or -1 when the handle refuses them. */
int storable_write(struct storable_cxt *cxt, const void *p, STRLEN n);
int storable_putc(struct storable_cxt *cxt, int c);
/* A 4-byte number in the image's order. */
int storable_write_i32(struct storable_cxt *cxt, I32 v);
/* Reads n bytes: 0, or -1 when the image ends first or the read fails. */
int storable_read(struct storable_cxt *cxt, void *p, STRLEN n);
int storable_getc(struct storable_cxt *cxt);
int storable_read_i32(struct storable_cxt *cxt, I32 *v);
/* A count or length read from the image is usable: not negative and, in a memory image, no larger than the
   bytes left (each item takes at least unit bytes). Otherwise warns and answers false. */
bool storable_count_ok(struct storable_cxt *cxt, I32 n, STRLEN unit, const char *what);
/* The truth of $Storable::name, read now. */
I32 storable_setting(const char *name);
/* Marks the context dirty and croaks. */
TARN_NORETURN void storable_croak(struct storable_cxt *cxt, const char *pat, ...);
/* The lowest stack address the walkers may reach: a structure or an image nested deeper croaks instead of
   running out of stack. Set by the outermost operation. */
extern uintptr_t storable_stack_floor;
static inline bool storable_too_deep(void)
{
    char probe;
    return (uintptr_t)&probe < storable_stack_floor;
}
/* The current context; one is made when there is none. */
struct storable_cxt *storable_current(void);
/* Stores the value behind a reference as an image; the result string into *res when res is given. */
int do_store(TarnIO f, SV *sv, U32 optype, int network_order, SV **res);

/* ---- Storable_store.cpp ---- */
int store(struct storable_cxt *cxt, SV *sv);
int store_blessed(struct storable_cxt *cxt, SV *sv, int type, HV *pkg);
/* The class number of a name: true when it was known before, false when it was just given one. */
bool known_class(struct storable_cxt *cxt, const char *name, STRLEN len, I32 *classnum);

/* ---- Storable_retrieve.cpp ---- */
extern const sv_reader_t sv_retrieve[30];
extern const sv_reader_t sv_old_retrieve[30];
/* Reads one value. The readers hand out values that seen_values (or hook_kept) owns, so that a croak
   anywhere below leaks nothing: a caller that keeps one takes a reference of its own. Null when the image
   ends or a read fails. */
SV *retrieve(struct storable_cxt *cxt, const char *cname);
/* Gives a new value its tag (seen_values takes over the caller's reference) and, with a class pending,
   blesses it. */
bool storable_seen(struct storable_cxt *cxt, SV *sv, const char *cname);
/* Reads len bytes of class name: a new string value, or null when the image ends. */
SV *storable_read_name(struct storable_cxt *cxt, I32 len);
/* Reads a string of len bytes into a new value (tainted as the image is); null when the image ends. */
SV *storable_read_string(struct storable_cxt *cxt, I32 len);
/* Empties the values a failed retrieve had built: references, ties and containers, so that the cycles an
   image may hold do not keep them alive once the context lets them go. */
void storable_discard_seen(struct storable_cxt *cxt);
/* True when a name from an image may be loaded as a module: ident(::ident)*. */
bool storable_valid_package(const char *name);

/* ---- Storable_hook.cpp ---- */
SV *pkg_can(HV *cache, HV *stash, const char *method);
void pkg_hide(HV *cache, HV *stash, const char *method);
void pkg_uncache(HV *cache, HV *stash, const char *method);
int store_hook(struct storable_cxt *cxt, SV *sv, int type, HV *pkg, SV *hook);
SV *retrieve_hook(struct storable_cxt *cxt, const char *cname);

#endif
