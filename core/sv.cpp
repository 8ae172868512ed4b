// sv.cpp: value heads and bodies: arenas and free lists, the type ladder, string buffers, reference counts,
// destruction, mortal values and the value constructors.
#include <dirent.h>
#include <limits.h>
#include <stddef.h>

#include "tarn.h"
#include "pp.h"

/* ---- Body descriptors: one row per type. ---- */

struct body_details {
    U8 body_size;   /* bytes allocated */
    U8 copy;        /* bytes of the old body kept on an upgrade */
    U8 offset;      /* distance from the body base to the start of the allocation */
    U8 bits;        /* type << 4, then cant_upgrade, no-nv, arena */
    U64 arena_size;
};
static_assert(sizeof(struct body_details) == 16, "one 16-byte row per type");

#define BD_CANT_UPGRADE 0x8
#define BD_NONV 0x4
#define BD_ARENA 0x2
#define BD(t, size, copy, off, bits, asz) { size, copy, off, (U8)(((t) << 4) | (bits)), asz }

static const struct body_details bodies_by_type[] = {
    BD(SVt_NULL, 32, 0, 0, BD_NONV, 4064),
    BD(SVt_BIND, 0, 0, 0, BD_CANT_UPGRADE | BD_NONV, 0),
    BD(SVt_IV, 24, 8, 24, BD_NONV, 4080),
    BD(SVt_NV, 8, 8, 0, BD_ARENA, 4080),
    BD(SVt_PV, 16, 16, 8, BD_NONV | BD_ARENA, 3880),
    BD(SVt_PVIV, 24, 24, 8, BD_NONV | BD_ARENA, 3880),
    BD(SVt_PVNV, 32, 32, 0, BD_ARENA, 4064),
    BD(SVt_PVMG, 48, 48, 0, BD_ARENA, 4080),
    BD(SVt_REGEXP, 152, 152, 8, BD_NONV | BD_ARENA, 2888),
    BD(SVt_PVGV, 48, 48, 0, BD_CANT_UPGRADE | BD_ARENA, 4080),
    BD(SVt_PVLV, 80, 80, 0, BD_CANT_UPGRADE | BD_ARENA, 4080),
    BD(SVt_PVAV, 40, 40, 8, BD_CANT_UPGRADE | BD_NONV | BD_ARENA, 3688),
    BD(SVt_PVHV, 40, 40, 8, BD_CANT_UPGRADE | BD_NONV | BD_ARENA, 3688),
    BD(SVt_PVCV, 136, 136, 8, BD_CANT_UPGRADE | BD_NONV | BD_ARENA, 3128),
    BD(SVt_PVFM, 136, 136, 8, BD_CANT_UPGRADE | BD_NONV, 2232),
    BD(SVt_PVIO, 144, 144, 8, BD_CANT_UPGRADE | BD_NONV | BD_ARENA, 3640),
    /* Stands for the IV row when an IV holding a reference is upgraded: nothing of the old body is copied. */
    BD(SVt_IV, 0, 0, 0, BD_NONV, 0),
};

#define HEAD_ARENA_SIZE 4080
#define ARENA_SET_SIZE 4072

struct arena_desc {
    char *arena;
    U64 size;
    U32 utype;
};

struct arena_set {
    struct arena_set *next;
    U32 set_size;
    U32 curr;
    struct arena_desc set[169];
};
static_assert(sizeof(struct arena_set) == ARENA_SET_SIZE, "arena-set block size");

/* ---- Head arenas. ---- */

/* Head 0 of an arena is its header: the body word chains arenas, the count word holds the head count. */
static void S_sv_add_arena(char *ptr, U32 size)
{
    SV *sva = (SV *)ptr;
    U32 count = size / sizeof(SV);
    sva->sv_any = TL_sv_arenaroot;
    sva->sv_refcnt = count;
    sva->sv_flags = 0;
    TL_sv_arenaroot = sva;
    TL_sv_root = sva + 1;
    SV *sv = sva + 1;
    SV *svend = sva + count - 1;
    while (sv < svend) {
        sv->sv_any = (void *)(sv + 1);
        sv->sv_refcnt = 0;
        sv->sv_flags = SVTYPE_FREE;
        sv++;
    }
    sv->sv_any = nullptr;
    sv->sv_refcnt = 0;
    sv->sv_flags = SVTYPE_FREE;
}

/* How many values the list of values waiting to be destroyed has room for at first. */
#define TARN_FREE_STACK_START 256

static SV *S_more_sv(void)
{
    if (TL_nice_chunk) {
        char *chunk = (char *)TL_nice_chunk;
        U32 size = TL_nice_chunk_size;
        TL_nice_chunk = nullptr;
        TL_nice_chunk_size = 0;
        S_sv_add_arena(chunk, size);
    } else {
        S_sv_add_arena((char *)Tarn_safesysmalloc(HEAD_ARENA_SIZE), HEAD_ARENA_SIZE);
    }
    /* The list of values waiting to be destroyed gets its room with the first heads: a program that has run
       out of memory still destroys a deep chain from it. */
    if (UNLIKELY(!TL_sv_free_stack)) {
        TL_sv_free_max = TARN_FREE_STACK_START;
        Newx(TL_sv_free_stack, TL_sv_free_max, SV *);
    }
    SV *sv = TL_sv_root;
    TL_sv_root = (SV *)sv->sv_any;
    ++TL_sv_count;
    return sv;
}

static inline SV *S_new_head(void)
{
    SV *sv;
    if (LIKELY(TL_sv_root != nullptr)) {
        sv = TL_sv_root;
        TL_sv_root = (SV *)sv->sv_any;
        ++TL_sv_count;
    } else {
        sv = S_more_sv();
    }
    sv->sv_any = nullptr;
    sv->sv_refcnt = 1;
    sv->sv_flags = 0;
    sv->sv_u.svu_pv = nullptr;
    return sv;
}

/* An integer head: its slot is in the head itself, where the upgrade to SVt_IV places it. */
static inline SV *S_new_iv_at_once(IV i, U32 uv_flag)
{
    SV *sv = S_new_head();
    SvANY(sv) = (void *)((char *)sv - 8);
    SvFLAGS(sv) = SVt_IV | SVf_IOK | SVp_IOK | uv_flag;
    sv->sv_u.svu_iv = i;
    return sv;
}

static inline void S_del_head(SV *sv, U32 oldflags)
{
    sv->sv_flags = SVTYPE_FREE;
    if (!(oldflags & SVf_BREAK)) {
        sv->sv_any = TL_sv_root;
        TL_sv_root = sv;
    }
    --TL_sv_count;
}

void Tarn_offer_nice_chunk(void *chunk, U32 chunk_size)
{
    if (chunk_size <= TL_nice_chunk_size) {
        Safefree(chunk);
        return;
    }
    Safefree(TL_nice_chunk);
    TL_nice_chunk = chunk;
    TL_nice_chunk_size = chunk_size;
}

/* ---- Body arenas. ---- */

void *Tarn_get_arena(size_t arena_size, U32 svtype)
{
    struct arena_set *aroot = TL_body_arenas;
    if (!aroot || aroot->curr >= aroot->set_size) {
        struct arena_set *newroot = (struct arena_set *)Tarn_safesyscalloc(1, ARENA_SET_SIZE);
        newroot->set_size = 169;
        newroot->next = aroot;
        TL_body_arenas = aroot = newroot;
    }
    U32 curr = aroot->curr++;
    struct arena_desc *adesc = &aroot->set[curr];
    adesc->arena = (char *)Tarn_safesysmalloc(arena_size);
    adesc->size = arena_size;
    adesc->utype = svtype;
    return adesc->arena;
}

static void *S_more_bodies(U32 sv_type)
{
    const struct body_details *bdp = &bodies_by_type[sv_type];
    const size_t body_size = bdp->body_size;
    char *start = (char *)Tarn_get_arena(bdp->arena_size, sv_type);
    const size_t count = bdp->arena_size / body_size;
    char *end = start + (count - 1) * body_size;
    TL_body_roots[sv_type] = start;
    while (start < end) {
        char *next = start + body_size;
        *(void **)start = next;
        start = next;
    }
    *(void **)start = nullptr;
    return TL_body_roots[sv_type];
}

/* A body from a type's free list (not zeroed). Free lists 0 and 2 serve hash entries and pointer-table entries. */
void *Tarn_new_body(U32 sv_type)
{
    void **root = (void **)&TL_body_roots[sv_type];
    void *body = *root ? *root : S_more_bodies(sv_type);
    *root = *(void **)body;
    return body;
}

void Tarn_del_body(U32 sv_type, void *body)
{
    *(void **)body = TL_body_roots[sv_type];
    TL_body_roots[sv_type] = body;
}

/* Whether p starts a body slot in an arena of sv_type's free list, live or free: the cheap test that an address
   handed in from outside is a body of that kind at all. */
bool Tarn_sv_body_in_arena(const void *p, U32 sv_type)
{
    if (sv_type >= SVt_LAST || !bodies_by_type[sv_type].body_size)
        return false;
    const size_t body_size = bodies_by_type[sv_type].body_size;
    const char *const at = (const char *)p;
    for (const struct arena_set *aroot = TL_body_arenas; aroot; aroot = aroot->next)
        for (U32 i = 0; i < aroot->curr; i++) {
            const struct arena_desc *const a = &aroot->set[i];
            if (a->utype != sv_type || at < a->arena || at >= a->arena + a->size)
                continue;
            const size_t off = (size_t)(at - a->arena);
            return off % body_size == 0 && off + body_size <= a->size;
        }
    return false;
}

static void *S_new_body_zeroed(U32 sv_type)
{
    void *body = Tarn_new_body(sv_type);
    memset(body, 0, bodies_by_type[sv_type].body_size);
    return body;
}

/* ---- The type ladder. ---- */

void Tarn_sv_upgrade(SV *sv, svtype new_type)
{
    const svtype old_type = SvTYPE(sv);
    const struct body_details *old_type_details = &bodies_by_type[old_type];
    void *old_body = SvANY(sv);
    SV *referent = nullptr;

    if (old_type == new_type)
        return;

    if (new_type != SVt_PV && SvIsCOW_shared_hash(sv))
        Tarn_sv_force_normal_flags(sv, 0);

    switch (old_type) {
    case SVt_NULL:
        break;
    case SVt_IV:
        if (SvROK(sv)) {
            referent = SvRV(sv);
            old_type_details = &bodies_by_type[SVt_LAST];
            if (new_type == SVt_NV)
                new_type = SVt_PVNV;
        } else if (new_type == SVt_NV) {
            new_type = SVt_PVNV;
        } else if (new_type == SVt_PV) {
            new_type = SVt_PVIV;
        }
        break;
    case SVt_NV:
        if (new_type < SVt_PVNV)
            new_type = SVt_PVNV;
        break;
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        break;
    default:
        if (old_type_details->bits & BD_CANT_UPGRADE)
            Tarn_croak("Can't upgrade %s (%lu) to %lu", Tarn_sv_reftype(sv, 0), (unsigned long)old_type,
                       (unsigned long)new_type);
        /* A pattern body is larger than these bodies: copying it in would overrun them. */
        if (old_type == SVt_REGEXP
            && (new_type == SVt_PVGV || new_type == SVt_PVLV || new_type == SVt_PVCV || new_type == SVt_PVFM))
            Tarn_croak("Can't upgrade %s (%lu) to %lu", Tarn_sv_reftype(sv, 0), (unsigned long)old_type,
                       (unsigned long)new_type);
        break;
    }

    if (new_type < old_type)
        Tarn_croak("sv_upgrade from type %d down to type %d", (int)old_type, (int)new_type);

    const struct body_details *new_type_details = &bodies_by_type[new_type];
    SvFLAGS(sv) = (SvFLAGS(sv) & ~(U32)SVTYPEMASK) | (U32)new_type;

    switch (new_type) {
    case SVt_IV:
        SvANY(sv) = (void *)((char *)sv - 8);
        sv->sv_u.svu_iv = 0;
        return;
    case SVt_NV:
        SvANY(sv) = S_new_body_zeroed(SVt_NV);
        SvNV_set(sv, 0.0);
        return;
    case SVt_PVAV:
    case SVt_PVHV: {
        char *alloc = (char *)S_new_body_zeroed(new_type);
        SvANY(sv) = alloc - new_type_details->offset;
        if (new_type == SVt_PVAV) {
            AvMAX(sv) = -1;
            AvFILLp(sv) = -1;
            AvALLOC(sv) = nullptr;
            AvREIFY_off(sv);
            AvREAL_on(sv);
        } else {
            SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8);
            if (SvOOK(sv) && old_type >= SVt_PV)
                Tarn_sv_backoff(sv);
            SvOOK_off(sv);
            HvSHAREKEYS_on(sv);
            HvMAX(sv) = 7;
            HvFILL(sv) = 0;
        }
        if (old_type >= SVt_PVMG) {
            SvMAGIC(sv) = ((XPVMG *)old_body)->xmg_u.xmg_magic;
            SvSTASH(sv) = ((XPVMG *)old_body)->xmg_stash;
        }
        /* A string buffer the old body owned would otherwise be read as elements or buckets. */
        if (old_type >= SVt_PV && !referent && !(SvFLAGS(sv) & SVf_ROK) && sv->sv_u.svu_pv
            && ((XPV *)old_body)->xpv_len_u.xpvlenu_len)
            Safefree(sv->sv_u.svu_pv);
        sv->sv_u.svu_pv = nullptr;
        if (old_type == SVt_IV && referent) {
            /* A reference can't become a container: keep the count it held. */
            SvREFCNT_dec(referent);
        }
        SvROK_off(sv);
        break;
    }
    case SVt_REGEXP:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
    case SVt_PVGV:
    case SVt_PVLV:
    case SVt_PVCV:
    case SVt_PVFM:
    case SVt_PVIO: {
        if (new_type == SVt_REGEXP)
            SvFAKE_on(sv);
        char *new_base;
        if (new_type_details->bits & BD_ARENA)
            new_base = (char *)S_new_body_zeroed(new_type) - new_type_details->offset;
        else
            /* A body outside the arenas is allocated from its base, so that the body pointer is the
               allocation itself (the bytes before the first field used stay unused). */
            new_base = (char *)Tarn_safesyscalloc(1, (size_t)new_type_details->offset + new_type_details->body_size);
        if (old_type_details->copy) {
            size_t start = old_type_details->offset;
            size_t len = old_type_details->copy;
            if (new_type_details->offset > start) {
                len -= new_type_details->offset - start;
                start = new_type_details->offset;
            }
            memcpy(new_base + start, (char *)old_body + start, len);
        }
        SvANY(sv) = new_base;
        if (old_type < SVt_PV)
            sv->sv_u.svu_rv = referent;
        if (new_type == SVt_PVIO) {
            GV *iogv = Tarn_gv_fetchpvn_flags("IO::File::", 10, 1 /* add */, SVt_PVHV);
            SvOBJECT_on(sv);
            Tarn_hv_clear(TL_stashcache);
            SvSTASH(sv) = (HV *)SvREFCNT_inc(GvHV(iogv));
            IoPAGE_LEN(sv) = 60;
        }
        break;
    }
    default:
        Tarn_croak("panic: sv_upgrade to unknown type %lu", (unsigned long)new_type);
    }

    if (old_type > SVt_IV) {
        if (old_type_details->bits & BD_ARENA)
            Tarn_del_body(old_type, (char *)old_body + old_type_details->offset);
        else
            Safefree(old_body);
    }
}

/* ---- String buffers. ---- */

/* The chopped-off offset sits in the byte before the string; 0 there means the 8 bytes before it hold it. */
STRLEN Tarn_sv_ook_offset(const SV *sv)
{
    const U8 *pv = (const U8 *)SvPVX_const(sv);
    STRLEN delta = pv[-1];
    if (!delta) {
        U64 big;
        memcpy(&big, pv - 1 - sizeof(U64), sizeof(U64));
        delta = big;
    }
    return delta;
}

void Tarn_sv_backoff(SV *sv)
{
    if (SvOOK(sv)) {
        const STRLEN delta = Tarn_sv_ook_offset(sv);
        char *start = SvPVX(sv) - delta;
        SvLEN_set(sv, SvLEN(sv) + delta);
        memmove(start, SvPVX(sv), SvCUR(sv) + 1);
        SvPV_set(sv, start);
        SvOOK_off(sv);
    }
}

char *Tarn_sv_grow(SV *sv, STRLEN newlen)
{
    if (SvROK(sv))
        Tarn_sv_unref_flags(sv, 0);
    if (SvTYPE(sv) < SVt_PV) {
        Tarn_sv_upgrade(sv, SVt_PV);
    } else if (SvOOK(sv)) {
        Tarn_sv_backoff(sv);
        if (newlen > SvLEN(sv)) {
            STRLEN extra = newlen > SvCUR(sv) ? newlen - SvCUR(sv) : 0;
            if (extra > (UV_MAX - newlen) / 10)
                Tarn_croak("%s", TL_memory_wrap);
            newlen += 10 * extra;
        }
    }
    char *s = SvPVX(sv);
    if (newlen <= SvLEN(sv))
        return s;
    if (newlen > UV_MAX - 16)
        Tarn_croak("%s", TL_memory_wrap);
    newlen = (newlen + 7) & ~(STRLEN)7;
    if (SvLEN(sv) && s) {
        s = (char *)Tarn_safesysrealloc(s, newlen);
    } else {
        char *old = s;
        s = newlen <= TARN_SHORTBUF_MAX ? Tarn_sv_shortbuf_alloc(newlen) : nullptr;
        if (!s)
            s = (char *)Tarn_safesysmalloc(newlen);
        if (old && SvCUR(sv))
            memmove(s, old, SvCUR(sv) < newlen ? SvCUR(sv) : newlen);
    }
    SvPV_set(sv, s);
    SvLEN_set(sv, newlen);
    return s;
}

/* ---- Short string buffers. ----
   The system allocator's smallest block holds 24 bytes in 32, so the buffer of a short string (an integer's
   decimal text, a short word) costs four times its room, and an integer copied from one that was read as a
   string pays it again. Buffers of up to TARN_SHORTBUF_MAX bytes come instead from blocks of fixed slots of 8
   or 16 bytes. A buffer stays where it is for the value's whole life, as a system block does (a pointer taken
   to it survives an upgrade of the value), and every free and resize goes through Tarn_safesysfree and
   Tarn_safesysrealloc, which find a slot by the block it lies in: blocks are aligned to their size, and a
   table keyed by the address bits above that lists them (by their addresses, so that a leak checker sees
   them held). Slots are reused, not returned to the system, until the interpreter ends. Under the address
   sanitizer a free slot is poisoned and every slot is followed by a poisoned guard, so that a use after
   free or a write past the room is still caught. */

#define SHORTBUF_BLOCK_BITS 16
#define SHORTBUF_BLOCK ((size_t)1 << SHORTBUF_BLOCK_BITS)
#define SHORTBUF_HEADER 16 /* the block's first bytes: its slot size */
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
static const size_t SHORTBUF_GUARD = 8;
#else
static const size_t SHORTBUF_GUARD = 0;
#endif

static inline U32 S_shortbuf_slot(U32 cls) { return cls ? 16 : 8; }

/* The table index where a block number's search starts. */
static inline U32 S_shortbuf_hash(uintptr_t key, U32 bits)
{
    return (U32)((key * (uintptr_t)0x9E3779B97F4A7C15ULL) >> (64 - bits));
}

/* The block p lies in, when it is one of ours; null otherwise. */
static inline char *S_shortbuf_block(const void *p)
{
    if (!TL_shortbuf_nblocks)
        return nullptr;
    const uintptr_t key = (uintptr_t)p >> SHORTBUF_BLOCK_BITS;
    const U32 mask = (1U << TL_shortbuf_bits) - 1;
    for (U32 i = S_shortbuf_hash(key, TL_shortbuf_bits);; i = (i + 1) & mask) {
        char *const block = TL_shortbuf_blocks[i];
        if (!block)
            return nullptr;
        if ((uintptr_t)block >> SHORTBUF_BLOCK_BITS == key)
            return block;
    }
}

/* Lists a new block in the table, doubling the table first when it would be more than half full. False when
   memory is short (the block is then not used). */
static bool S_shortbuf_list(char *block)
{
    if ((TL_shortbuf_nblocks + 1) * 2 > (1U << TL_shortbuf_bits)) {
        const U32 bits = TL_shortbuf_bits ? TL_shortbuf_bits + 1 : 6;
        char **const table = (char **)calloc((size_t)1 << bits, sizeof(char *));
        if (!table)
            return false;
        const U32 mask = (1U << bits) - 1;
        for (U32 j = 0; TL_shortbuf_blocks && j < (1U << TL_shortbuf_bits); j++) {
            char *const listed = TL_shortbuf_blocks[j];
            if (!listed)
                continue;
            U32 i = S_shortbuf_hash((uintptr_t)listed >> SHORTBUF_BLOCK_BITS, bits);
            while (table[i])
                i = (i + 1) & mask;
            table[i] = listed;
        }
        free(TL_shortbuf_blocks);
        TL_shortbuf_blocks = table;
        TL_shortbuf_bits = bits;
    }
    const uintptr_t key = (uintptr_t)block >> SHORTBUF_BLOCK_BITS;
    const U32 mask = (1U << TL_shortbuf_bits) - 1;
    U32 i = S_shortbuf_hash(key, TL_shortbuf_bits);
    while (TL_shortbuf_blocks[i])
        i = (i + 1) & mask;
    TL_shortbuf_blocks[i] = block;
    TL_shortbuf_nblocks++;
    return true;
}

/* A new block for one class's slots, handed out from its start as they are asked for. False when memory is
   short. */
static bool S_shortbuf_more(U32 cls)
{
    void *mem = nullptr;
    if (posix_memalign(&mem, SHORTBUF_BLOCK, SHORTBUF_BLOCK) != 0 || !mem)
        return false;
    char *const block = (char *)mem;
    if (!S_shortbuf_list(block)) {
        free(block);
        return false;
    }
    const U32 slot = S_shortbuf_slot(cls);
    *(U32 *)block = slot;
    const size_t stride = slot + SHORTBUF_GUARD;
    TL_shortbuf_next[cls] = block + SHORTBUF_HEADER;
    TL_shortbuf_end[cls] = block + SHORTBUF_HEADER + (SHORTBUF_BLOCK - SHORTBUF_HEADER) / stride * stride;
    S_slot_poison(TL_shortbuf_next[cls], (size_t)(TL_shortbuf_end[cls] - TL_shortbuf_next[cls]));
    return true;
}

char *Tarn_sv_shortbuf_alloc(size_t size)
{
    const U32 cls = size > 8;
    const U32 slot = S_shortbuf_slot(cls);
    char *at = (char *)TL_shortbuf_free[cls];
    if (at) {
        S_slot_unpoison(at, slot);
        TL_shortbuf_free[cls] = *(void **)at;
        return at;
    }
    if (TL_shortbuf_next[cls] == TL_shortbuf_end[cls] && !S_shortbuf_more(cls))
        return nullptr;
    at = TL_shortbuf_next[cls];
    TL_shortbuf_next[cls] = at + slot + SHORTBUF_GUARD;
    S_slot_unpoison(at, slot);
    return at;
}

size_t Tarn_sv_shortbuf_room(const void *p)
{
    const char *const block = S_shortbuf_block(p);
    return block ? *(const U32 *)block : 0;
}

bool Tarn_sv_shortbuf_free(void *p)
{
    char *const block = S_shortbuf_block(p);
    if (!block)
        return false;
    const U32 slot = *(const U32 *)block;
    const U32 cls = slot > 8;
    /* A pointer into a slot frees the slot: the free list must only ever hold slot starts. */
    const size_t stride = slot + SHORTBUF_GUARD;
    const size_t off = (size_t)((char *)p - block);
    char *const at = off < SHORTBUF_HEADER ? nullptr : block + off - (off - SHORTBUF_HEADER) % stride;
    if (!at)
        return true; /* the header is never handed out */
    *(void **)at = TL_shortbuf_free[cls];
    S_slot_poison(at, slot);
    TL_shortbuf_free[cls] = at;
    return true;
}

void Tarn_sv_shortbuf_release(void)
{
    for (U32 j = 0; TL_shortbuf_blocks && j < (1U << TL_shortbuf_bits); j++) {
        if (char *const block = TL_shortbuf_blocks[j]) {
            S_slot_unpoison(block, SHORTBUF_BLOCK);
            free(block);
        }
    }
    free(TL_shortbuf_blocks);
    TL_shortbuf_blocks = nullptr;
    TL_shortbuf_bits = 0;
    TL_shortbuf_nblocks = 0;
    for (U32 cls = 0; cls < 2; cls++)
        TL_shortbuf_free[cls] = TL_shortbuf_next[cls] = TL_shortbuf_end[cls] = nullptr;
}

/* ---- Making heads. ---- */

SV *Tarn_newSV(STRLEN len)
{
    SV *sv = S_new_head();
    if (len) {
        Tarn_sv_upgrade(sv, SVt_PV);
        Tarn_sv_grow(sv, len + 1);
    }
    return sv;
}

SV *Tarn_newSV_type(svtype type)
{
    SV *sv = S_new_head();
    Tarn_sv_upgrade(sv, type);
    return sv;
}

/* ---- Walking live heads. ---- */

typedef void (*SVFUNC_t)(SV *);

static I32 S_visit(SVFUNC_t f, U32 flags, U32 mask)
{
    I32 visited = 0;
    for (SV *sva = TL_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        const SV *svend = &sva[SvREFCNT(sva)];
        for (SV *sv = sva + 1; sv < svend; ++sv) {
            if (SvTYPE(sv) != (svtype)SVTYPE_FREE && (SvFLAGS(sv) & mask) == flags && SvREFCNT(sv)) {
                f(sv);
                ++visited;
            }
        }
    }
    return visited;
}

static void S_do_clean_objs(SV *ref)
{
    SV *target = SvRV(ref);
    if (SvOBJECT(target)) {
        if (SvWEAKREF(ref)) {
            Tarn_sv_del_backref(target, ref);
            SvFLAGS(ref) &= ~(U32)(SVf_ROK | SVf_WEAKREF);
            SvRV_set(ref, nullptr);
        } else {
            SvROK_off(ref);
            SvRV_set(ref, nullptr);
            SvREFCNT_dec(target);
        }
    }
}

static void S_do_clean_named_objs(SV *sv)
{
    GV *gv = (GV *)sv;
    if (!GvGP(gv))
        return;
    SV *obj;
    if (((obj = GvSV(gv)) && SvOBJECT(obj)) || ((obj = (SV *)GvAV(gv)) && SvOBJECT(obj))
        || ((obj = (SV *)GvHV(gv)) && SvOBJECT(obj)) || ((obj = (SV *)GvIOp(gv)) && SvOBJECT(obj))
        || ((obj = (SV *)GvCV(gv)) && SvOBJECT(obj))) {
        SvFLAGS(sv) |= SVf_BREAK;
        SvREFCNT_dec(sv);
    }
}

void Tarn_sv_clean_objs(void)
{
    TL_in_clean_objs = true;
    S_visit(S_do_clean_objs, SVf_ROK, SVf_ROK);
    S_visit(S_do_clean_named_objs, 0x8009, 0xC0FF);
    TL_in_clean_objs = false;
}

static void S_do_clean_all(SV *sv)
{
    if (sv == (SV *)TL_fdpid || sv == (SV *)TL_strtab)
        return;
    SvFLAGS(sv) |= SVf_BREAK;
    SvREFCNT_dec(sv);
}

I32 Tarn_sv_clean_all(void)
{
    TL_in_clean_all = true;
    I32 cleaned = S_visit(S_do_clean_all, 0, 0);
    TL_in_clean_all = false;
    return cleaned;
}

void Tarn_sv_free_arenas(void)
{
    SV *sva = TL_sv_arenaroot;
    while (sva) {
        SV *next = (SV *)SvANY(sva);
        Safefree(sva);
        sva = next;
    }
    struct arena_set *aroot = TL_body_arenas;
    while (aroot) {
        struct arena_set *next = aroot->next;
        for (I32 i = (I32)aroot->curr - 1; i >= 0; --i) {
#if defined(__SANITIZE_ADDRESS__)
            /* the string table's free slots are poisoned */
            ASAN_UNPOISON_MEMORY_REGION(aroot->set[i].arena, aroot->set[i].size);
#endif
            Safefree(aroot->set[i].arena);
        }
        Safefree(aroot);
        aroot = next;
    }
    TL_body_arenas = nullptr;
    for (int i = 0; i < SVt_LAST; i++)
        TL_body_roots[i] = nullptr;
    for (void *&slots : TL_strtab_slots)
        slots = nullptr; /* they lay in the arenas just freed */
    Safefree(TL_nice_chunk);
    TL_nice_chunk = nullptr;
    TL_nice_chunk_size = 0;
    TL_sv_arenaroot = nullptr;
    TL_sv_root = nullptr;
    Tarn_mfree(TL_sv_free_stack);
    TL_sv_free_stack = nullptr;
    TL_sv_free_ix = -1;
    TL_sv_free_max = 0;
}

void Tarn_sv_report_used(void) {}

/* ---- Reference counts and destruction. ---- */

#define IMMORTAL_REFCNT 0x7fffffffU

SV *Tarn_sv_newref(SV *sv)
{
    if (sv)
        ++SvREFCNT(sv);
    return sv;
}

void Tarn_sv_free(SV *sv)
{
    if (!sv)
        return;
    if (LIKELY(SvREFCNT(sv) > 0)) {
        if (--SvREFCNT(sv) == 0)
            Tarn_sv_free2(sv);
        return;
    }
    if (SvFLAGS(sv) & SVf_BREAK || TL_in_clean_all)
        return;
    if (SvIMMORTAL(sv)) {
        SvREFCNT(sv) = IMMORTAL_REFCNT;
        return;
    }
    if (Tarn_ckwarn_d(WARN_INTERNAL))
        Tarn_warner(WARN_INTERNAL, "Attempt to free unreferenced scalar: SV 0x%lx", (unsigned long)(UV)sv);
}

/* ---- Destruction in bounded depth. A value that holds others (an array, a hash, a reference) drops its
   holds while it is destroyed, and a holder that dies in turn destroys its own contents one native frame
   deeper: a chain a million levels long would exhaust the native stack. So destructions nest natively only
   TARN_FREE_DEPTH_MAX deep (TL_sv_free_depth). Below that, a value whose last count goes waits on
   TL_sv_free_stack, which owns that count, and the destruction at the last native level takes the waiting
   values off one by one before it returns. The values that one destruction released are turned round on the
   list, so that each goes, with all that it holds, before the next one it released: the order of a nested
   destruction. A destructor's own statements destroy what they drop at once: for the length of a call the
   op loop puts the depth one below the limit, where a destruction takes its waiting values off before it
   returns, so that nested calls do not add up native depth. A jump out restores the depth with the catch
   frame. ---- */

/* Puts sv on the list with the one count the list owns. False when the list cannot grow (memory is short). */
static bool S_free_later(SV *sv)
{
    if (UNLIKELY(TL_sv_free_ix + 1 >= TL_sv_free_max)) {
        const SSize_t newmax = TL_sv_free_max ? TL_sv_free_max * 2 : TARN_FREE_STACK_START;
        SV **const grown = (SV **)Tarn_realloc(TL_sv_free_stack, (size_t)newmax * sizeof(SV *));
        if (!grown)
            return false;
        TL_sv_free_stack = grown;
        TL_sv_free_max = newmax;
    }
    SvREFCNT(sv) = 1;
    TL_sv_free_stack[++TL_sv_free_ix] = sv;
    return true;
}

/* Destroys sv unless a destructor keeps it. */
static void S_destroy(SV *sv)
{
    const U32 oldflags = SvFLAGS(sv);
    Tarn_sv_clear(sv);
    if (SvREFCNT(sv) == 0)
        S_del_head(sv, oldflags);
}

/* Turns round the values waiting above mark: the first released comes off first. */
static void S_free_in_release_order(SSize_t mark)
{
    for (SSize_t lo = mark + 1, hi = TL_sv_free_ix; lo < hi; lo++, hi--) {
        SV *const swap = TL_sv_free_stack[lo];
        TL_sv_free_stack[lo] = TL_sv_free_stack[hi];
        TL_sv_free_stack[hi] = swap;
    }
}

/* Destroys the values waiting above floor, and what each of them releases in turn. */
static void S_free_waiting(SSize_t floor)
{
    S_free_in_release_order(floor);
    while (TL_sv_free_ix > floor) {
        SV *const next = TL_sv_free_stack[TL_sv_free_ix--];
        /* A value taken up again while it waited (through a weak reference) lives on. */
        if (--SvREFCNT(next) == 0) {
            const SSize_t mark = TL_sv_free_ix;
            S_destroy(next);
            S_free_in_release_order(mark);
        }
    }
}

/* Destroys a plain number or string at once: it holds no other value, no magic and no blessing, so
   nothing the general walk does can run code or nest. False when sv is anything else. */
static inline bool S_free_plain(SV *sv)
{
    const U32 flags = SvFLAGS(sv);
    if (flags & (SVf_ROK | SVf_OOK | SVf_READONLY | SVf_BREAK))
        return false;
    switch (flags & SVTYPEMASK) {
    case SVt_NULL:
    case SVt_IV:
        break;
    case SVt_NV:
        Tarn_del_body(SVt_NV, SvANY(sv));
        break;
    case SVt_PV:
        if (SvLEN(sv))
            Safefree(SvPVX(sv));
        else if (SvPVX(sv))
            return false; /* a shared key's or borrowed string */
        Tarn_del_body(SVt_PV, (char *)SvANY(sv) + bodies_by_type[SVt_PV].offset);
        break;
    default:
        return false;
    }
    SvANY(sv) = nullptr;
    S_del_head(sv, flags);
    return true;
}

void Tarn_sv_free2(SV *sv)
{
    if (LIKELY(S_free_plain(sv)))
        return;
    if (SvIMMORTAL(sv)) {
        SvREFCNT(sv) = IMMORTAL_REFCNT;
        return;
    }
    /* Without room on the list the value goes one native frame deeper: shorter chains than memory. */
    if (UNLIKELY(TL_sv_free_depth >= TARN_FREE_DEPTH_MAX) && LIKELY(S_free_later(sv)))
        return;
    const SSize_t floor = TL_sv_free_ix;
    TL_sv_free_depth++;
    S_destroy(sv);
    if (UNLIKELY(TL_sv_free_ix > floor))
        S_free_waiting(floor);
    TL_sv_free_depth--;
}

/* Drops what a reference points at; a weak one only unlists itself. */
static void S_drop_referent(SV *sv)
{
    SV *target = SvRV(sv);
    if (SvWEAKREF(sv))
        Tarn_sv_del_backref(target, sv);
    else
        SvREFCNT_dec(target);
}

/* Calls one destructor on its own argument stack, inside an eval that keeps the current error. */
static void S_destroy_call(CV *destructor, SV *tmpref)
{
    ENTER;
    PUSHSTACKi(TARNSI_DESTROY);
    dSP;
    PUSHMARK(sp);
    XPUSHs(tmpref);
    PUTBACK;
    (void)Tarn_call_sv(MUTABLE_SV(destructor), G_DISCARD | G_EVAL | G_KEEPERR | G_VOID);
    POPSTACK;
    LEAVE;
}

/* Runs the destructor chain of an object. Returns false when a destructor kept the value alive. */
static bool S_curse(SV *sv)
{
    if (!TL_defstash || !TL_destroyhook || !TL_destroyhook(sv))
        return true;
    HV *stash;
    do {
        stash = SvSTASH(sv);
        CV *destructor = Tarn_gv_handler(stash, OVL_DESTROY);
        if (destructor && !(CvFLAGS(destructor) & CVf_CONST)
            && ((CvFLAGS(destructor) & CVf_ISXSUB)
                || (CvSTART(destructor) && CvSTART(destructor)->op_next
                    && CvSTART(destructor)->op_next->op_type != 174 /* leavesub */))) {
            SV *tmpref = Tarn_newRV(sv);
            SvREADONLY_on(tmpref);
            S_destroy_call(destructor, tmpref);
            if (SvREFCNT(tmpref) < 2) {
                --SvREFCNT(sv);
                SvRV_set(tmpref, nullptr);
                SvROK_off(tmpref);
            }
            SvREFCNT_dec(tmpref);
        }
    } while (SvOBJECT(sv) && SvSTASH(sv) != stash);

    if (SvREFCNT(sv)) {
        if (TL_in_clean_objs)
            Tarn_croak("DESTROY created new reference to dead object '%s'", Tarn_hv_name(stash));
        return false;
    }
    return true;
}

void Tarn_sv_clear(SV *sv)
{
    const svtype type = SvTYPE(sv);

    if (type <= SVt_IV) {
        if (SvROK(sv))
            S_drop_referent(sv);
        SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SVTYPE_FREE;
        return;
    }

    if (SvOBJECT(sv)) {
        if (!S_curse(sv))
            return;
        if (SvOBJECT(sv)) {
            SvREFCNT_dec(SvSTASH(sv));
            SvOBJECT_off(sv);
            if (type != SVt_PVIO)
                --TL_sv_objcount;
        }
    }

    if (type >= SVt_PVMG) {
        if (type == SVt_PVMG && (SvFLAGS(sv) & (SVpad_NAME | SVpad_OUR)) == (SVpad_NAME | SVpad_OUR)) {
            SvREFCNT_dec(SvOURSTASH(sv));
        } else if (SvMAGIC(sv)) {
            Tarn_mg_free(sv);
        }
        if (type == SVt_PVMG && (SvFLAGS(sv) & (SVpad_NAME | SVpad_TYPED)) == (SVpad_NAME | SVpad_TYPED))
            SvREFCNT_dec(SvSTASH(sv));
    }

    bool string_step = true;
    switch (type) {
    case SVt_PVIO:
        if (IoIFP(sv) && IoIFP(sv) != Tarn_TarnIO_stdin() && IoIFP(sv) != Tarn_TarnIO_stdout()
            && IoIFP(sv) != Tarn_TarnIO_stderr())
            Tarn_io_close((IO *)sv, false);
        if (IoDIRP(sv) && !(IoFLAGS(sv) & IOf_FAKE_DIRP))
            closedir((DIR *)IoDIRP(sv));
        IoDIRP(sv) = nullptr;
        Safefree(IoTOP_NAME(sv));
        Safefree(IoFMT_NAME(sv));
        Safefree(IoBOTTOM_NAME(sv));
        break;
    case SVt_REGEXP:
        Tarn_pregfree2((REGEXP *)sv);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        Tarn_cv_undef((CV *)sv);
        break;
    case SVt_PVHV:
        if (TL_last_swash_hv == (HV *)sv)
            TL_last_swash_hv = nullptr;
        Tarn_hv_kill_backrefs((HV *)sv);
        Tarn_hv_undef((HV *)sv);
        string_step = false;
        break;
    case SVt_PVAV:
        if (TL_comppad == (AV *)sv) {
            TL_comppad = nullptr;
            TL_curpad = nullptr;
        }
        Tarn_av_undef((AV *)sv);
        string_step = false;
        break;
    case SVt_PVLV:
        if (LvTYPE(sv) == 'T') {
            /* A tied-hash element: the entry keeps its key as a value; the entry itself is reused. */
            HE *he = (HE *)LvTARG(sv);
            SvREFCNT_dec(HEK_SVKEY(HeKEY_hek(he)));
            HeNEXT(he) = TL_hv_fetch_ent_mh;
            TL_hv_fetch_ent_mh = he;
        } else if (LvTYPE(sv) != 't') {
            SvREFCNT_dec(LvTARG(sv));
        }
        /* FALLTHROUGH */
    case SVt_PVGV:
        if (isGV_with_GP(sv)) {
            GV *gv = (GV *)sv;
            if (GvGP(gv) && GvCV(gv) && !GvCVGEN(gv) && GvSTASH(gv) && Tarn_hv_name(GvSTASH(gv)))
                Tarn_linorder_method_changed_in(GvSTASH(gv));
            Tarn_gp_free(gv);
            Tarn_unshare_hek(GvNAME_HEK(gv));
            if (!(SvFLAGS(sv) & SVbm_VALID) && GvSTASH(gv))
                Tarn_sv_del_backref((SV *)GvSTASH(gv), sv);
        }
        if ((GV *)sv == TL_last_in_gv)
            TL_last_in_gv = nullptr;
        break;
    case SVt_NV:
        string_step = false;
        break;
    default:
        break;
    }

    if (string_step && type >= SVt_PV) {
        if (SvOOK(sv)) {
            const STRLEN delta = Tarn_sv_ook_offset(sv);
            SvPV_set(sv, SvPVX(sv) - delta);
            SvLEN_set(sv, SvLEN(sv) + delta);
            SvOOK_off(sv);
        }
        if (SvROK(sv)) {
            S_drop_referent(sv);
        } else if (SvPVX(sv)) {
            if (SvLEN(sv)) {
                Safefree(SvPVX(sv));
            } else if (SvIsCOW_shared_hash(sv)) {
                Tarn_unshare_hek(SvSHARED_HEK_FROM_PV(SvPVX(sv)));
                SvFAKE_off(sv);
            }
        }
    }

    const struct body_details *sv_type_details = &bodies_by_type[type];
    SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SVTYPE_FREE;
    if (sv_type_details->bits & BD_ARENA)
        Tarn_del_body(type, (char *)SvANY(sv) + sv_type_details->offset);
    else
        Safefree(SvANY(sv));
    SvANY(sv) = nullptr;
}

/* ---- Mortal values. ---- */

SV *Tarn_sv_2mortal(SV *sv)
{
    if (!sv || SvIMMORTAL(sv))
        return sv;
    if (UNLIKELY(TL_tmps_ix + 1 >= TL_tmps_max))
        Tarn_tmps_grow(1);
    TL_tmps_stack[++TL_tmps_ix] = sv;
    SvTEMP_on(sv);
    return sv;
}

SV *Tarn_sv_newmortal(void)
{
    SV *sv = S_new_head();
    SvFLAGS(sv) = SVs_TEMP;
    if (UNLIKELY(TL_tmps_ix + 1 >= TL_tmps_max))
        Tarn_tmps_grow(1);
    TL_tmps_stack[++TL_tmps_ix] = sv;
    return sv;
}

SV *Tarn_sv_mortalcopy(SV *oldsv)
{
    SV *sv;
    if (oldsv && SvPLAIN_IV(oldsv)) {
        sv = S_new_iv_at_once(SvIVX(oldsv), SvFLAGS(oldsv) & SVf_IVisUV);
    }
    else if (oldsv && (SvFLAGS(oldsv) & (SVTYPEMASK | SVf_ROK | SVf_IOK | SVs_MAGICAL)) == (SVt_IV | SVf_ROK)) {
        /* a plain reference: a bodiless value holding one more count on the referent, as the copy makes it */
        sv = S_new_head();
        SvANY(sv) = (void *)((char *)sv - 8);
        SvFLAGS(sv) = SVt_IV | SVf_ROK;
        SvRV_set(sv, SvREFCNT_inc_NN(SvRV(oldsv)));
    }
    else {
        sv = S_new_head();
        if (oldsv)
            Tarn_sv_setsv_flags(sv, oldsv, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
    }
    if (UNLIKELY(TL_tmps_ix + 1 >= TL_tmps_max))
        Tarn_tmps_grow(1);
    TL_tmps_stack[++TL_tmps_ix] = sv;
    SvTEMP_on(sv);
    return sv;
}

/* ---- Constructors. ---- */

/* The constructors below make a plain value with the body of its type at once (no upgrade walk, no zeroing
   of slots the value does not use). A value made while tainted data is being handled goes through the
   setters, which add the taint mark. */

/* A new head holding a copy of the len bytes at s, with its NUL, as a string only. */
static SV *S_new_pv_at_once(const char *s, STRLEN len)
{
    if (len > (STRLEN)SSIZE_MAX)
        Tarn_croak("panic: sv_setpvn called with negative strlen");
    const STRLEN size = (len + 1 + 7) & ~(STRLEN)7; /* the rounding sv_grow gives */
    char *buffer = size <= TARN_SHORTBUF_MAX ? Tarn_sv_shortbuf_alloc(size) : nullptr;
    if (!buffer)
        buffer = (char *)Tarn_safesysmalloc(size);
    SV *const sv = S_new_head();
    SvANY(sv) = (char *)Tarn_new_body(SVt_PV) - bodies_by_type[SVt_PV].offset;
    SvFLAGS(sv) = SVt_PV | SVf_POK | SVp_POK;
    memcpy(buffer, s, len);
    buffer[len] = '\0';
    SvPV_set(sv, buffer);
    SvCUR_set(sv, len);
    SvLEN_set(sv, size);
    return sv;
}

SV *Tarn_newSVpvn(const char *s, STRLEN len)
{
    if (s && LIKELY(!TL_tainting))
        return S_new_pv_at_once(s, len);
    SV *sv = S_new_head();
    if (s)
        Tarn_sv_setpvn(sv, s, len);
    return sv;
}

SV *Tarn_newSVpv(const char *s, STRLEN len)
{
    return Tarn_newSVpvn(s, (s && !len) ? strlen(s) : len);
}

SV *Tarn_newSVpvn_flags(const char *s, STRLEN len, U32 flags)
{
    SV *sv = Tarn_newSVpvn(s, len);
    SvFLAGS(sv) |= flags & (SVf_UTF8 | SVs_TEMP);
    if (flags & SVs_TEMP) {
        if (UNLIKELY(TL_tmps_ix + 1 >= TL_tmps_max))
            Tarn_tmps_grow(1);
        TL_tmps_stack[++TL_tmps_ix] = sv;
    }
    return sv;
}

/* The one-at-a-time hash, started from the low word of the process seed. */
U32 Tarn_hash_oaat(const char *str, STRLEN len, U32 seed)
{
    const U8 *s = (const U8 *)str;
    U32 hash = seed;
    while (len--) {
        hash += *s++;
        hash += (hash << 10);
        hash ^= (hash >> 6);
    }
    hash += (hash << 3);
    hash ^= (hash >> 11);
    hash += (hash << 15);
    return hash;
}

static SV *S_new_shared_pv(HEK *hek, bool utf8)
{
    SV *sv = S_new_head();
    Tarn_sv_upgrade(sv, SVt_PV);
    SvPV_set(sv, HEK_KEY(hek));
    SvCUR_set(sv, (STRLEN)HEK_LEN(hek));
    SvLEN_set(sv, 0);
    SvFLAGS(sv) |= SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK;
    if (utf8)
        SvUTF8_on(sv);
    return sv;
}

SV *Tarn_newSVhek(const HEK *hek)
{
    if (!hek)
        return S_new_head();
    if (HEK_LEN(hek) == HEf_SVKEY)
        return Tarn_newSVsv(HEK_SVKEY(hek));
    const U8 kflags = HEK_FLAGS(hek);
    if (kflags & HVhek_WASUTF8) {
        STRLEN utf8_len = (STRLEN)HEK_LEN(hek);
        char *as_utf8 = (char *)Tarn_bytes_to_utf8((const U8 *)HEK_KEY(hek), &utf8_len);
        SV *sv = Tarn_newSVpvn(as_utf8, utf8_len);
        SvUTF8_on(sv);
        Safefree(as_utf8);
        return sv;
    }
    if (kflags & (HVhek_REHASH | HVhek_UNSHARED)) {
        SV *sv = Tarn_newSVpvn(HEK_KEY(hek), (STRLEN)HEK_LEN(hek));
        if (kflags & HVhek_UTF8)
            SvUTF8_on(sv);
        return sv;
    }
    Tarn_share_hek_hek((HEK *)hek);
    return S_new_shared_pv((HEK *)hek, kflags & HVhek_UTF8);
}

SV *Tarn_newSVpvn_share(const char *src, I32 len, U32 hash)
{
    bool is_utf8 = false;
    const char *const orig_src = src;
    STRLEN tmplen;
    if (len < 0) {
        tmplen = (STRLEN)(-(I64)len);
        is_utf8 = true;
        src = (const char *)Tarn_bytes_from_utf8((const U8 *)src, &tmplen, &is_utf8);
        len = (I32)tmplen;
    }
    if (!hash)
        hash = Tarn_hash_oaat(src, (STRLEN)len, (U32)TL_hash_seed);
    HEK *hek = Tarn_share_hek(src, is_utf8 ? -len : len, hash);
    SV *sv = S_new_shared_pv(hek, is_utf8);
    if (src != orig_src)
        Safefree(src);
    return sv;
}

SV *Tarn_vnewSVpvf(const char *pat, va_list *args)
{
    SV *sv = S_new_head();
    Tarn_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    return sv;
}

SV *Tarn_newSVpvf(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *sv = Tarn_vnewSVpvf(pat, &args);
    va_end(args);
    return sv;
}

SV *Tarn_newSVnv(NV n)
{
    SV *sv = S_new_head();
    if (UNLIKELY(TL_tainting)) {
        Tarn_sv_setnv(sv, n);
        return sv;
    }
    SvANY(sv) = Tarn_new_body(SVt_NV);
    SvFLAGS(sv) = SVt_NV | SVf_NOK | SVp_NOK;
    SvNV_set(sv, n);
    return sv;
}

SV *Tarn_newSViv(IV i)
{
    if (LIKELY(!TL_tainting))
        return S_new_iv_at_once(i, 0);
    SV *sv = S_new_head();
    Tarn_sv_setiv(sv, i);
    return sv;
}

SV *Tarn_newSVuv(UV u)
{
    if (LIKELY(!TL_tainting))
        return S_new_iv_at_once((IV)u, u <= (UV)IV_MAX ? 0 : SVf_IVisUV);
    SV *sv = S_new_head();
    Tarn_sv_setuv(sv, u);
    return sv;
}

SV *Tarn_newRV_noinc(SV *tmpref)
{
    SV *sv = S_new_head();
    Tarn_sv_upgrade(sv, SVt_IV);
    SvTEMP_off(tmpref);
    SvRV_set(sv, tmpref);
    SvROK_on(sv);
    return sv;
}

SV *Tarn_newRV(SV *sv)
{
    return Tarn_newRV_noinc(SvREFCNT_inc(sv));
}

static TARN_NOINLINE SV *S_newSVsv_general(SV *old)
{
    if (!old)
        return nullptr;
    if (SvIS_FREED(old)) {
        if (Tarn_ckwarn_d(WARN_INTERNAL))
            Tarn_warner(WARN_INTERNAL, "semi-panic: attempt to dup freed string");
        return nullptr;
    }
    SV *sv = S_new_head();
    Tarn_sv_setsv_flags(sv, old, SVarg_GET_MAGIC | SVarg_COPY_ONLY);
    return sv;
}

/* A plain integer, the usual value copied into arrays, is copied at once; a freed head has no integer type. */
SV *Tarn_newSVsv(SV *old)
{
    if (LIKELY(old && SvPLAIN_IV(old)))
        return S_new_iv_at_once(SvIVX(old), SvFLAGS(old) & SVf_IVisUV);
    return S_newSVsv_general(old);
}

/* ---- The default destroy and sharing hooks. ---- */

bool Tarn_sv_destroyable(SV *sv)
{
    TARN_UNUSED(sv);
    return true;
}

/* The default sharing and locking hook: there is one thread, so nothing is shared and a lock does nothing. */
void Tarn_sv_nosharing(SV *sv)
{
    TARN_UNUSED(sv);
}
