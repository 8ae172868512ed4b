/* sdbm.h: the page-splitting database library: key/value pairs of bytes in a file of 1024-byte pages,
   a key's page found by dynamic hashing over a bitmap of split pages kept in a second file. It knows
   nothing of the interpreter: plain C over the system calls, errors through errno and the handle's flags. */
#ifndef SDBM_H
#define SDBM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PAGE_BYTES 1024
#define DIR_BLOCK_BYTES 4096
#define PAIR_LIMIT 1008 /* the largest key length plus value length */
#define SPLTMAX 10      /* the most page splits tried for one store */

#define DBM_READ_ONLY 1 /* handle flag: opened read-only */
#define DBM_IO_ERROR 2  /* handle flag: an I/O error, or an iteration ran off the end */

#define DBM_INSERT 0  /* store: keep an existing pair and report it */
#define DBM_REPLACE 1 /* store: replace an existing pair */

typedef struct {
    char *dptr; /* null: no data */
    int dsize;
} datum;

extern const datum nullitem;

typedef struct sdbm_handle {
    int dirf;          /* directory file */
    int pagf;          /* page file */
    int flags;         /* DBM_READ_ONLY, DBM_IO_ERROR */
    int64_t maxbno;    /* bits the directory holds */
    int64_t curbit;    /* directory node of the page of the last lookup */
    int64_t hmask;     /* that page's hash mask */
    int64_t blkptr;    /* the page the iteration is on */
    int keyptr;        /* the last key returned from it, 1-based */
    int64_t pagbno;    /* the page in the page cache, -1 for none */
    char pagbuf[PAGE_BYTES];
    int64_t dirbno;    /* the directory block in the block cache, -1 for none */
    char dirbuf[DIR_BLOCK_BYTES];
} SDBM;

SDBM *sdbm_open(const char *name, int flags, int mode);
SDBM *sdbm_prep(const char *dirname, const char *pagname, int flags, int mode);
void sdbm_close(SDBM *db);
datum sdbm_fetch(SDBM *db, datum key);
int sdbm_exists(SDBM *db, datum key);
int sdbm_store(SDBM *db, datum key, datum val, int flags);
int sdbm_delete(SDBM *db, datum key);
datum sdbm_firstkey(SDBM *db);
datum sdbm_nextkey(SDBM *db);
uint64_t sdbm_hash(const char *str, int len);

/* The page operations, on one page buffer. */
int sdbm__fitpair(char *pag, int need);
void sdbm__putpair(char *pag, datum key, datum val);
datum sdbm__getpair(char *pag, datum key);
int sdbm__exipair(char *pag, datum key);
int sdbm__duppair(char *pag, datum key);
datum sdbm__getnkey(char *pag, int num);
int sdbm__delpair(char *pag, datum key);
void sdbm__splpage(char *pag, char *newpag, uint64_t sbit);
int sdbm__chkpage(char *pag);

#ifdef __cplusplus
}
#endif

#endif
