// Gnudbmtie.cpp: a hash tied to a GDBM database file, with the library's maintenance calls (close,
// reorganize, sync, setopt) and its constants. The shared DBM template (../dbm_common) gives the record,
// the filters and the conversions.
//
// After close the record forgets its handle: no later method hands the closed handle to the library
// again, DESTROY closes nothing more, and the methods answer as for a failed call (errno EBADF).
#include <cerrno>
#include <cstdlib>

#include <gdbm.h>

#include "tarn/constant.h"
#include "tarn/ext.h"
#include "../dbm_common/dbm_tie.h"

#define TARN_XS_VERSION "1.1"

typedef struct dbm_tie_record Gnudbmtie_record;

#define GDBM_FILTERS(rec) (&(rec)->filters)
#define GDBM_HANDLE(rec) ((GDBM_FILE)(rec)->handle)

#include "Gnudbmtie_switch.inc"
TARN_CONSTANT_SWITCH_XS(XS_Gnudbmtie_constant, S_constant, "Gnudbmtie")

static Gnudbmtie_record *S_record(CV *cv, SV *db)
{
    return (Gnudbmtie_record *)dbm_record(cv, db, "Gnudbmtie");
}

/* The open handle, or null with errno EBADF after close. */
static GDBM_FILE S_handle(Gnudbmtie_record *rec)
{
    if (!rec->handle)
        errno = EBADF;
    return GDBM_HANDLE(rec);
}

/* The shared byte pair as the library's datum. */
static datum S_lib(struct dbm_bytes b)
{
    datum d;
    d.dptr = b.dptr;
    d.dsize = b.dsize;
    return d;
}

static datum S_key_in(Gnudbmtie_record *rec, I32 ax, I32 pos)
{
    return S_lib(dbm_key_arg(GDBM_FILTERS(rec), ax, pos));
}

/* A datum the library returned into a new mortal in ST(0); its buffer is the caller's to free. */
static void S_output_datum(I32 ax, datum d)
{
    dbm_bytes_out(ax, d.dptr, d.dsize);
    free(d.dptr);
}

/* The library's errors it cannot return: a croak with its message, out through the library call. */
static void S_fatal(const char *message)
{
    Tarn_croak("%s", message);
}

TARN_XS(XS_Gnudbmtie_TIEHASH)
{
    if (items < 4 || items > 5)
        Tarn_croak_xs_usage(cv, "dbtype, name, read_write, mode, fatal_func = (FATALFUNC)croak");
    const char *const dbtype = SvPV_nolen(ST(0));
    const char *const name = SvPV_nolen(ST(1));
    const int read_write = (int)SvIV(ST(2));
    const int mode = (int)SvIV(ST(3));
    dbm_tie_result(ax, dbtype, gdbm_open(name, 0, read_write, mode, S_fatal));
    XSRETURN(1);
}

TARN_XS(XS_Gnudbmtie_close)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    if (rec->handle) {
        GDBM_FILE const db = GDBM_HANDLE(rec);
        rec->handle = nullptr;
        gdbm_close(db);
    }
    XSRETURN(0);
}

TARN_XS(XS_Gnudbmtie_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Gnudbmtie_record *const rec = (Gnudbmtie_record *)dbm_record_destroy(cv, ST(0));
    if (rec) {
        if (rec->handle)
            gdbm_close(GDBM_HANDLE(rec));
        dbm_release(rec);
    }
    XSRETURN(0);
}

TARN_XS(XS_Gnudbmtie_FETCH)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    const datum key = S_key_in(rec, ax, 1);
    GDBM_FILE const db = S_handle(rec);
    datum none = {nullptr, 0};
    S_output_datum(ax, db ? gdbm_fetch(db, key) : none);
    DBM_FILTER_FETCH_VALUE(GDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Gnudbmtie_STORE)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags = GDBM_REPLACE");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    const struct dbm_bytes key = dbm_key_arg(GDBM_FILTERS(rec), ax, 1);
    const struct dbm_bytes value = dbm_value_arg(GDBM_FILTERS(rec), ax, 2);
    const int flags = items > 3 ? (int)SvIV(ST(3)) : GDBM_REPLACE;
    GDBM_FILE const db = S_handle(rec);
    const int status = db ? gdbm_store(db, S_lib(key), S_lib(value), flags) : -1;
    dXSTARG;
    Tarn_sv_setiv_mg(targ, status);
    ST(0) = targ;
    if (status != 0) {
        const int err = errno;
        if (status < 0 && err == EPERM)
            Tarn_croak("No write permission to gdbm file");
        Tarn_croak("gdbm store returned %d, errno %d, key \"%.*s\"", status, err, key.dsize, key.dptr);
    }
    XSRETURN(1);
}

TARN_XS(XS_Gnudbmtie_DELETE)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    const datum key = S_key_in(rec, ax, 1);
    GDBM_FILE const db = S_handle(rec);
    DBM_RETURN_IV(db ? gdbm_delete(db, key) : -1);
}

TARN_XS(XS_Gnudbmtie_EXISTS)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    const datum key = S_key_in(rec, ax, 1);
    GDBM_FILE const db = S_handle(rec);
    DBM_RETURN_IV(db ? gdbm_exists(db, key) : 0);
}

TARN_XS(XS_Gnudbmtie_FIRSTKEY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    GDBM_FILE const db = S_handle(rec);
    datum none = {nullptr, 0};
    S_output_datum(ax, db ? gdbm_firstkey(db) : none);
    DBM_FILTER_FETCH_KEY(GDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Gnudbmtie_NEXTKEY)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    const datum key = S_key_in(rec, ax, 1);
    GDBM_FILE const db = S_handle(rec);
    datum none = {nullptr, 0};
    S_output_datum(ax, db ? gdbm_nextkey(db, key) : none);
    DBM_FILTER_FETCH_KEY(GDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Gnudbmtie_reorganize)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    GDBM_FILE const db = S_handle(rec);
    DBM_RETURN_IV(db ? gdbm_reorganize(db) : -1);
}

TARN_XS(XS_Gnudbmtie_sync)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    GDBM_FILE const db = S_handle(rec);
    if (db)
        gdbm_sync(db);
    XSRETURN(0);
}

/* The size of the value each option takes: the library reads (or writes) exactly that many bytes, so
   the value goes in a buffer of that size and any other length is refused before the library is asked. */
static int S_option_size(int optflag)
{
    switch (optflag) {
    case GDBM_SETCACHESIZE:
    case GDBM_SETMAXMAPSIZE:
    case GDBM_GETCACHESIZE:
    case GDBM_GETMAXMAPSIZE:
        return (int)sizeof(size_t);
    default:
        return (int)sizeof(int);
    }
}

TARN_XS(XS_Gnudbmtie_setopt)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "db, optflag, optval, optlen");
    const int optflag = (int)SvIV(ST(1));
    const IV optval = SvIV(ST(2));
    const int optlen = (int)SvIV(ST(3));
    Gnudbmtie_record *const rec = S_record(cv, ST(0));
    GDBM_FILE const db = S_handle(rec);
    if (!db)
        DBM_RETURN_IV(-1);
    const int size = S_option_size(optflag);
    if (optlen != size) {
        errno = EINVAL;
        DBM_RETURN_IV(-1);
    }
    union {
        int i;
        size_t z;
    } buffer;
    memset(&buffer, 0, sizeof(buffer));
    if (size == (int)sizeof(size_t))
        buffer.z = (size_t)optval;
    else
        buffer.i = (int)optval;
    DBM_RETURN_IV(gdbm_setopt(db, optflag, &buffer, optlen));
}

DBM_FILTER_XS(Gnudbmtie, Gnudbmtie_record, GDBM_FILTERS)

static const struct tarn_xs_entry S_subs[] = {
    {"Gnudbmtie::constant", XS_Gnudbmtie_constant, nullptr, 0},
    {"Gnudbmtie::TIEHASH", XS_Gnudbmtie_TIEHASH, nullptr, 0},
    {"Gnudbmtie::close", XS_Gnudbmtie_close, nullptr, 0},
    {"Gnudbmtie::DESTROY", XS_Gnudbmtie_DESTROY, nullptr, 0},
    {"Gnudbmtie::FETCH", XS_Gnudbmtie_FETCH, nullptr, 0},
    {"Gnudbmtie::STORE", XS_Gnudbmtie_STORE, nullptr, 0},
    {"Gnudbmtie::DELETE", XS_Gnudbmtie_DELETE, nullptr, 0},
    {"Gnudbmtie::FIRSTKEY", XS_Gnudbmtie_FIRSTKEY, nullptr, 0},
    {"Gnudbmtie::NEXTKEY", XS_Gnudbmtie_NEXTKEY, nullptr, 0},
    {"Gnudbmtie::reorganize", XS_Gnudbmtie_reorganize, nullptr, 0},
    {"Gnudbmtie::sync", XS_Gnudbmtie_sync, nullptr, 0},
    {"Gnudbmtie::EXISTS", XS_Gnudbmtie_EXISTS, nullptr, 0},
    {"Gnudbmtie::setopt", XS_Gnudbmtie_setopt, nullptr, 0},
    DBM_FILTER_ENTRIES(Gnudbmtie),
};

TARN_BOOT(Gnudbmtie)
{
    TARN_XS_REGISTER(S_subs, "Gnudbmtie");
    TARN_BOOT_DONE;
}
