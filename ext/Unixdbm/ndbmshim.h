/* ndbmshim.h: the system's ndbm interface as Unixdbm calls it: Berkeley DB's, the one the system's
   other ndbm users (python3's dbm.ndbm among them) share, whose database is the one file name.db. Its
   header defines the old dbm names as macros (delete among them), so ndbmshim.c reaches it from C. */
#ifndef NDBMSHIM_H
#define NDBMSHIM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char *dptr; /* null: no data */
    int dsize;
} ndbm_datum;

typedef struct ndbm_handle ndbm_handle;

ndbm_handle *ndbm_open(const char *file, int flags, int mode);
void ndbm_close(ndbm_handle *db);
ndbm_datum ndbm_fetch(ndbm_handle *db, ndbm_datum key);
int ndbm_store(ndbm_handle *db, ndbm_datum key, ndbm_datum value, int flags);
int ndbm_delete(ndbm_handle *db, ndbm_datum key);
ndbm_datum ndbm_firstkey(ndbm_handle *db);
ndbm_datum ndbm_nextkey(ndbm_handle *db);
int ndbm_error(ndbm_handle *db);
int ndbm_clearerr(ndbm_handle *db);

#ifdef __cplusplus
}
#endif

#endif
