// Splitpage.cpp: a hash tied to a database of the page-splitting library (sdbm/): the files name.dir and
// name.pag, every change on disk when its method returns. The shared DBM template (../dbm_common) gives
// the record, the filters and the conversions; this file adds EXISTS and the error-flag methods.
#include <fcntl.h>

#include "tarn/ext.h"
#include "../dbm_common/dbm_tie.h"
#include "sdbm/sdbm.h"

#define TARN_XS_VERSION "1.06"

typedef struct dbm_tie_record Splitpage_record;

#define SPLITPAGE_FILTERS(rec) (&(rec)->filters)
// The shared record's handle is not typed for this library, so every use of the database here goes
// through this cast to SDBM.
#define SPLITPAGE_DB(rec) ((SDBM *)(rec)->handle)

// Used by every method that needs an open database. TIEHASH has no record yet, and DESTROY takes
// its own through dbm_record_destroy, whose result may be null.
static Splitpage_record *S_record(CV *cv, SV *db)
{
    return (Splitpage_record *)dbm_record(cv, db, "Splitpage");
}

/* The shared byte pair as the library's datum, and back. */
static datum S_lib(struct dbm_bytes b)
{
    // Only the pointer and the length are copied, so the bytes must stay alive until the library
    // call that takes the datum has returned.
    datum d;
    d.dptr = b.dptr;
    d.dsize = b.dsize;
    return d;
}

// pos is the argument's place on the stack: 1 for a key, since the tied object is at 0.
static datum S_key_in(Splitpage_record *rec, I32 ax, I32 pos)
{
    return S_lib(dbm_key_arg(SPLITPAGE_FILTERS(rec), ax, pos));
}

static void S_datum_out(I32 ax, datum d)
{
    dbm_bytes_out(ax, d.dptr, d.dsize);
}

TARN_XS(XS_Splitpage_TIEHASH)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "dbtype, filename, flags, mode");
    const char *const dbtype = SvPV_nolen(ST(0));
    const char *const filename = SvPV_nolen(ST(1));
    const int flags = (int)SvIV(ST(2));
    const int mode = (int)SvIV(ST(3));
    dbm_tie_result(ax, dbtype, sdbm_open(filename, flags, mode));
    XSRETURN(1);
}

TARN_XS(XS_Splitpage_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Splitpage_record *const rec = (Splitpage_record *)dbm_record_destroy(cv, ST(0));
    // With no record there is nothing to close or release. Otherwise the database is closed first,
    // because its handle is read out of the record that dbm_release then takes.
    if (rec) {
        sdbm_close(SPLITPAGE_DB(rec));
        dbm_release(rec);
    }
    XSRETURN(0);
}

TARN_XS(XS_Splitpage_FETCH)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Splitpage_record *const rec = S_record(cv, ST(0));
    const datum key = S_key_in(rec, ax, 1);
    // The value goes into slot 0 in place of the db argument, so rec and key are taken before it.
    // The fetch filter then works on that slot, which XSRETURN(1) returns.
    S_datum_out(ax, sdbm_fetch(SPLITPAGE_DB(rec), key));
    DBM_FILTER_FETCH_VALUE(SPLITPAGE_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Splitpage_STORE)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags = DBM_REPLACE");
    Splitpage_record *const rec = S_record(cv, ST(0));
    // The key stays in the shared form, unlike in the other methods, because dbm_store_status
    // needs it as well as the library.
    const struct dbm_bytes key = dbm_key_arg(SPLITPAGE_FILTERS(rec), ax, 1);
    const struct dbm_bytes value = dbm_value_arg(SPLITPAGE_FILTERS(rec), ax, 2);
    // With three arguments items is 3 and the flags are DBM_REPLACE; a fourth argument is passed
    // to the library as given.
    const int flags = items > 3 ? (int)SvIV(ST(3)) : DBM_REPLACE;
    dbm_store_status(ax, sdbm_store(SPLITPAGE_DB(rec), S_lib(key), S_lib(value), flags), key, "sdbm");
    XSRETURN(1);
}

TARN_XS(XS_Splitpage_DELETE)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Splitpage_record *const rec = S_record(cv, ST(0));
    const datum key = S_key_in(rec, ax, 1);
    // The caller gets the library's status as a number, not the deleted value.
    DBM_RETURN_IV(sdbm_delete(SPLITPAGE_DB(rec), key));
}

TARN_XS(XS_Splitpage_EXISTS)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Splitpage_record *const rec = S_record(cv, ST(0));
    const datum key = S_key_in(rec, ax, 1);
    DBM_RETURN_IV(sdbm_exists(SPLITPAGE_DB(rec), key));
}

TARN_XS(XS_Splitpage_FIRSTKEY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Splitpage_record *const rec = S_record(cv, ST(0));
    // A key comes out here, so the key filter runs on slot 0 and not the value filter that FETCH
    // uses.
    S_datum_out(ax, sdbm_firstkey(SPLITPAGE_DB(rec)));
    DBM_FILTER_FETCH_KEY(SPLITPAGE_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Splitpage_NEXTKEY)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Splitpage_record *const rec = S_record(cv, ST(0));
    DBM_FILTER_STORE_KEY(SPLITPAGE_FILTERS(rec), 1); /* run, though the iteration ignores the key */
    // The library gets the handle alone, so the walk goes on from its own position, whatever key
    // the caller passed.
    S_datum_out(ax, sdbm_nextkey(SPLITPAGE_DB(rec)));
    DBM_FILTER_FETCH_KEY(SPLITPAGE_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Splitpage_error)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Splitpage_record *const rec = S_record(cv, ST(0));
    // The result is the masked bit itself, zero when no I/O error is flagged; test it for nonzero,
    // not for 1.
    DBM_RETURN_IV(SPLITPAGE_DB(rec)->flags & DBM_IO_ERROR);
}

TARN_XS(XS_Splitpage_clearerr)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Splitpage_record *const rec = S_record(cv, ST(0));
    SPLITPAGE_DB(rec)->flags &= ~DBM_IO_ERROR;
    // The other flags are left as they were and returned, so a nonzero result does not mean that
    // the error is still set.
    DBM_RETURN_IV(SPLITPAGE_DB(rec)->flags);
}

DBM_FILTER_XS(Splitpage, Splitpage_record, SPLITPAGE_FILTERS)

static const struct tarn_xs_entry S_subs[] = {
    {"Splitpage::TIEHASH", XS_Splitpage_TIEHASH, nullptr, 0},
    {"Splitpage::DESTROY", XS_Splitpage_DESTROY, nullptr, 0},
    {"Splitpage::FETCH", XS_Splitpage_FETCH, nullptr, 0},
    {"Splitpage::STORE", XS_Splitpage_STORE, nullptr, 0},
    {"Splitpage::DELETE", XS_Splitpage_DELETE, nullptr, 0},
    {"Splitpage::EXISTS", XS_Splitpage_EXISTS, nullptr, 0},
    {"Splitpage::FIRSTKEY", XS_Splitpage_FIRSTKEY, nullptr, 0},
    {"Splitpage::NEXTKEY", XS_Splitpage_NEXTKEY, nullptr, 0},
    {"Splitpage::error", XS_Splitpage_error, nullptr, 0},
    {"Splitpage::clearerr", XS_Splitpage_clearerr, nullptr, 0},
    DBM_FILTER_ENTRIES(Splitpage),
};

TARN_BOOT(Splitpage)
{
    // A method can be called from the language only through its entry in S_subs, so a new one
    // needs a line there too.
    TARN_XS_REGISTER(S_subs, "Splitpage");
    TARN_BOOT_DONE;
}
