/* olddbm.c: the old dbm interface of the system (gdbm's compatibility library) behind plain names. */
#include <dbm.h>

#include "olddbm.h"

/* Copies the fields, not the bytes, into the library's own struct type. */
static datum S_in(olddbm_datum d)
{
    datum r;
    r.dptr = d.dptr;
    r.dsize = d.dsize;
    return r;
}

static olddbm_datum S_out(datum d)
{
    olddbm_datum r;
    r.dptr = d.dptr;
    /* A null pointer means no data, so the size is forced to 0 whatever the library left there:
       null with 7 becomes null with 0. */
    r.dsize = d.dptr ? d.dsize : 0;
    return r;
}

int olddbm_init(const char *file)
{
    /* The cast drops const to fit the old prototype's plain char pointer. */
    return dbminit((char *)file);
}

int olddbm_close(void)
{
    return dbmclose();
}

olddbm_datum olddbm_fetch(olddbm_datum key)
{
    return S_out(fetch(S_in(key)));
}

int olddbm_store(olddbm_datum key, olddbm_datum value)
{
    return store(S_in(key), S_in(value));
}

int olddbm_delete(olddbm_datum key)
{
    return delete(S_in(key));
}

olddbm_datum olddbm_firstkey(void)
{
    return S_out(firstkey());
}

olddbm_datum olddbm_nextkey(olddbm_datum key)
{
    return S_out(nextkey(S_in(key)));
}
