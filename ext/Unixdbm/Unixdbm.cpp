// Unixdbm.cpp: a hash tied to a database of the system's ndbm interface (ndbmshim.c), through the shared
// DBM template (../dbm_common), with the interface's error indicator (error, clearerr).
#include "tarn/ext.h"
#include "../dbm_common/dbm_tie.h"
#include "ndbmshim.h"

// Each operation on the tied hash follows one path: S_record finds the record behind the object,
// the key and value arguments pass through the record's filters, and the bytes go to the ndbm shim
// as ndbm_datum pairs. Fetched data comes back through S_datum_out and is then filtered in stack
// slot 0. TIEHASH opens the database and DESTROY closes it. The position of a key walk lives in
// the database handle, not here.
#define TARN_XS_VERSION "1.08"
// The flag STORE passes when the caller gives none; with it ndbm overwrites the value of an
// existing key.
#define UNIXDBM_REPLACE 1

typedef struct dbm_tie_record Unixdbm_record;

// Points into the record itself, so it is valid only as long as the record is.
#define UNIXDBM_FILTERS(rec) (&(rec)->filters)
#define UNIXDBM_DB(rec) ((ndbm_handle *)(rec)->handle)

static Unixdbm_record *S_record(CV *cv, SV *db)
{
    return (Unixdbm_record *)dbm_record(cv, db, "Unixdbm");
}

/* The shared byte pair as the interface's datum. */
static ndbm_datum S_lib(struct dbm_bytes b)
{
    // Only the pointer and size are copied, so the source bytes must stay alive until the library
    // call returns.
    ndbm_datum d;
    d.dptr = b.dptr;
    d.dsize = b.dsize;
    return d;
}

static ndbm_datum S_key_in(Unixdbm_record *rec, I32 ax, I32 pos)
{
    // pos counts stack arguments from 0, where the tied object sits; the key is at 1.
    return S_lib(dbm_key_arg(UNIXDBM_FILTERS(rec), ax, pos));
}

static void S_datum_out(I32 ax, ndbm_datum d)
{
    // A missing key or the end of a walk arrives as a null pointer with size 0, as the shim's
    // S_out guarantees.
    dbm_bytes_out(ax, d.dptr, d.dsize);
}

TARN_XS(XS_Unixdbm_TIEHASH)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "dbtype, filename, flags, mode");
    const char *const dbtype = SvPV_nolen(ST(0));
    const char *const filename = SvPV_nolen(ST(1));
    const int flags = (int)SvIV(ST(2));
    const int mode = (int)SvIV(ST(3));
    // The handle is passed on even when the open failed, so dbm_tie_result is where a null one has
    // to be dealt with.
    dbm_tie_result(ax, dbtype, ndbm_open(filename, flags, mode));
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Unixdbm_record *const rec = (Unixdbm_record *)dbm_record_destroy(cv, ST(0));
    if (rec) {
        // The close must come first, because the handle is read out of the record that dbm_release
        // gives up.
        ndbm_close(UNIXDBM_DB(rec));
        dbm_release(rec);
    }
    XSRETURN(0);
}

TARN_XS(XS_Unixdbm_FETCH)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    const ndbm_datum key = S_key_in(rec, ax, 1);
    S_datum_out(ax, ndbm_fetch(UNIXDBM_DB(rec), key));
    // The filter works on the value in slot 0, so it has to run after S_datum_out.
    DBM_FILTER_FETCH_VALUE(UNIXDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_STORE)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags = DBM_REPLACE");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    // Kept as dbm_bytes, not converted by S_key_in, because dbm_store_status below takes the key
    // in that form.
    const struct dbm_bytes key = dbm_key_arg(UNIXDBM_FILTERS(rec), ax, 1);
    const struct dbm_bytes value = dbm_value_arg(UNIXDBM_FILTERS(rec), ax, 2);
    const int flags = items > 3 ? (int)SvIV(ST(3)) : UNIXDBM_REPLACE;
    dbm_store_status(ax, ndbm_store(UNIXDBM_DB(rec), S_lib(key), S_lib(value), flags), key, "ndbm");
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_DELETE)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    const ndbm_datum key = S_key_in(rec, ax, 1);
    // The script gets the library's status, where 0 means success, not the deleted value.
    DBM_RETURN_IV(ndbm_delete(UNIXDBM_DB(rec), key));
}

TARN_XS(XS_Unixdbm_FIRSTKEY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    S_datum_out(ax, ndbm_firstkey(UNIXDBM_DB(rec)));
    DBM_FILTER_FETCH_KEY(UNIXDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

/* The key argument is neither filtered nor read: the interface keeps its own position. */
TARN_XS(XS_Unixdbm_NEXTKEY)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    // Two loops over the same tied hash share one position, so each step of one also moves the
    // other.
    S_datum_out(ax, ndbm_nextkey(UNIXDBM_DB(rec)));
    DBM_FILTER_FETCH_KEY(UNIXDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_error)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    // The indicator stays set after a failure until clearerr resets it.
    DBM_RETURN_IV(ndbm_error(UNIXDBM_DB(rec)));
}

TARN_XS(XS_Unixdbm_clearerr)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    ndbm_clearerr(UNIXDBM_DB(rec));
    XSRETURN(0);
}

// Defines the filter methods that DBM_FILTER_ENTRIES lists in the table below, so the two macros
// belong together.
DBM_FILTER_XS(Unixdbm, Unixdbm_record, UNIXDBM_FILTERS)

static const struct tarn_xs_entry S_subs[] = {
    {"Unixdbm::TIEHASH", XS_Unixdbm_TIEHASH, nullptr, 0},
    {"Unixdbm::DESTROY", XS_Unixdbm_DESTROY, nullptr, 0},
    {"Unixdbm::FETCH", XS_Unixdbm_FETCH, nullptr, 0},
    {"Unixdbm::STORE", XS_Unixdbm_STORE, nullptr, 0},
    {"Unixdbm::DELETE", XS_Unixdbm_DELETE, nullptr, 0},
    {"Unixdbm::FIRSTKEY", XS_Unixdbm_FIRSTKEY, nullptr, 0},
    {"Unixdbm::NEXTKEY", XS_Unixdbm_NEXTKEY, nullptr, 0},
    {"Unixdbm::error", XS_Unixdbm_error, nullptr, 0},
    {"Unixdbm::clearerr", XS_Unixdbm_clearerr, nullptr, 0},
    DBM_FILTER_ENTRIES(Unixdbm),
};

TARN_BOOT(Unixdbm)
{
    TARN_XS_REGISTER(S_subs, "Unixdbm");
    TARN_BOOT_DONE;
}
