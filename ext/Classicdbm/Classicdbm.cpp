// Classicdbm.cpp: a hash tied to the process's one database of the system's old dbm interface
// (olddbm.c), through the shared DBM template (../dbm_common). At most one object exists at a time;
// its database is opened when the object is made and closed when it goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarn/ext.h"
#include "../dbm_common/dbm_tie.h"
#include "olddbm.h"

#define TARN_XS_VERSION "1.07"

typedef struct dbm_tie_record Classicdbm_record;

#define CLASSICDBM_FILTERS(rec) (&(rec)->filters)

/* The objects alive: 0 or 1. */
static I32 S_open_count;

// Turns the object in an argument slot back into its record. The cast changes no layout, since
// Classicdbm_record is only another name for the template's struct.
static Classicdbm_record *S_record(CV *cv, SV *db)
{
    return (Classicdbm_record *)dbm_record(cv, db, "Classicdbm");
}

/* The shared byte pair as the interface's datum. */
static olddbm_datum S_lib(struct dbm_bytes b)
{
    // Only the pointer and length move across; the bytes stay where the argument keeps them, so
    // that argument must outlive the library call.
    olddbm_datum d;
    d.dptr = b.dptr;
    d.dsize = b.dsize;
    return d;
}

// Fetches the argument at stack position pos as a key, with the record's filters passed along, so
// FETCH, DELETE and NEXTKEY all prepare keys the same way.
static olddbm_datum S_key_in(Classicdbm_record *rec, I32 ax, I32 pos)
{
    return S_lib(dbm_key_arg(CLASSICDBM_FILTERS(rec), ax, pos));
}

static void S_datum_out(I32 ax, olddbm_datum d)
{
    dbm_bytes_out(ax, d.dptr, d.dsize);
}

/* Creates one of the database's files, empty, with the mode. */
static void S_create(const char *path, int mode, const char *filename)
{
    // creat empties a file that already exists, and the process's umask can take bits away from
    // mode.
    const int fd = creat(path, (mode_t)mode);
    // A failed close counts as a failed creation; when creat itself failed, the short circuit
    // keeps close from being called on -1.
    if (fd < 0 || close(fd) < 0)
        Tarn_croak("Classicdbm: Can't create %s", filename);
}

TARN_XS(XS_Classicdbm_TIEHASH)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "dbtype, filename, flags, mode");
    const char *const dbtype = SvPV_nolen(ST(0));
    const char *const filename = SvPV_nolen(ST(1));
    const int flags = (int)SvIV(ST(2));
    const int mode = (int)SvIV(ST(3));
    // Checked before any file is touched: a second tie fails without creating or emptying
    // anything.
    if (S_open_count != 0)
        Tarn_croak("Old dbm can only open one database");
    /* The file names are mortal, so a croak below frees them too. */
    SV *const dirname = Tarn_sv_2mortal(Tarn_newSVpvf("%s.dir", filename));
    // Only the .dir file decides whether the database exists. For "x", a missing "x.dir" without
    // O_CREAT croaks, and with O_CREAT both "x.dir" and "x.pag" are created empty before the open.
    if (stat(SvPVX(dirname), &TL_statbuf) < 0) {
        if (!(flags & O_CREAT))
            Tarn_croak("CLASSICDBM: Can't open %s", filename);
        if (mode < 0)
            Tarn_croak("Classicdbm: Can't create %s", filename);
        S_create(SvPVX(dirname), mode, filename);
        SV *const pagname = Tarn_sv_2mortal(Tarn_newSVpvf("%s.pag", filename));
        S_create(SvPVX(pagname), mode, filename);
    }
    const int opened = olddbm_init(filename);
    Classicdbm_record *const rec = (Classicdbm_record *)Tarn_safesyscalloc(1, sizeof(Classicdbm_record));
    // The interface has no handle of its own, so the address of the counter serves as a non-null
    // mark for an open database. After a failed open the handle is null, yet the object is still
    // made.
    rec->handle = opened >= 0 ? (void *)&S_open_count : nullptr;
    // Raised only after the croaks above, so a failed creation doesn't block a later tie. A failed
    // open is counted too, and DESTROY takes it off again.
    S_open_count++;
    SV *const result = Tarn_sv_newmortal();
    // The record's address is stored as an integer in an object blessed into dbtype, which lets a
    // subclass be tied.
    Tarn_sv_setref_iv(result, dbtype, (IV)(intptr_t)rec);
    ST(0) = result;
    XSRETURN(1);
}

TARN_XS(XS_Classicdbm_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Classicdbm_record *const rec = (Classicdbm_record *)dbm_record_destroy(cv, ST(0));
    // Closing takes no argument because it acts on the process's one database; lowering the count
    // then lets TIEHASH run again.
    olddbm_close();
    S_open_count--;
    if (rec)
        dbm_release(rec);
    XSRETURN(0);
}

TARN_XS(XS_Classicdbm_FETCH)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Classicdbm_record *const rec = S_record(cv, ST(0));
    const olddbm_datum key = S_key_in(rec, ax, 1);
    S_datum_out(ax, olddbm_fetch(key));
    // The fetched value is in slot 0 by now, so the filter works on the result and not on the
    // object that came in there.
    DBM_FILTER_FETCH_VALUE(CLASSICDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

/* The flags are read and not passed: the interface always replaces. */
TARN_XS(XS_Classicdbm_STORE)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags = DBM_REPLACE");
    Classicdbm_record *const rec = S_record(cv, ST(0));
    // Key and value stay in the shared form here, unlike in FETCH, because the status step below
    // needs the key again after the store.
    const struct dbm_bytes key = dbm_key_arg(CLASSICDBM_FILTERS(rec), ax, 1);
    const struct dbm_bytes value = dbm_value_arg(CLASSICDBM_FILTERS(rec), ax, 2);
    if (items > 3)
        (void)SvIV(ST(3));
    dbm_store_status(ax, olddbm_store(S_lib(key), S_lib(value)), key, "odbm");
    XSRETURN(1);
}

TARN_XS(XS_Classicdbm_DELETE)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Classicdbm_record *const rec = S_record(cv, ST(0));
    const olddbm_datum key = S_key_in(rec, ax, 1);
    // The library's integer status goes back to the caller as it is.
    DBM_RETURN_IV(olddbm_delete(key));
}

TARN_XS(XS_Classicdbm_FIRSTKEY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Classicdbm_record *const rec = S_record(cv, ST(0));
    // Starts a walk over the keys; with no key to give, the datum comes back null with size 0.
    S_datum_out(ax, olddbm_firstkey());
    DBM_FILTER_FETCH_KEY(CLASSICDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Classicdbm_NEXTKEY)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Classicdbm_record *const rec = S_record(cv, ST(0));
    // The walk keeps no position in the record: the caller's previous key determines which one
    // follows.
    const olddbm_datum key = S_key_in(rec, ax, 1);
    S_datum_out(ax, olddbm_nextkey(key));
    DBM_FILTER_FETCH_KEY(CLASSICDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

DBM_FILTER_XS(Classicdbm, Classicdbm_record, CLASSICDBM_FILTERS)

static const struct tarn_xs_entry S_subs[] = {
    {"Classicdbm::TIEHASH", XS_Classicdbm_TIEHASH, nullptr, 0},
    {"Classicdbm::DESTROY", XS_Classicdbm_DESTROY, nullptr, 0},
    {"Classicdbm::FETCH", XS_Classicdbm_FETCH, nullptr, 0},
    {"Classicdbm::STORE", XS_Classicdbm_STORE, nullptr, 0},
    {"Classicdbm::DELETE", XS_Classicdbm_DELETE, nullptr, 0},
    {"Classicdbm::FIRSTKEY", XS_Classicdbm_FIRSTKEY, nullptr, 0},
    {"Classicdbm::NEXTKEY", XS_Classicdbm_NEXTKEY, nullptr, 0},
    DBM_FILTER_ENTRIES(Classicdbm),
};

TARN_BOOT(Classicdbm)
{
    TARN_XS_REGISTER(S_subs, "Classicdbm");
    // No object is counted at boot, so the first TIEHASH passes its check.
    S_open_count = 0;
    TARN_BOOT_DONE;
}
