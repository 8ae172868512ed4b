// Unixdbm.cpp: a hash tied to a database of the system's ndbm interface (ndbmshim.c), through the shared
// DBM template (../dbm_common), with the interface's error indicator (error, clearerr).
#include "tarn/ext.h"
#include "../dbm_common/dbm_tie.h"
#include "ndbmshim.h"

#define TARN_XS_VERSION "1.08"
#define UNIXDBM_REPLACE 1

typedef struct dbm_tie_record Unixdbm_record;

#define UNIXDBM_FILTERS(rec) (&(rec)->filters)
#define UNIXDBM_DB(rec) ((ndbm_handle *)(rec)->handle)

static Unixdbm_record *S_record(CV *cv, SV *db)
{
    return (Unixdbm_record *)dbm_record(cv, db, "Unixdbm");
}

static ndbm_datum S_key_in(Unixdbm_record *rec, I32 ax, I32 pos)
{
    DBM_FILTER_STORE_KEY(UNIXDBM_FILTERS(rec), pos);
    STRLEN len;
    ndbm_datum key;
    key.dptr = (char *)dbm_key_bytes(ST(pos), &len);
    key.dsize = (int)len;
    return key;
}

static void S_datum_out(I32 ax, ndbm_datum d)
{
    SV *const sv = Tarn_sv_newmortal();
    if (d.dptr)
        Tarn_sv_setpvn(sv, d.dptr, (STRLEN)d.dsize);
    ST(0) = sv;
}

TARN_XS(XS_Unixdbm_TIEHASH)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "dbtype, filename, flags, mode");
    const char *const dbtype = SvPV_nolen(ST(0));
    const char *const filename = SvPV_nolen(ST(1));
    const int flags = (int)SvIV(ST(2));
    const int mode = (int)SvIV(ST(3));
    ndbm_handle *const db = ndbm_open(filename, flags, mode);
    Unixdbm_record *rec = nullptr;
    if (db) {
        rec = (Unixdbm_record *)Tarn_safesyscalloc(1, sizeof(Unixdbm_record));
        rec->handle = db;
    }
    SV *const result = Tarn_sv_newmortal();
    Tarn_sv_setref_pv(result, dbtype, rec);
    ST(0) = result;
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Unixdbm_record *const rec = (Unixdbm_record *)dbm_record_destroy(cv, ST(0));
    if (rec) {
        ndbm_close(UNIXDBM_DB(rec));
        dbm_free_filters(UNIXDBM_FILTERS(rec));
        Tarn_safesysfree(rec);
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
    DBM_FILTER_FETCH_VALUE(UNIXDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_STORE)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags = DBM_REPLACE");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    const ndbm_datum key = S_key_in(rec, ax, 1);
    DBM_FILTER_STORE_VALUE(UNIXDBM_FILTERS(rec), 2);
    STRLEN vlen;
    ndbm_datum value;
    value.dptr = (char *)dbm_value_bytes(ST(2), &vlen);
    value.dsize = (int)vlen;
    const int flags = items > 3 ? (int)SvIV(ST(3)) : UNIXDBM_REPLACE;
    const int status = ndbm_store(UNIXDBM_DB(rec), key, value, flags);
    dXSTARG;
    Tarn_sv_setiv_mg(targ, status);
    ST(0) = targ;
    if (status != 0)
        dbm_store_croak(status, key.dptr, (STRLEN)key.dsize, "ndbm");
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_DELETE)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Unixdbm_record *const rec = S_record(cv, ST(0));
    const ndbm_datum key = S_key_in(rec, ax, 1);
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
    S_datum_out(ax, ndbm_nextkey(UNIXDBM_DB(rec)));
    DBM_FILTER_FETCH_KEY(UNIXDBM_FILTERS(rec), 0);
    XSRETURN(1);
}

TARN_XS(XS_Unixdbm_error)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Unixdbm_record *const rec = S_record(cv, ST(0));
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
