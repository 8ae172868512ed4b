// livereg.h: the registry of live native records behind digest objects, built into each digest module. An
// object holds its record's address as an integer a script can overwrite or forge; the object check asks the
// registry whether that integer is a record this module made and has not freed, and never reads memory at an
// address that is not one. An open-addressed set of addresses with tombstones, in the interpreter's
// allocator; the interpreter's end frees every record still listed and the set itself.
#ifndef TARN_DIGEST_LIVEREG_H
#define TARN_DIGEST_LIVEREG_H

#include "tarn/ext.h"

#include <string.h>

struct livereg {
    void **slots;  /* null: empty; S_livereg_gone: a removed entry */
    size_t size;   /* a power of two, or 0 before the first entry */
    size_t used;   /* live entries and tombstones */
    size_t live;
    void (*free_record)(void *);
};

static char S_livereg_tomb;
#define S_livereg_gone ((void *)&S_livereg_tomb)

static size_t S_livereg_hash(const void *p, size_t mask)
{
    uint64_t x = (uint64_t)(uintptr_t)p;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return (size_t)x & mask;
}

static void S_livereg_add(struct livereg *r, void *p);

static void S_livereg_grow(struct livereg *r)
{
    void **const old = r->slots;
    const size_t oldsize = r->size;
    size_t size = 16;
    while (size < (r->live + 1) * 4)
        size *= 2;
    Newxz(r->slots, size, void *);
    r->size = size;
    r->used = r->live = 0;
    for (size_t i = 0; i < oldsize; i++)
        if (old[i] && old[i] != S_livereg_gone)
            S_livereg_add(r, old[i]);
    Safefree(old);
}

static void S_livereg_add(struct livereg *r, void *p)
{
    if ((r->used + 1) * 4 > r->size * 3)
        S_livereg_grow(r);
    const size_t mask = r->size - 1;
    size_t i = S_livereg_hash(p, mask);
    while (r->slots[i] && r->slots[i] != S_livereg_gone)
        i = (i + 1) & mask;
    if (!r->slots[i])
        r->used++;
    r->slots[i] = p;
    r->live++;
}

/* The slot holding p, or null when p is not a live record. */
static void **S_livereg_find(const struct livereg *r, const void *p)
{
    if (!r->size || !p)
        return nullptr;
    const size_t mask = r->size - 1;
    size_t i = S_livereg_hash(p, mask);
    while (r->slots[i]) {
        if (r->slots[i] == p)
            return &r->slots[i];
        i = (i + 1) & mask;
    }
    return nullptr;
}

static bool S_livereg_has(const struct livereg *r, const void *p) { return S_livereg_find(r, p) != nullptr; }

static void S_livereg_remove(struct livereg *r, const void *p)
{
    void **const slot = S_livereg_find(r, p);
    if (slot) {
        *slot = S_livereg_gone;
        r->live--;
    }
}

/* Run at the interpreter's end: records no DESTROY freed go now, and the set starts empty for the next
   interpreter of the process. */
static void S_livereg_end(void *rp)
{
    struct livereg *const r = (struct livereg *)rp;
    for (size_t i = 0; i < r->size; i++)
        if (r->slots[i] && r->slots[i] != S_livereg_gone)
            r->free_record(r->slots[i]);
    Safefree(r->slots);
    r->slots = nullptr;
    r->size = r->used = r->live = 0;
}

#endif
