/* ndbmshim.c: Berkeley DB's ndbm interface behind plain names. */
#define DB_DBM_HSEARCH 1
#include <db.h>

#include "ndbmshim.h"

/* Forwards each call to the matching Berkeley DB function, casting the opaque handle back to DBM *
   and converting key and value descriptors on the way in and out; only pointers and sizes are
   copied, not the bytes. */
static datum S_in(ndbm_datum d)
{
    datum r;
    r.dptr = d.dptr;
    r.dsize = (size_t)d.dsize;
    return r;
}

static ndbm_datum S_out(datum d)
{
    ndbm_datum r;
    r.dptr = d.dptr;
    /* A null pointer means no data, and its size is forced to 0 so that callers never see whatever
       dsize held. */
    r.dsize = d.dptr ? (int)d.dsize : 0;
    return r;
}

ndbm_handle *ndbm_open(const char *file, int flags, int mode)
{
    return (ndbm_handle *)dbm_open(file, flags, mode);
}

void ndbm_close(ndbm_handle *db)
{
    dbm_close((DBM *)db);
}

ndbm_datum ndbm_fetch(ndbm_handle *db, ndbm_datum key)
{
    return S_out(dbm_fetch((DBM *)db, S_in(key)));
}

int ndbm_store(ndbm_handle *db, ndbm_datum key, ndbm_datum value, int flags)
{
    return dbm_store((DBM *)db, S_in(key), S_in(value), flags);
}

int ndbm_delete(ndbm_handle *db, ndbm_datum key)
{
    return dbm_delete((DBM *)db, S_in(key));
}

ndbm_datum ndbm_firstkey(ndbm_handle *db)
{
    return S_out(dbm_firstkey((DBM *)db));
}

ndbm_datum ndbm_nextkey(ndbm_handle *db)
{
    return S_out(dbm_nextkey((DBM *)db));
}

int ndbm_error(ndbm_handle *db)
{
    return dbm_error((DBM *)db);
}

int ndbm_clearerr(ndbm_handle *db)
{
    return dbm_clearerr((DBM *)db);
}
