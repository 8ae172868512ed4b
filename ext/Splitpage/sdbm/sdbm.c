/* sdbm.c: opening, lookup, change, splitting and iteration of a page-splitting database. The directory
   file is a bitmap of tree nodes (bit k set: node k's page has been split); a lookup walks it with the
   key hash's bits from the lowest up and lands on the page numbered by the hash's low bits. Every change
   writes its pages before it returns, so nothing stays dirty. */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdbm.h"

const datum nullitem = {0, 0};

/* Entry i is 2^i - 1. */
static const int64_t S_masks[] = {
    000000000000, 000000000001, 000000000003, 000000000007, 000000000017, 000000000037, 000000000077,
    000000000177, 000000000377, 000000000777, 000000001777, 000000003777, 000000007777, 000000017777,
    000000037777, 000000077777, 000000177777, 000000377777, 000000777777, 000001777777, 000003777777,
    000007777777, 000017777777, 000037777777, 000077777777, 000177777777, 000377777777, 000777777777,
    001777777777, 003777777777, 007777777777, 017777777777};

#define DIR_SUFFIX ".dir"
#define PAG_SUFFIX ".pag"
#define BYTESIZ 8
#define OFF_PAG(p) ((off_t)(p) * PAGE_BYTES)
#define OFF_DIR(b) ((off_t)(b) * DIR_BLOCK_BYTES)

uint64_t sdbm_hash(const char *str, int len)
{
    uint64_t n = 0;
    for (int i = 0; i < len; i++)
        n = (uint64_t)(int64_t)(signed char)str[i] + 65599 * n;
    return n;
}

SDBM *sdbm_open(const char *name, int flags, int mode)
{
    if (name == NULL || !*name) {
        errno = EINVAL;
        return NULL;
    }
    const size_t n = strlen(name);
    char *dirname = malloc(n * 2 + sizeof(DIR_SUFFIX) + sizeof(PAG_SUFFIX));
    if (dirname == NULL) {
        errno = ENOMEM;
        return NULL;
    }
    char *pagname = dirname + n + sizeof(DIR_SUFFIX);
    memcpy(dirname, name, n);
    memcpy(dirname + n, DIR_SUFFIX, sizeof(DIR_SUFFIX));
    memcpy(pagname, name, n);
    memcpy(pagname + n, PAG_SUFFIX, sizeof(PAG_SUFFIX));
    SDBM *db = sdbm_prep(dirname, pagname, flags, mode);
    const int saved = errno;
    free(dirname);
    errno = saved;
    return db;
}

SDBM *sdbm_prep(const char *dirname, const char *pagname, int flags, int mode)
{
    SDBM *db = malloc(sizeof(SDBM));
    if (db == NULL) {
        errno = ENOMEM;
        return NULL;
    }
    db->flags = 0;
    db->hmask = 0;
    db->blkptr = 0;
    db->keyptr = 0;
    /* Every change reads its page first, so write-only becomes read-write. */
    if ((flags & O_ACCMODE) == O_WRONLY)
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    else if ((flags & O_ACCMODE) == O_RDONLY)
        db->flags = DBM_READ_ONLY;
    db->pagf = open(pagname, flags, mode);
    if (db->pagf >= 0) {
        db->dirf = open(dirname, flags, mode);
        if (db->dirf >= 0) {
            struct stat dstat;
            if (fstat(db->dirf, &dstat) == 0) {
                db->maxbno = (int64_t)dstat.st_size * BYTESIZ;
                db->pagbno = -1;
                db->dirbno = dstat.st_size == 0 ? 0 : -1;
                memset(db->pagbuf, 0, PAGE_BYTES);
                memset(db->dirbuf, 0, DIR_BLOCK_BYTES);
                return db;
            }
            const int saved = errno;
            close(db->dirf);
            errno = saved;
        }
        const int saved = errno;
        close(db->pagf);
        errno = saved;
    }
    const int saved = errno;
    free(db);
    errno = saved;
    return NULL;
}

void sdbm_close(SDBM *db)
{
    if (db == NULL) {
        errno = EINVAL;
        return;
    }
    close(db->dirf);
    close(db->pagf);
    free(db);
}

/* Reads up to len bytes at off; a short read leaves the rest zero. 0 on a failed seek or read. */
static int S_read_at(int fd, off_t off, char *buf, size_t len, ssize_t *got)
{
    if (lseek(fd, off, SEEK_SET) < 0)
        return 0;
    memset(buf, 0, len);
    const ssize_t r = read(fd, buf, len);
    if (got)
        *got = r;
    return r >= 0;
}

static int S_write_at(int fd, off_t off, const char *buf, size_t len)
{
    return lseek(fd, off, SEEK_SET) >= 0 && write(fd, buf, len) == (ssize_t)len;
}

/* The directory block holding bit dbit, in the block cache. */
static int S_dirblock(SDBM *db, int64_t dbit, int64_t *c)
{
    *c = dbit / BYTESIZ;
    const int64_t dirb = *c / DIR_BLOCK_BYTES;
    if (dirb != db->dirbno) {
        /* A cache whose read failed holds nothing: it is never taken for the block it held before. */
        db->dirbno = -1;
        if (!S_read_at(db->dirf, OFF_DIR(dirb), db->dirbuf, DIR_BLOCK_BYTES, NULL))
            return 0;
        db->dirbno = dirb;
    }
    return 1;
}

static int S_getdbit(SDBM *db, int64_t dbit)
{
    int64_t c;
    if (!S_dirblock(db, dbit, &c))
        return 0;
    return db->dirbuf[c % DIR_BLOCK_BYTES] & (1 << (dbit % BYTESIZ));
}

static int S_setdbit(SDBM *db, int64_t dbit)
{
    int64_t c;
    if (!S_dirblock(db, dbit, &c))
        return 0;
    db->dirbuf[c % DIR_BLOCK_BYTES] |= (char)(1 << (dbit % BYTESIZ));
    if (db->maxbno < (db->dirbno + 1) * DIR_BLOCK_BYTES * BYTESIZ)
        db->maxbno = (db->dirbno + 1) * DIR_BLOCK_BYTES * BYTESIZ;
    return S_write_at(db->dirf, OFF_DIR(db->dirbno), db->dirbuf, DIR_BLOCK_BYTES);
}

/* The page of a hash, in the page cache; the node and mask of that page in the handle. */
static int S_getpage(SDBM *db, uint64_t hash)
{
    int hbit = 0;
    int64_t dbit = 0;
    /* The mask table covers 31 hash bits; a directory that would lead deeper ends the walk there. */
    while (hbit < 31 && dbit < db->maxbno && S_getdbit(db, dbit))
        dbit = 2 * dbit + ((hash & (1u << hbit++)) ? 2 : 1);
    db->curbit = dbit;
    db->hmask = S_masks[hbit];
    const int64_t pagb = (int64_t)(hash & (uint64_t)db->hmask);
    if (pagb != db->pagbno) {
        /* Likewise a page that could not be read or was damaged is in the cache as no page at all. */
        db->pagbno = -1;
        if (!S_read_at(db->pagf, OFF_PAG(pagb), db->pagbuf, PAGE_BYTES, NULL))
            return 0;
        if (!sdbm__chkpage(db->pagbuf))
            return 0;
        db->pagbno = pagb;
    }
    return 1;
}

static int S_bad_key(SDBM *db, datum key)
{
    if (db == NULL || key.dptr == NULL || key.dsize < 0) {
        errno = EINVAL;
        return 1;
    }
    return 0;
}

datum sdbm_fetch(SDBM *db, datum key)
{
    if (S_bad_key(db, key))
        return nullitem;
    if (S_getpage(db, sdbm_hash(key.dptr, key.dsize)))
        return sdbm__getpair(db->pagbuf, key);
    db->flags |= DBM_IO_ERROR;
    return nullitem;
}

int sdbm_exists(SDBM *db, datum key)
{
    if (S_bad_key(db, key))
        return -1;
    if (S_getpage(db, sdbm_hash(key.dptr, key.dsize)))
        return sdbm__exipair(db->pagbuf, key);
    db->flags |= DBM_IO_ERROR;
    return -1;
}

int sdbm_delete(SDBM *db, datum key)
{
    if (S_bad_key(db, key))
        return -1;
    if (db->flags & DBM_READ_ONLY) {
        errno = EPERM;
        return -1;
    }
    if (!S_getpage(db, sdbm_hash(key.dptr, key.dsize))) {
        db->flags |= DBM_IO_ERROR;
        return -1;
    }
    if (!sdbm__delpair(db->pagbuf, key))
        return -1;
    if (!S_write_at(db->pagf, OFF_PAG(db->pagbno), db->pagbuf, PAGE_BYTES)) {
        db->flags |= DBM_IO_ERROR;
        return -1;
    }
    return 0;
}

/* Splits the cached page until a pair of need more bytes fits on the page of hash, at most SPLTMAX times.
   The page that will not receive the pair is written first and the other kept in the cache. */
static int S_makroom(SDBM *db, uint64_t hash, int need)
{
    char twin[PAGE_BYTES];
    for (int smax = SPLTMAX; smax > 0; smax--) {
        const int64_t m = db->hmask;
        const uint64_t sbit = (uint64_t)m + 1;
        const int64_t newp = (int64_t)((hash & (uint64_t)m) | sbit);
        sdbm__splpage(db->pagbuf, twin, sbit);
        if (hash & sbit) {
            if (!S_write_at(db->pagf, OFF_PAG(db->pagbno), db->pagbuf, PAGE_BYTES))
                return 0;
            db->pagbno = newp;
            memcpy(db->pagbuf, twin, PAGE_BYTES);
        } else if (!S_write_at(db->pagf, OFF_PAG(newp), twin, PAGE_BYTES))
            return 0;
        if (!S_setdbit(db, db->curbit))
            return 0;
        if (sdbm__fitpair(db->pagbuf, need))
            return 1;
        db->curbit = 2 * db->curbit + ((hash & sbit) ? 2 : 1);
        db->hmask |= (int64_t)sbit;
        if (!S_write_at(db->pagf, OFF_PAG(db->pagbno), db->pagbuf, PAGE_BYTES))
            return 0;
    }
    static const char message[] = "sdbm: cannot insert after SPLTMAX attempts.\n";
    if (write(2, message, sizeof(message) - 1) < 0) {
        /* nothing more can be said */
    }
    return 0;
}

int sdbm_store(SDBM *db, datum key, datum val, int flags)
{
    if (S_bad_key(db, key))
        return -1;
    if (db->flags & DBM_READ_ONLY) {
        errno = EPERM;
        return -1;
    }
    if (val.dsize < 0 || key.dsize + val.dsize > PAIR_LIMIT) {
        errno = EINVAL;
        return -1;
    }
    const uint64_t hash = sdbm_hash(key.dptr, key.dsize);
    if (!S_getpage(db, hash)) {
        db->flags |= DBM_IO_ERROR;
        return -1;
    }
    /* A replaced pair stays on its page until the new one is sure to fit: room is made for the difference
       in size (the old pair splits along with the new key, whose hash it shares), so a store that cannot
       make room loses nothing. */
    int need = key.dsize + val.dsize;
    int replacing = 0;
    if (flags == DBM_REPLACE) {
        const datum old = sdbm__getpair(db->pagbuf, key);
        if (old.dptr != NULL) {
            replacing = 1;
            need -= key.dsize + old.dsize + 2 * (int)sizeof(short);
        }
    } else if (sdbm__duppair(db->pagbuf, key))
        return 1;
    if (!sdbm__fitpair(db->pagbuf, need) && !S_makroom(db, hash, need)) {
        db->flags |= DBM_IO_ERROR;
        return -1;
    }
    if (replacing)
        sdbm__delpair(db->pagbuf, key);
    sdbm__putpair(db->pagbuf, key, val);
    if (!S_write_at(db->pagf, OFF_PAG(db->pagbno), db->pagbuf, PAGE_BYTES)) {
        db->flags |= DBM_IO_ERROR;
        return -1;
    }
    return 0;
}

/* The next key of the iteration: the next pair of the iteration page, else the first of a later page. */
static datum S_getnext(SDBM *db)
{
    for (;;) {
        db->keyptr++;
        const datum key = sdbm__getnkey(db->pagbuf, db->keyptr);
        if (key.dptr != NULL)
            return key;
        db->keyptr = 0;
        if (db->pagbno != db->blkptr && lseek(db->pagf, OFF_PAG(db->blkptr + 1), SEEK_SET) < 0)
            break;
        db->blkptr++;
        db->pagbno = db->blkptr;
        memset(db->pagbuf, 0, PAGE_BYTES);
        if (read(db->pagf, db->pagbuf, PAGE_BYTES) <= 0)
            break;
        if (!sdbm__chkpage(db->pagbuf)) {
            memset(db->pagbuf, 0, PAGE_BYTES);
            db->pagbno = -1;
            break;
        }
    }
    db->flags |= DBM_IO_ERROR;
    return nullitem;
}

datum sdbm_firstkey(SDBM *db)
{
    if (db == NULL) {
        errno = EINVAL;
        return nullitem;
    }
    /* Page 0 is checked like every page the iteration reads: a damaged one ends it at once. */
    if (!S_read_at(db->pagf, 0, db->pagbuf, PAGE_BYTES, NULL) || !sdbm__chkpage(db->pagbuf)) {
        memset(db->pagbuf, 0, PAGE_BYTES);
        db->pagbno = -1;
        db->flags |= DBM_IO_ERROR;
        return nullitem;
    }
    db->pagbno = 0;
    db->blkptr = 0;
    db->keyptr = 0;
    return S_getnext(db);
}

datum sdbm_nextkey(SDBM *db)
{
    if (db == NULL) {
        errno = EINVAL;
        return nullitem;
    }
    return S_getnext(db);
}
