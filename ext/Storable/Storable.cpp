// Storable.cpp: the serializer's native half: the context that one store or retrieve works on and how
// contexts nest, the bytes of an image in a file or in memory, the image header, the three drivers (store,
// retrieve, deep copy), the functions the module registers and its boot.
#include "Storable.h"

#include <stdarg.h>
#include <sys/resource.h>

#define TARN_XS_VERSION "2.22"

/* The current context, the head of the chain that hooks nesting operations make. */
static struct storable_cxt *Context_ptr;
/* Every live record, newest first. */
static struct storable_cxt *S_live;

uintptr_t storable_stack_floor;

/* Half the stack's limit below the outermost entry point is the walkers' to use. */
static void S_set_stack_floor(void)
{
    char here;
    struct rlimit rl;
    uintptr_t budget = (uintptr_t)64 << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur / 2 < budget)
        budget = (uintptr_t)(rl.rlim_cur / 2);
    const uintptr_t top = (uintptr_t)&here;
    storable_stack_floor = top > budget ? top - budget : 0;
}

static const char magicstr[] = "trn0";
static const char old_magicstr[] = "tarn-store";

/* This machine's byte order, the digits of an 8-byte integer's significance from the lowest address up. */
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static const char byteorderstr[] = "12345678";
#else
static const char byteorderstr[] = "87654321";
#endif

#define MEMBUF_CHUNK 8192
#define KEYBUF_INIT 128

/* ---- Failures ---- */

void storable_croak(struct storable_cxt *cxt, const char *pat, ...)
{
    va_list args;
    cxt->dirty = 1;
    va_start(args, pat);
    Tarn_vcroak(pat, &args);
    /* not reached */
    va_end(args);
}

bool storable_count_ok(struct storable_cxt *cxt, I32 n, STRLEN unit, const char *what)
{
    if (n < 0) {
        Tarn_ck_warner_d(packWARN(WARN_MISC), "Storable image corrupt: negative %s %ld", what, (long)n);
        return false;
    }
    if (!cxt->handle) {
        const STRLEN left = (STRLEN)(cxt->membuf.end - cxt->membuf.cursor);
        if ((STRLEN)n > left / (unit ? unit : 1)) {
            Tarn_ck_warner_d(packWARN(WARN_MISC), "Storable image corrupt: %s %ld is more than the %lu bytes left hold",
                             what, (long)n, (unsigned long)left);
            return false;
        }
    }
    return true;
}

I32 storable_setting(const char *name)
{
    SV *const sv = Tarn_get_sv(name, GVarg_ADD);
    return SvTRUE(sv) ? 1 : 0;
}

/* ---- Bytes ---- */

/* Room for n more bytes in the memory buffer: the size grows to at least (size + n) and at least twice the
   size, rounded up to the chunk, so that a large image costs a few reallocations, not one per chunk. */
static void S_membuf_room(struct storable_buf *mb, STRLEN n)
{
    if ((STRLEN)(mb->end - mb->cursor) >= n)
        return;
    const STRLEN offset = (STRLEN)(mb->cursor - mb->base);
    const STRLEN want = mb->size + n > mb->size * 2 ? mb->size + n : mb->size * 2;
    const STRLEN nsize = (want + MEMBUF_CHUNK - 1) / MEMBUF_CHUNK * MEMBUF_CHUNK;
    mb->base = (char *)Tarn_safesysrealloc(mb->base, nsize);
    mb->size = nsize;
    mb->cursor = mb->base + offset;
    mb->end = mb->base + nsize;
}

int storable_write(struct storable_cxt *cxt, const void *p, STRLEN n)
{
    if (!n)
        return 0;
    if (cxt->handle)
        return Tarn_TarnIO_write(cxt->handle, p, n) == (SSize_t)n ? 0 : -1;
    S_membuf_room(&cxt->membuf, n);
    memcpy(cxt->membuf.cursor, p, n);
    cxt->membuf.cursor += n;
    return 0;
}

int storable_putc(struct storable_cxt *cxt, int c)
{
    if (cxt->handle)
        return TarnIO_putc(cxt->handle, c) == -1 ? -1 : 0;
    S_membuf_room(&cxt->membuf, 1);
    *cxt->membuf.cursor++ = (char)c;
    return 0;
}

int storable_write_i32(struct storable_cxt *cxt, I32 v)
{
    unsigned char b[4];
    if (cxt->netorder) {
        const U32 u = (U32)v;
        b[0] = (unsigned char)(u >> 24);
        b[1] = (unsigned char)(u >> 16);
        b[2] = (unsigned char)(u >> 8);
        b[3] = (unsigned char)u;
    } else {
        memcpy(b, &v, 4);
    }
    return storable_write(cxt, b, 4);
}

int storable_read(struct storable_cxt *cxt, void *p, STRLEN n)
{
    if (!n)
        return 0;
    if (cxt->handle)
        return Tarn_TarnIO_read(cxt->handle, p, n) == (SSize_t)n ? 0 : -1;
    if ((STRLEN)(cxt->membuf.end - cxt->membuf.cursor) < n)
        return -1;
    memcpy(p, cxt->membuf.cursor, n);
    cxt->membuf.cursor += n;
    return 0;
}

int storable_getc(struct storable_cxt *cxt)
{
    if (cxt->handle)
        return TarnIO_getc(cxt->handle);
    if (cxt->membuf.cursor >= cxt->membuf.end)
        return -1;
    return (unsigned char)*cxt->membuf.cursor++;
}

int storable_read_i32(struct storable_cxt *cxt, I32 *v)
{
    unsigned char b[4];
    if (storable_read(cxt, b, 4) < 0)
        return -1;
    if (cxt->netorder)
        *v = (I32)(((U32)b[0] << 24) | ((U32)b[1] << 16) | ((U32)b[2] << 8) | (U32)b[3]);
    else
        memcpy(v, b, 4);
    return 0;
}

/* ---- The table of values written ---- */

static struct storable_seen_tbl *S_seen_new(void)
{
    struct storable_seen_tbl *const t = (struct storable_seen_tbl *)Tarn_safesysmalloc(sizeof(*t));
    t->mask = 1023;
    t->count = 0;
    t->keys = (const void **)Tarn_safesyscalloc(t->mask + 1, sizeof(*t->keys));
    t->vals = (UV *)Tarn_safesysmalloc((t->mask + 1) * sizeof(*t->vals));
    return t;
}

static void S_seen_free(struct storable_seen_tbl *t)
{
    Tarn_safesysfree(t->keys);
    Tarn_safesysfree(t->vals);
    Tarn_safesysfree(t);
}

static size_t S_seen_slot(const struct storable_seen_tbl *t, const void *p)
{
    /* The address's own bits, folded: values made one after another sit near one another in the arenas and
       so in the table, which keeps the walk's lookups in the cache. */
    const uintptr_t a = (uintptr_t)p >> 3;
    size_t i = (size_t)(a ^ (a >> 21)) & t->mask;
    while (t->keys[i] && t->keys[i] != p)
        i = (i + 1) & t->mask;
    return i;
}

UV storable_seen_fetch(struct storable_cxt *cxt, const void *sv)
{
    const struct storable_seen_tbl *const t = cxt->seen_ptrs;
    const size_t i = S_seen_slot(t, sv);
    return t->keys[i] ? t->vals[i] : 0;
}

void storable_seen_store(struct storable_cxt *cxt, const void *sv, UV tag_plus_one)
{
    struct storable_seen_tbl *t = cxt->seen_ptrs;
    if ((t->count + 1) * 2 > t->mask + 1) {
        /* Kept at most half full: twice the slots, every entry placed again. */
        const void **const okeys = t->keys;
        UV *const ovals = t->vals;
        const size_t omask = t->mask;
        t->mask = omask * 2 + 1;
        t->keys = (const void **)Tarn_safesyscalloc(t->mask + 1, sizeof(*t->keys));
        t->vals = (UV *)Tarn_safesysmalloc((t->mask + 1) * sizeof(*t->vals));
        for (size_t j = 0; j <= omask; j++)
            if (okeys[j]) {
                const size_t k = S_seen_slot(t, okeys[j]);
                t->keys[k] = okeys[j];
                t->vals[k] = ovals[j];
            }
        Tarn_safesysfree(okeys);
        Tarn_safesysfree(ovals);
    }
    const size_t i = S_seen_slot(t, sv);
    if (!t->keys[i]) {
        t->keys[i] = sv;
        t->count++;
    }
    t->vals[i] = tag_plus_one;
}

/* ---- Contexts ---- */

static struct storable_cxt *S_cxt_of(SV *rv)
{
    return (struct storable_cxt *)(void *)SvPVX(SvRV(rv));
}

/* A zero-filled record in a new value blessed into Storable::Cxt; the reference owns it. */
static struct storable_cxt *S_new_context(void)
{
    SV *const self = Tarn_newSV(sizeof(struct storable_cxt));
    memset(SvPVX(self), 0, sizeof(struct storable_cxt));
    SV *const rv = Tarn_newRV_noinc(self);
    Tarn_sv_bless(rv, Tarn_gv_stashpv("Storable::Cxt", GVarg_ADD));
    struct storable_cxt *const cxt = S_cxt_of(rv);
    cxt->self_ref = rv;
    cxt->undef_tag = -1;
    cxt->cached_forgive_me = -1;
    cxt->cached_deparse = -1;
    cxt->cached_canonical = -1;
    cxt->cached_future_minor = -1;
    cxt->live_next = S_live;
    if (S_live)
        S_live->live_prev = cxt;
    S_live = cxt;
    return cxt;
}

/* A fresh context becomes current. An idle current context is released first (its buffers with it); one in
   use belongs to an operation still running and is left to it. */
static void S_init_perinterp(void)
{
    if (Context_ptr && !Context_ptr->in_use && !Context_ptr->parent) {
        SV *const old = Context_ptr->self_ref;
        Context_ptr = nullptr;
        SvREFCNT_dec(old);
    }
    Context_ptr = S_new_context();
}

struct storable_cxt *storable_current(void)
{
    if (!Context_ptr)
        Context_ptr = S_new_context();
    return Context_ptr;
}

static struct storable_cxt *S_allocate_context(struct storable_cxt *parent)
{
    struct storable_cxt *const cxt = S_new_context();
    cxt->parent = parent->self_ref;
    cxt->parent_rec = parent;
    Context_ptr = cxt;
    return cxt;
}

static void S_free_context(struct storable_cxt *cxt)
{
    Context_ptr = cxt->parent_rec;
    SvREFCNT_dec(cxt->self_ref);
}

static void S_reset_context(struct storable_cxt *cxt)
{
    cxt->in_use = 0;
    cxt->dirty = 0;
    cxt->operation &= ~(U32)(CXT_STORING | CXT_RETRIEVING);
}

/* The class table's entries are integer values: freeing the hash frees them. */
static void S_clean_store_context(struct storable_cxt *cxt)
{
    if (cxt->class_ids) {
        HV *const hv = cxt->class_ids;
        cxt->class_ids = nullptr;
        SvREFCNT_dec(hv);
    }
    /* The table of values written is kept for the next store, as the memory buffer is. */
    if (cxt->hook_cache) {
        HV *const hv = cxt->hook_cache;
        cxt->hook_cache = nullptr;
        SvREFCNT_dec(hv);
    }
    if (cxt->hook_kept) {
        AV *const av = cxt->hook_kept;
        cxt->hook_kept = nullptr;
        SvREFCNT_dec(av);
    }
    cxt->cached_forgive_me = -1;
    cxt->cached_deparse = -1;
    cxt->cached_canonical = -1;
    if (cxt->eval_setting) {
        SV *const sv = cxt->eval_setting;
        cxt->eval_setting = nullptr;
        SvREFCNT_dec(sv);
    }
    S_reset_context(cxt);
}

/* Every setting is read anew by the next operation, a retrieve as much as a store. */
static void S_clean_retrieve_context(struct storable_cxt *cxt)
{
    AV *const seen = cxt->seen_values;
    AV *const names = cxt->class_names;
    HV *const cache = cxt->hook_cache;
    HV *const old = cxt->old_tags;
    AV *const kept = cxt->hook_kept;
    cxt->hook_kept = nullptr;
    cxt->seen_values = nullptr;
    cxt->class_names = nullptr;
    cxt->hook_cache = nullptr;
    cxt->old_tags = nullptr;
    cxt->undef_tag = -1;
    cxt->cached_future_minor = -1;
    cxt->cached_forgive_me = -1;
    if (cxt->eval_setting) {
        SV *const sv = cxt->eval_setting;
        cxt->eval_setting = nullptr;
        SvREFCNT_dec(sv);
    }
    S_reset_context(cxt);
    SvREFCNT_dec(seen);
    SvREFCNT_dec(names);
    SvREFCNT_dec(cache);
    SvREFCNT_dec(old);
    SvREFCNT_dec(kept);
}

static void S_clean_context(struct storable_cxt *cxt)
{
    if (cxt->operation & CXT_RETRIEVING)
        storable_discard_seen(cxt);
    if (cxt->membuf_borrowed) {
        cxt->membuf = cxt->saved_membuf;
        cxt->membuf_borrowed = 0;
    }
    if (cxt->operation & CXT_RETRIEVING)
        S_clean_retrieve_context(cxt);
    else if (cxt->operation & CXT_STORING)
        S_clean_store_context(cxt);
    else
        S_reset_context(cxt);
}

/* Run when the scope of an entry point is left. An operation still marked in use was abandoned by a jump (a
   croak of Storable's own or an error of script code it called): its tables are released now, and a nested
   context gives the current place back to its parent, so that nothing stays in use or leaks. */
static void S_operation_left(void *p)
{
    SV *const rv = (SV *)p;
    struct storable_cxt *const cxt = S_cxt_of(rv);
    if (cxt->in_use) {
        S_clean_context(cxt);
        if (cxt->parent && Context_ptr == cxt)
            S_free_context(cxt);
    }
    SvREFCNT_dec(rv);
}

/* The context an operation runs on: the current one, cleaned when a croak left it dirty, or a nested one
   when a hook runs this operation from inside another. The caller has entered a scope. */
static struct storable_cxt *S_begin(void)
{
    struct storable_cxt *cxt = storable_current();
    if (cxt->dirty)
        S_clean_context(cxt);
    if (cxt->in_use)
        cxt = S_allocate_context(cxt);
    else
        S_set_stack_floor();
    cxt->in_use = 1;
    SAVEDESTRUCTOR_X(S_operation_left, SvREFCNT_inc(cxt->self_ref));
    return cxt;
}

/* ---- The header ---- */

static int S_magic_write(struct storable_cxt *cxt)
{
    static const unsigned char network_file[] = {'t', 'r', 'n', '0', (STORABLE_BIN_MAJOR << 1) | 1,
                                                 STORABLE_BIN_WRITE_MINOR};
    unsigned char native[19];
    memcpy(native, magicstr, 4);
    native[4] = STORABLE_BIN_MAJOR << 1;
    native[5] = STORABLE_BIN_WRITE_MINOR;
    native[6] = 8;
    memcpy(native + 7, byteorderstr, 8);
    native[15] = (unsigned char)sizeof(int);
    native[16] = (unsigned char)sizeof(long);
    native[17] = (unsigned char)sizeof(char *);
    native[18] = (unsigned char)sizeof(NV);
    const unsigned char *header = cxt->netorder ? network_file : native;
    STRLEN len = cxt->netorder ? sizeof(network_file) : sizeof(native);
    if (!cxt->handle) {
        header += 4;
        len -= 4;
    }
    return storable_write(cxt, header, len);
}

/* Reads and checks the header; false when the image ends inside it. The other refusals croak. */
static bool S_magic_check(struct storable_cxt *cxt)
{
    unsigned char buf[255 + 4]; /* a byte-order string of up to 255 bytes and the four sizes */
    int version_major, version_minor = 0;
    int use_network_order;
    int c;
    bool oldest = false; /* the oldest form: the byte after the old magic is the byte-order length */

    if (cxt->handle) {
        if (storable_read(cxt, buf, 5) < 0)
            return false;
        if (memcmp(buf, magicstr, 4) != 0) {
            if (storable_read(cxt, buf + 5, 6) < 0)
                return false;
            if (memcmp(buf, old_magicstr, 10) != 0)
                storable_croak(cxt, "File is not a tarn storable");
            c = buf[10];
            oldest = c > 1;
        } else {
            c = buf[4];
        }
    } else {
        c = storable_getc(cxt);
        if (c < 0)
            return false;
    }

    if (oldest) {
        version_major = -1;
    } else {
        version_major = c >> 1;
    }
    cxt->reader_table = version_major > 0 ? sv_retrieve : sv_old_retrieve;
    if (version_major > 1) {
        version_minor = storable_getc(cxt);
        if (version_minor < 0)
            return false;
    }
    cxt->image_major = version_major;
    cxt->image_minor = version_minor;
    if (version_major > STORABLE_BIN_MAJOR ||
        (version_major == STORABLE_BIN_MAJOR && version_minor > STORABLE_BIN_MINOR)) {
        int accept = 0;
        if (version_major == STORABLE_BIN_MAJOR) {
            if (cxt->cached_future_minor < 0)
                cxt->cached_future_minor = storable_setting("Storable::accept_future_minor");
            accept = cxt->cached_future_minor;
        }
        if (!accept)
            storable_croak(cxt, "Storable binary image v%d.%d more recent than I am (v%d.%d)", version_major,
                           version_minor, STORABLE_BIN_MAJOR, STORABLE_BIN_MINOR);
    }

    use_network_order = c & 1;
    cxt->netorder = use_network_order;
    if (use_network_order)
        return true;

    STRLEN len;
    if (oldest) {
        len = (STRLEN)c;
    } else {
        c = storable_getc(cxt);
        if (c < 0)
            return false;
        len = (STRLEN)c;
    }
    const STRLEN extra = (version_major >= 2 && version_minor >= 2) ? 4 : 3;
    if (storable_read(cxt, buf, len + extra) < 0)
        return false;
    if (len != 8 || memcmp(buf, byteorderstr, 8) != 0)
        storable_croak(cxt, "Byte order is not compatible");
    if (buf[len] != sizeof(int))
        storable_croak(cxt, "Integer size is not compatible");
    if (buf[len + 1] != sizeof(long))
        storable_croak(cxt, "Long integer size is not compatible");
    if (buf[len + 2] != sizeof(char *))
        storable_croak(cxt, "Pointer size is not compatible");
    if (extra == 4 && buf[len + 3] != sizeof(NV))
        storable_croak(cxt, "Double size is not compatible");
    return true;
}

/* ---- Drivers ---- */

static void S_init_store_context(struct storable_cxt *cxt, TarnIO f, U32 optype, int network_order)
{
    cxt->operation = optype | CXT_STORING;
    cxt->netorder = network_order;
    cxt->cached_forgive_me = -1;
    cxt->cached_deparse = -1;
    cxt->cached_canonical = -1;
    cxt->eval_setting = nullptr;
    cxt->tag_count = -1;
    cxt->class_count = -1;
    cxt->handle = f;
    if (!cxt->seen_ptrs) {
        cxt->seen_ptrs = S_seen_new();
    } else if (cxt->seen_ptrs->count) {
        memset(cxt->seen_ptrs->keys, 0, (cxt->seen_ptrs->mask + 1) * sizeof(*cxt->seen_ptrs->keys));
        cxt->seen_ptrs->count = 0;
    }
    cxt->class_ids = Tarn_newHV();
    Tarn_hv_ksplit(cxt->class_ids, 4096);
    cxt->hook_cache = Tarn_newHV();
    cxt->hook_kept = Tarn_newAV();
}

static int S_do_store_in(struct storable_cxt *cxt, TarnIO f, SV *sv, U32 optype, int network_order, SV **res)
{
    if (!SvROK(sv))
        storable_croak(cxt, "Not a reference");
    sv = SvRV(sv);
    if (!f) {
        if (!cxt->membuf.base) {
            cxt->membuf.base = (char *)Tarn_safesysmalloc(MEMBUF_CHUNK);
            cxt->membuf.size = MEMBUF_CHUNK;
        }
        cxt->membuf.cursor = cxt->membuf.base;
        cxt->membuf.end = cxt->membuf.base + cxt->membuf.size;
    }
    S_init_store_context(cxt, f, optype, network_order);
    if (S_magic_write(cxt) < 0) {
        S_clean_store_context(cxt);
        return 0;
    }
    const int status = store(cxt, sv);
    if (!f && res)
        *res = Tarn_newSVpvn(cxt->membuf.base, (STRLEN)(cxt->membuf.cursor - cxt->membuf.base));
    S_clean_store_context(cxt);
    if (cxt->parent && !(optype & CXT_CLONING))
        S_free_context(cxt);
    return status == 0;
}

int do_store(TarnIO f, SV *sv, U32 optype, int network_order, SV **res)
{
    ENTER;
    struct storable_cxt *const cxt = S_begin();
    const int ok = S_do_store_in(cxt, f, sv, optype, network_order, res);
    LEAVE;
    return ok;
}

static void S_init_retrieve_context(struct storable_cxt *cxt, U32 optype, int is_tainted)
{
    cxt->hook_cache = Tarn_newHV();
    cxt->old_tags = cxt->reader_table == sv_old_retrieve ? Tarn_newHV() : nullptr;
    cxt->seen_values = Tarn_newAV();
    cxt->class_names = Tarn_newAV();
    cxt->hook_kept = Tarn_newAV();
    cxt->undef_tag = -1;
    cxt->tainted_input = is_tainted;
    cxt->operation = optype | CXT_RETRIEVING;
    cxt->in_use = 1;
    cxt->tag_count = 0;
    cxt->class_count = 0;
}

/* The retrieve proper, from a handle, a frozen string or (neither) the context's own buffer. */
static SV *S_do_retrieve_in(struct storable_cxt *cxt, TarnIO f, SV *in, U32 optype)
{
    if (!cxt->key_buffer.base) {
        cxt->key_buffer.base = (char *)Tarn_safesysmalloc(KEYBUF_INIT);
        cxt->key_buffer.size = KEYBUF_INIT;
    }
    /* The settings a header check may read are read anew for every operation. */
    cxt->cached_future_minor = -1;
    cxt->operation = optype | CXT_RETRIEVING;
    int is_tainted;
    if (f) {
        cxt->handle = f;
        if (!S_magic_check(cxt))
            storable_croak(cxt, "Magic number checking on storable %s failed", "file");
        is_tainted = 1;
    } else if (in) {
        if (SvUTF8(in)) {
            STRLEN len;
            const char *const pv = SvPV(in, len);
            SV *const copy = Tarn_sv_2mortal(Tarn_newSVpvn(pv, len));
            SvUTF8_on(copy);
            if (!Tarn_sv_utf8_downgrade(copy, true))
                storable_croak(cxt, "Frozen string corrupt - contains characters outside 0-255");
            in = copy;
        }
        if (!SvPOKp(in))
            storable_croak(cxt, "Not a scalar string");
        cxt->saved_membuf = cxt->membuf;
        cxt->membuf_borrowed = 1;
        cxt->membuf.base = SvPVX(in);
        cxt->membuf.size = SvCUR(in);
        cxt->membuf.cursor = cxt->membuf.base;
        cxt->membuf.end = cxt->membuf.base + SvCUR(in);
        cxt->handle = nullptr;
        if (!S_magic_check(cxt))
            storable_croak(cxt, "Magic number checking on storable %s failed", "string");
        is_tainted = SvMAGICAL(in) ? Tarn_sv_tainted(in) : 0;
    } else {
        cxt->handle = nullptr;
        if (!S_magic_check(cxt))
            storable_croak(cxt, "Magic number checking on storable %s failed", "string");
        is_tainted = cxt->tainted_input;
    }
    S_init_retrieve_context(cxt, optype, is_tainted);
    /* Readers hand out values that seen_values owns: the root is taken over before that is freed. */
    SV *sv = retrieve(cxt, nullptr);
    if (sv)
        SvREFCNT_inc(sv);
    if (cxt->membuf_borrowed) {
        cxt->membuf = cxt->saved_membuf;
        cxt->membuf_borrowed = 0;
    }
    const bool pre_06_fmt = cxt->old_tags != nullptr;
    if (!sv)
        storable_discard_seen(cxt);
    S_clean_retrieve_context(cxt);
    if (cxt->parent)
        S_free_context(cxt);

    if (!sv)
        return &TL_sv_undef;
    if (pre_06_fmt && SvROK(sv) && SvOBJECT(SvRV(sv)))
        return Tarn_sv_2mortal(sv);
    if (SvOBJECT(sv)) {
        HV *const stash = SvSTASH(sv);
        SV *const rv = Tarn_newRV_noinc(sv);
        if (stash && TL_amagic_generation && Tarn_Gv_AMupdate(stash, false))
            SvFLAGS(sv) |= SVf_AMAGIC;
        return Tarn_sv_2mortal(rv);
    }
    return Tarn_sv_2mortal(Tarn_newRV_noinc(sv));
}

static SV *S_do_retrieve(TarnIO f, SV *in, U32 optype)
{
    ENTER;
    struct storable_cxt *const cxt = S_begin();
    SV *const result = S_do_retrieve_in(cxt, f, in, optype);
    LEAVE;
    return result;
}

/* A deep copy: a native memory image written and read back on the same context. */
static SV *S_dclone(SV *sv)
{
    ENTER;
    struct storable_cxt *cxt = storable_current();
    if (cxt->dirty)
        S_clean_context(cxt);
    if (SvTYPE(sv) == SVt_PVLV && SvRMAGICAL(sv) && Tarn_mg_find(sv, TARN_MAGIC_tiedelem))
        Tarn_mg_get(sv);
    cxt = S_begin();
    if (!S_do_store_in(cxt, nullptr, sv, CXT_CLONING, 0, nullptr)) {
        LEAVE;
        return &TL_sv_undef;
    }
    /* The store leaves a nested context current for the read. */
    cxt->membuf.end = cxt->membuf.cursor;
    cxt->membuf.cursor = cxt->membuf.base;
    cxt->tainted_input = SvMAGICAL(sv) ? Tarn_sv_tainted(sv) : 0;
    cxt->in_use = 1;
    SV *const result = S_do_retrieve_in(cxt, nullptr, nullptr, CXT_CLONING);
    LEAVE;
    return result;
}

/* ---- The registered functions ---- */

TARN_XS(XS_Storable_Cxt_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "self");
    SV *const self = ST(0);
    if (!SvROK(self) || SvTYPE(SvRV(self)) < SVt_PV)
        XSRETURN_EMPTY;
    /* A value a script blessed into this class is no record of this module's: it is left alone. */
    struct storable_cxt *const cxt = (struct storable_cxt *)(void *)SvPVX(SvRV(self));
    struct storable_cxt *live = S_live;
    while (live && live != cxt)
        live = live->live_next;
    if (!live)
        XSRETURN_EMPTY;
    if (cxt->live_prev)
        cxt->live_prev->live_next = cxt->live_next;
    else
        S_live = cxt->live_next;
    if (cxt->live_next)
        cxt->live_next->live_prev = cxt->live_prev;
    /* A record freed while it is in the current chain (at the interpreter's end) takes the chain with it. */
    for (struct storable_cxt *c = Context_ptr; c; c = c->parent_rec)
        if (c == cxt) {
            Context_ptr = nullptr;
            break;
        }
    for (struct storable_cxt *c = S_live; c; c = c->live_next)
        if (c->parent_rec == cxt)
            c->parent_rec = nullptr;
    Tarn_safesysfree(cxt->key_buffer.base);
    cxt->key_buffer.base = nullptr;
    if (cxt->seen_ptrs) {
        S_seen_free(cxt->seen_ptrs);
        cxt->seen_ptrs = nullptr;
    }
    if (cxt->membuf_borrowed)
        Tarn_safesysfree(cxt->saved_membuf.base);
    else
        Tarn_safesysfree(cxt->membuf.base);
    cxt->membuf.base = cxt->saved_membuf.base = nullptr;
    XSRETURN_EMPTY;
}

TARN_XS(XS_Storable_init_perinterp)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    S_init_perinterp();
    XSRETURN_EMPTY;
}

/* The stream a file operation needs: a handle without it (not open, or open the other way only) fails the
   call with a warning rather than falling back on the memory image. */
static TarnIO S_stream(SV *arg, bool output)
{
    IO *const io = Tarn_sv_2io(arg);
    TarnIO const fp = io ? (output ? IoOFP(io) : IoIFP(io)) : nullptr;
    if (!fp)
        Tarn_ck_warner_d(packWARN(WARN_IO), "Storable: the handle has no %s stream", output ? "output" : "input");
    return fp;
}

/* pstore and net_pstore; ix is the network order. */
TARN_XS(XS_Storable_pstore)
{
    dXSI32;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "f, obj");
    TarnIO const fp = S_stream(ST(0), true);
    if (!fp)
        XSRETURN_UNDEF;
    const int ok = do_store(fp, ST(1), 0, ix, nullptr);
    XSRETURN_IV(ok);
}

/* mstore and net_mstore. */
TARN_XS(XS_Storable_mstore)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    SV *res = nullptr;
    if (!do_store(nullptr, ST(0), 0, ix, &res)) {
        SvREFCNT_dec(res);
        XSRETURN_UNDEF;
    }
    ST(0) = Tarn_sv_2mortal(res);
    XSRETURN(1);
}

TARN_XS(XS_Storable_pretrieve)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "f");
    TarnIO const fp = S_stream(ST(0), false);
    if (!fp)
        XSRETURN_UNDEF;
    ST(0) = S_do_retrieve(fp, nullptr, 0);
    XSRETURN(1);
}

TARN_XS(XS_Storable_mretrieve)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = S_do_retrieve(nullptr, ST(0), 0);
    XSRETURN(1);
}

TARN_XS(XS_Storable_dclone)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = S_dclone(ST(0));
    XSRETURN(1);
}

/* last_op_in_netorder (0), is_storing (1), is_retrieving (2). */
TARN_XS(XS_Storable_last_op_in_netorder)
{
    dXSI32;
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    const struct storable_cxt *const cxt = storable_current();
    IV r;
    if (ix == 0)
        r = cxt->netorder;
    else if (ix == 1)
        r = cxt->in_use && (cxt->operation & CXT_STORING) ? 1 : 0;
    else
        r = cxt->in_use && (cxt->operation & CXT_RETRIEVING) ? 1 : 0;
    XSRETURN_IV(r);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Storable::Cxt::DESTROY", XS_Storable_Cxt_DESTROY, nullptr, 0},
    {"Storable::init_perinterp", XS_Storable_init_perinterp, "", 0},
    {"Storable::pstore", XS_Storable_pstore, "$$", 0},
    {"Storable::net_pstore", XS_Storable_pstore, "$$", 1},
    {"Storable::mstore", XS_Storable_mstore, "$", 0},
    {"Storable::net_mstore", XS_Storable_mstore, "$", 1},
    {"Storable::pretrieve", XS_Storable_pretrieve, "$", 0},
    {"Storable::mretrieve", XS_Storable_mretrieve, "$", 0},
    {"Storable::dclone", XS_Storable_dclone, "$", 0},
    {"Storable::last_op_in_netorder", XS_Storable_last_op_in_netorder, "", 0},
    {"Storable::is_storing", XS_Storable_last_op_in_netorder, "", 1},
    {"Storable::is_retrieving", XS_Storable_last_op_in_netorder, "", 2},
};

/* At the interpreter's end the context chain goes with it. */
static void S_release_context(void *)
{
    while (Context_ptr) {
        struct storable_cxt *const cxt = Context_ptr;
        SV *const rv = cxt->self_ref;
        Context_ptr = cxt->parent_rec;
        SvREFCNT_dec(rv);
    }
}

TARN_BOOT(Storable)
{
    TARN_XS_REGISTER(S_subs, "Storable");
    HV *const stash = Tarn_gv_stashpv("Storable", GVarg_ADD);
    Tarn_newCONSTSUB(stash, "BIN_MAJOR", Tarn_newSViv(STORABLE_BIN_MAJOR));
    Tarn_newCONSTSUB(stash, "BIN_MINOR", Tarn_newSViv(STORABLE_BIN_MINOR));
    Tarn_newCONSTSUB(stash, "BIN_WRITE_MINOR", Tarn_newSViv(STORABLE_BIN_WRITE_MINOR));
    const bool first = Context_ptr == nullptr;
    S_init_perinterp();
    if (first)
        Tarn_call_atexit(S_release_context, nullptr);
    (void)Tarn_gv_fetchpv("Storable::drop_utf8", GVarg_ADDMULTI, SVt_PV);
    TARN_BOOT_DONE;
}
