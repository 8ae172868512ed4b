/* pair.c: the pairs of one page. A page begins with n, the count of the offsets that follow (two a pair),
   all 16-bit numbers in the host's order; pair j's key lies at o[2j-1] up to o[2j-2] (o[0] counts as the
   page's end) and its value at o[2j] up to o[2j-1]. Pair data grows down from the page's end in the order
   the pairs came, so the free space is the one run between the offset table and the lowest offset. */
#include <string.h>

#include "sdbm.h"

/* The offset table as an array of 16-bit numbers: ino[0] is n. */
typedef short page_slot;

static int S_end_of(const page_slot *ino, int n)
{
    return n > 0 ? ino[n] : PAGE_BYTES;
}

int sdbm__fitpair(char *pag, int need)
{
    const page_slot *ino = (const page_slot *)pag;
    const int n = ino[0];
    const int off = S_end_of(ino, n);
    const int free_bytes = off - (int)sizeof(page_slot) * (n + 1);
    need += 2 * (int)sizeof(page_slot);
    return need <= free_bytes;
}

void sdbm__putpair(char *pag, datum key, datum val)
{
    page_slot *ino = (page_slot *)pag;
    const int n = ino[0];
    int off = S_end_of(ino, n);
    off -= key.dsize;
    memcpy(pag + off, key.dptr, (size_t)key.dsize);
    ino[n + 1] = (page_slot)off;
    off -= val.dsize;
    memcpy(pag + off, val.dptr, (size_t)val.dsize);
    ino[n + 2] = (page_slot)off;
    ino[0] = (page_slot)(n + 2);
}

/* The offset index 2j-1 of the pair whose key is key, or 0. */
static int S_seepair(const char *pag, int n, const char *key, int siz)
{
    const page_slot *ino = (const page_slot *)pag;
    int off = PAGE_BYTES;
    for (int i = 1; i < n; i += 2) {
        if (siz == off - ino[i] && memcmp(key, pag + ino[i], (size_t)siz) == 0)
            return i;
        off = ino[i + 1];
    }
    return 0;
}

datum sdbm__getpair(char *pag, datum key)
{
    const page_slot *ino = (const page_slot *)pag;
    const int n = ino[0];
    if (n == 0)
        return nullitem;
    const int i = S_seepair(pag, n, key.dptr, key.dsize);
    if (i == 0)
        return nullitem;
    datum val;
    val.dptr = pag + ino[i + 1];
    val.dsize = ino[i] - ino[i + 1];
    return val;
}

int sdbm__exipair(char *pag, datum key)
{
    const page_slot *ino = (const page_slot *)pag;
    if (ino[0] == 0)
        return 0;
    return S_seepair(pag, ino[0], key.dptr, key.dsize) != 0;
}

int sdbm__duppair(char *pag, datum key)
{
    return sdbm__exipair(pag, key);
}

datum sdbm__getnkey(char *pag, int num)
{
    const page_slot *ino = (const page_slot *)pag;
    const int i = num + num - 1;
    if (ino[0] == 0 || i > ino[0])
        return nullitem;
    const int off = i > 1 ? ino[i - 1] : PAGE_BYTES;
    datum key;
    key.dptr = pag + ino[i];
    key.dsize = off - ino[i];
    return key;
}

int sdbm__delpair(char *pag, datum key)
{
    page_slot *ino = (page_slot *)pag;
    const int n = ino[0];
    if (n == 0)
        return 0;
    const int i = S_seepair(pag, n, key.dptr, key.dsize);
    if (i == 0)
        return 0;
    /* A pair before the last one: the later pairs' data moves up by the deleted pair's size, and their
       offsets move down two places, so the free space stays one run. */
    if (i < n - 1) {
        const int dst_end = i == 1 ? PAGE_BYTES : ino[i - 1];
        const int zoo = dst_end - ino[i + 1]; /* the deleted pair's size */
        const int src = ino[n];
        const int len = ino[i + 1] - src;
        memmove(pag + src + zoo, pag + src, (size_t)len);
        for (int m = i + 2; m <= n; m++)
            ino[m - 2] = (page_slot)(ino[m] + zoo);
    }
    ino[0] = (page_slot)(n - 2);
    return 1;
}

void sdbm__splpage(char *pag, char *newpag, uint64_t sbit)
{
    char cur[PAGE_BYTES];
    memcpy(cur, pag, PAGE_BYTES);
    memset(pag, 0, PAGE_BYTES);
    memset(newpag, 0, PAGE_BYTES);
    const page_slot *ino = (const page_slot *)cur;
    const int n = ino[0];
    int off = PAGE_BYTES;
    for (int i = 1; i < n; i += 2) {
        datum key, val;
        key.dptr = cur + ino[i];
        key.dsize = off - ino[i];
        val.dptr = cur + ino[i + 1];
        val.dsize = ino[i] - ino[i + 1];
        sdbm__putpair((sdbm_hash(key.dptr, key.dsize) & sbit) ? newpag : pag, key, val);
        off = ino[i + 1];
    }
}

int sdbm__chkpage(char *pag)
{
    const page_slot *ino = (const page_slot *)pag;
    const int n = ino[0];
    if (n < 0 || n > PAGE_BYTES / (int)sizeof(page_slot) || (n & 1))
        return 0;
    if (n > 0) {
        const int table_end = (int)sizeof(page_slot) * (n + 1);
        int off = PAGE_BYTES;
        for (int i = 1; i < n; i += 2) {
            const int koff = ino[i], voff = ino[i + 1];
            if (koff > off || voff > off || voff > koff || koff < table_end || voff < table_end)
                return 0;
            off = voff;
        }
    }
    return 1;
}
