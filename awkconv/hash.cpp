// hash.cpp: the string-keyed chained hash table behind the translator's symbol tables.
#include "awkconv.h"

#include <string.h>

static const signed char coeff[128] = {
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
};

/* Keys longer than the multiplier table reuse it from the start, so a long key never reads past its end. */
static unsigned int S_hash(const char *key)
{
    unsigned int h = 0;
    for (int i = 0; key[i]; i++)
        h = (h + (unsigned int)((int)(signed char)key[i] * coeff[i % 128])) * 5u;
    return h;
}

hashtab *hnew(void)
{
    hashtab *t = (hashtab *)safemalloc(sizeof(hashtab));
    t->mask = 7;
    t->buckets = (hashent **)safemalloc(8 * sizeof(hashent *));
    memset(t->buckets, 0, 8 * sizeof(hashent *));
    t->fill = 0;
    hiterinit(t);
    return t;
}

int hiterinit(hashtab *t)
{
    t->iter_row = -1;
    t->iter_entry = 0;
    return t->fill;
}

void *hfetch(hashtab *t, const char *key)
{
    if (!t)
        return 0;
    unsigned int h = S_hash(key);
    for (hashent *e = t->buckets[h & t->mask]; e; e = e->next)
        if (e->hash == h && strcmp(e->key, key) == 0)
            return e->value;
    return 0;
}

int hstore(hashtab *t, const char *key, void *value)
{
    if (!t)
        return 0;
    unsigned int h = S_hash(key);
    hashent **head = &t->buckets[h & t->mask];
    for (hashent *e = *head; e; e = e->next)
        if (e->hash == h && strcmp(e->key, key) == 0) {
            /* The table owns its values, which are always string buffers here: the old one goes back
               to the buffer pool rather than to the allocator, since the pool still lists it. */
            str_free((strbuf *)e->value);
            e->value = value;
            return 1;
        }
    hashent *e = (hashent *)safemalloc(sizeof(hashent));
    e->key = savestr(key);
    e->value = value;
    e->hash = h;
    e->next = *head;
    if (!*head) {
        *head = e;
        t->fill++;
        if (t->fill * 100 / (t->mask + 1) > 60)
            hsplit(t);
    } else
        *head = e;
    return 0;
}

void hsplit(hashtab *t)
{
    int oldcnt = t->mask + 1;
    t->buckets = (hashent **)saferealloc(t->buckets, 2 * oldcnt * sizeof(hashent *));
    memset(t->buckets + oldcnt, 0, oldcnt * sizeof(hashent *));
    t->mask = 2 * t->mask + 1;
    for (int i = 0; i < oldcnt; i++) {
        hashent **link = &t->buckets[i];
        while (*link) {
            hashent *e = *link;
            if ((int)(e->hash & t->mask) != i) {
                *link = e->next;
                if (!t->buckets[i + oldcnt])
                    t->fill++;
                e->next = t->buckets[i + oldcnt];
                t->buckets[i + oldcnt] = e;
                if (!t->buckets[i])
                    t->fill--;
            } else
                link = &e->next;
        }
    }
}

/* Values in the translator's tables are string buffers, which belong to the buffer pool, so only the
   entries and the keys are freed here. */
void hfree(hashtab *t)
{
    if (!t)
        return;
    for (int i = 0; i <= t->mask; i++)
        for (hashent *e = t->buckets[i], *n; e; e = n) {
            n = e->next;
            safefree(e->key);
            safefree(e);
        }
    safefree(t->buckets);
    safefree(t);
}
