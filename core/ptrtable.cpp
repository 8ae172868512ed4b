// ptrtable.cpp: a hash table from one address to another, for walks over graphs of values.
#include "tarn.h"

// One link of a bucket's chain. The table borrows both addresses: clearing or freeing it releases
// the links, not what oldval and newval point at.
struct ptr_tbl_ent {
    struct ptr_tbl_ent *next;
    const void *oldval;
    void *newval;
};

struct ptr_tbl {
    struct ptr_tbl_ent **tbl_ary;
    // Highest bucket index, not the bucket count. It stays a power of two less one (511, 1023,
    // ...), so it also serves as the mask that turns a hash into an index.
    UV tbl_max;
    UV tbl_items;
};

/* Entries share the arena free list of the same size. */
#define PTE_BODY_LIST SVt_IV

static inline UV S_ptr_hash(const void *p)
{
    // Address 0x1000 gives 0x200 ^ 0x4 ^ 0 = 0x204, which the mask 511 turns into bucket 4.
    const UV a = (UV)p;
    return (a >> 3) ^ (a >> 10) ^ (a >> 20);
}

struct ptr_tbl *Tarn_ptr_table_new(void)
{
    struct ptr_tbl *tbl;
    Newx(tbl, 1, struct ptr_tbl);
    tbl->tbl_max = 511;
    tbl->tbl_items = 0;
    Newxz(tbl->tbl_ary, tbl->tbl_max + 1, struct ptr_tbl_ent *);
    return tbl;
}

static struct ptr_tbl_ent *S_ptr_table_find(struct ptr_tbl *tbl, const void *sv)
{
    struct ptr_tbl_ent *tblent = tbl->tbl_ary[S_ptr_hash(sv) & tbl->tbl_max];
    for (; tblent; tblent = tblent->next)
        if (tblent->oldval == sv)
            return tblent;
    return nullptr;
}

// A null result means either an absent key or a key stored with a null value.
void *Tarn_ptr_table_fetch(struct ptr_tbl *tbl, const void *sv)
{
    struct ptr_tbl_ent *tblent = S_ptr_table_find(tbl, sv);
    return tblent ? tblent->newval : nullptr;
}

void Tarn_ptr_table_store(struct ptr_tbl *tbl, const void *oldsv, void *newsv)
{
    struct ptr_tbl_ent *tblent = S_ptr_table_find(tbl, oldsv);
    if (tblent) {
        tblent->newval = newsv;
        return;
    }
    const UV entry = S_ptr_hash(oldsv) & tbl->tbl_max;
    tblent = (struct ptr_tbl_ent *)Tarn_new_body(PTE_BODY_LIST);
    tblent->oldval = oldsv;
    tblent->newval = newsv;
    tblent->next = tbl->tbl_ary[entry];
    tbl->tbl_ary[entry] = tblent;
    tbl->tbl_items++;
    // tblent->next is the bucket's former head, so growth needs a collision as well as more than
    // tbl_max items: with 512 buckets, the 512th item at the earliest.
    if (tblent->next && tbl->tbl_items > tbl->tbl_max)
        Tarn_ptr_table_split(tbl);
}

void Tarn_ptr_table_split(struct ptr_tbl *tbl)
{
    const UV oldsize = tbl->tbl_max + 1;
    if (oldsize > UV_MAX / 2 / sizeof(struct ptr_tbl_ent *))
        Tarn_croak("%s", TL_memory_wrap);
    UV newsize = oldsize * 2;
    struct ptr_tbl_ent **ary = tbl->tbl_ary;
    Renew(ary, newsize, struct ptr_tbl_ent *);
    Zero(&ary[oldsize], newsize - oldsize, struct ptr_tbl_ent *);
    tbl->tbl_max = --newsize;
    tbl->tbl_ary = ary;
    // The wider mask adds one bit, so an entry of bucket i stays or moves to i + oldsize. Hash
    // 0x204 leaves bucket 4 of 512 for bucket 516 of 1024.
    for (UV i = 0; i < oldsize; i++, ary++) {
        struct ptr_tbl_ent **entp = ary;
        struct ptr_tbl_ent *ent = *ary;
        struct ptr_tbl_ent **curentp = ary + oldsize;
        // entp is the link that led to ent, so unlinking needs no search for a predecessor.
        while (ent) {
            if ((S_ptr_hash(ent->oldval) & newsize) != i) {
                *entp = ent->next;
                ent->next = *curentp;
                *curentp = ent;
            } else {
                entp = &ent->next;
            }
            ent = *entp;
        }
    }
}

void Tarn_ptr_table_clear(struct ptr_tbl *tbl)
{
    if (tbl && tbl->tbl_items) {
        struct ptr_tbl_ent **const array = tbl->tbl_ary;
        UV riter = tbl->tbl_max;
        do {
            struct ptr_tbl_ent *entry = array[riter];
            while (entry) {
                struct ptr_tbl_ent *const oentry = entry;
                // Step on before the entry goes back to the free list, after which its next field
                // can't be relied on.
                entry = entry->next;
                Tarn_del_body(PTE_BODY_LIST, oentry);
            }
            array[riter] = nullptr;
        } while (riter--);
        tbl->tbl_items = 0;
    }
}

void Tarn_ptr_table_free(struct ptr_tbl *tbl)
{
    if (!tbl)
        return;
    // The links are separate from the array, so they must go back to the arena first.
    Tarn_ptr_table_clear(tbl);
    Safefree(tbl->tbl_ary);
    Safefree(tbl);
}
