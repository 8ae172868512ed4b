// dbm_tie.h: what the five DBM modules share: the record behind a tied object, its four filter hooks and
// the way keys and values cross between script values and a library's byte pairs. Each module includes this
// file once; everything here is file-private to that module.
//
// A filter sees each key or value in $_ and changes it there. The store filters work on a copy, so the
// caller's key or value is never changed; the fetch filters work on the new result itself. While one of an
// object's filters runs, another of its filters may not start (a filter that uses its own tied hash).
#ifndef TARN_DBM_TIE_H
#define TARN_DBM_TIE_H

#include <cerrno>
#include <cstdint>

#include "tarn/ext.h"

/* The filter slots and the flag of one object; every DBM record carries them. */
struct dbm_filter_set {
    SV *filter_fetch_key;   /* run on keys returned by FIRSTKEY and NEXTKEY */
    SV *filter_store_key;   /* run on the key argument of each method that takes one */
    SV *filter_fetch_value; /* run on the value FETCH returns */
    SV *filter_store_value; /* run on the value STORE is given */
    I32 filtering;          /* non-zero while one of these filters runs */
};

/* The record of the four hash-only modules: the library's handle, then the filters. */
struct dbm_tie_record {
    void *handle;
    struct dbm_filter_set filters;
};

/* The result scalar of a method returning an integer: the op's target, set magic run. */
#define DBM_RETURN_IV(value) XSRETURN_IV(value)

/* Runs one filter on the value at stack index `at` (ST's absolute index). The store filters first put a
   mortal copy there, so the filter changes the copy; the scope restores $_, the flag and the floor also
   when the filter dies. */
[[maybe_unused]] static void dbm_run_filter(struct dbm_filter_set *fs, SV *filter, const char *name, I32 at, bool store)
{
    if (fs->filtering)
        Tarn_croak("recursion detected in %s", name);
    if (store)
        TL_stack_base[at] = Tarn_sv_2mortal(Tarn_newSVsv(TL_stack_base[at]));
    ENTER;
    SAVETMPS;
    Tarn_save_int(&fs->filtering);
    fs->filtering = 1;
    Tarn_save_sptr(&GvSV(TL_defgv));
    SV *const arg = TL_stack_base[at];
    GvSV(TL_defgv) = arg;
    SvTEMP_off(arg);
    dSP;
    PUSHMARK(sp);
    PUTBACK;
    Tarn_call_sv(filter, G_DISCARD);
    FREETMPS;
    LEAVE;
}

/* The filters at their places: a key argument, a value argument, a returned key or value. */
#define DBM_FILTER_STORE_KEY(fs, pos)                                                                   \
    do {                                                                                                \
        if ((fs)->filter_store_key)                                                                     \
            dbm_run_filter((fs), (fs)->filter_store_key, "filter_store_key", ax + (pos), true);         \
    } while (0)
#define DBM_FILTER_STORE_VALUE(fs, pos)                                                                 \
    do {                                                                                                \
        if ((fs)->filter_store_value)                                                                   \
            dbm_run_filter((fs), (fs)->filter_store_value, "filter_store_value", ax + (pos), true);     \
    } while (0)
#define DBM_FILTER_FETCH_KEY(fs, pos)                                                                   \
    do {                                                                                                \
        if ((fs)->filter_fetch_key)                                                                     \
            dbm_run_filter((fs), (fs)->filter_fetch_key, "filter_fetch_key", ax + (pos), false);        \
    } while (0)
#define DBM_FILTER_FETCH_VALUE(fs, pos)                                                                 \
    do {                                                                                                \
        if ((fs)->filter_fetch_value)                                                                   \
            dbm_run_filter((fs), (fs)->filter_fetch_value, "filter_fetch_value", ax + (pos), false);    \
    } while (0)

/* Installs code in a filter slot and gives the filter it replaces (a mortal copy, or undef). Only the
   immortal undef (a literal undef argument) removes the filter. */
[[maybe_unused]] static SV *dbm_set_filter(SV **slot, SV *code)
{
    SV *const previous = *slot ? Tarn_sv_mortalcopy(*slot) : &TL_sv_undef;
    if (code == &TL_sv_undef) {
        if (*slot) {
            Tarn_sv_free(*slot);
            *slot = nullptr;
        }
    } else if (*slot)
        Tarn_sv_setsv_flags(*slot, code, SVarg_GET_MAGIC);
    else
        *slot = Tarn_newSVsv(code);
    return previous;
}

/* Releases the installed filters of a record that is going away. */
[[maybe_unused]] static void dbm_free_filters(struct dbm_filter_set *fs)
{
    SV **const slots[] = {&fs->filter_fetch_key, &fs->filter_store_key, &fs->filter_fetch_value,
                          &fs->filter_store_value};
    for (SV **slot : slots)
        if (*slot) {
            Tarn_sv_free(*slot);
            *slot = nullptr;
        }
}

/* The record behind an object: the integer of the referent, after the class test. */
[[maybe_unused]] static void *dbm_record(CV *cv, SV *db, const char *package)
{
    return (void *)(intptr_t)SvIV(Tarn_xs_object(cv, db, "db", package));
}

/* DESTROY only asks for a reference. */
[[maybe_unused]] static void *dbm_record_destroy(CV *cv, SV *db)
{
    return (void *)(intptr_t)SvIV(Tarn_xs_ref(cv, db, "db"));
}

/* A key argument's bytes (a UTF-8 key is downgraded; a wide character croaks). */
[[maybe_unused]] static const char *dbm_key_bytes(SV *key, STRLEN *len)
{
    return Tarn_sv_2pvbyte(key, len);
}

/* A value argument's bytes: an undefined value stores as the empty string. */
[[maybe_unused]] static const char *dbm_value_bytes(SV *value, STRLEN *len)
{
    if (SvGMAGICAL(value))
        Tarn_mg_get(value);
    if (!SvOK(value)) {
        *len = 0;
        return "";
    }
    return Tarn_sv_2pvbyte(value, len);
}

/* STORE's failure: the result is in the return value already; a negative result with EPERM is the
   no-permission message, anything else the store-failure message, the key shown up to its first NUL. */
[[maybe_unused]] TARN_NORETURN static void dbm_store_croak(int status, const char *key, STRLEN keylen, const char *kind)
{
    const int err = errno;
    if (status < 0 && err == EPERM)
        Tarn_croak("No write permission to %s file", kind);
    SV *const shown = Tarn_sv_2mortal(Tarn_newSVpvn(key, keylen));
    Tarn_croak("%s store returned %d, errno %d, key \"%s\"", kind, status, err, SvPVX(shown));
}

/* ---- The methods' common steps for the four modules whose libraries pass a key or value as a byte
   pointer with a 32-bit length (their datums all have this layout). ---- */
struct dbm_bytes {
    char *dptr; /* null: no data */
    int dsize;
};

/* The key argument at ST(pos), after the store-key filter. */
[[maybe_unused]] static struct dbm_bytes dbm_key_arg(struct dbm_filter_set *fs, I32 ax, I32 pos)
{
    DBM_FILTER_STORE_KEY(fs, pos);
    STRLEN len;
    struct dbm_bytes key;
    key.dptr = (char *)dbm_key_bytes(ST(pos), &len);
    key.dsize = (int)len;
    return key;
}

/* The value argument at ST(pos), after the store-value filter. */
[[maybe_unused]] static struct dbm_bytes dbm_value_arg(struct dbm_filter_set *fs, I32 ax, I32 pos)
{
    DBM_FILTER_STORE_VALUE(fs, pos);
    STRLEN len;
    struct dbm_bytes value;
    value.dptr = (char *)dbm_value_bytes(ST(pos), &len);
    value.dsize = (int)len;
    return value;
}

/* Bytes a library returned, copied into a new mortal in ST(0); undef for no data. */
[[maybe_unused]] static void dbm_bytes_out(I32 ax, const char *dptr, int dsize)
{
    SV *const sv = Tarn_sv_newmortal();
    if (dptr)
        Tarn_sv_setpvn(sv, dptr, (STRLEN)dsize);
    ST(0) = sv;
}

/* TIEHASH's result in ST(0): an object blessed into dbtype over a new record holding handle, or undef
   when the library gave no handle. */
[[maybe_unused]] static void dbm_tie_result(I32 ax, const char *dbtype, void *handle)
{
    struct dbm_tie_record *rec = nullptr;
    if (handle) {
        rec = (struct dbm_tie_record *)Tarn_safesyscalloc(1, sizeof(struct dbm_tie_record));
        rec->handle = handle;
    }
    SV *const result = Tarn_sv_newmortal();
    Tarn_sv_setref_pv(result, dbtype, rec);
    ST(0) = result;
}

/* DESTROY's last step: the filters released and the record freed. */
[[maybe_unused]] static void dbm_release(struct dbm_tie_record *rec)
{
    dbm_free_filters(&rec->filters);
    Tarn_safesysfree(rec);
}

/* STORE's result: the status in the target as ST(0), then the croak of a failure. */
[[maybe_unused]] static void dbm_store_status(I32 ax, int status, struct dbm_bytes key, const char *kind)
{
    SV *const targ = Tarn_xs_target();
    Tarn_sv_setiv_mg(targ, status);
    ST(0) = targ;
    if (status != 0)
        dbm_store_croak(status, key.dptr, (STRLEN)key.dsize, kind);
}

/* The four filter methods of a package, each with the usage "db, code". RECORD_FILTERS(record) names the
   filter set of the package's record type. */
#define DBM_FILTER_XS(Pkg, RecordType, FILTERS)                                                           \
    static void Pkg##_filter_method(CV *cv, I32 ax, I32 items, int which)                                 \
    {                                                                                                     \
        if (items != 2)                                                                                   \
            Tarn_croak_xs_usage(cv, "db, code");                                                          \
        RecordType *const rec = (RecordType *)dbm_record(cv, ST(0), #Pkg);                                \
        struct dbm_filter_set *const fs = FILTERS(rec);                                                   \
        SV **const slot = which == 0   ? &fs->filter_fetch_key                                            \
                          : which == 1 ? &fs->filter_store_key                                            \
                          : which == 2 ? &fs->filter_fetch_value                                          \
                                       : &fs->filter_store_value;                                         \
        ST(0) = dbm_set_filter(slot, ST(1));                                                              \
        XSRETURN(1);                                                                                      \
    }                                                                                                     \
    TARN_XS(XS_##Pkg##_filter_fetch_key) { Pkg##_filter_method(cv, ax, items, 0); }                       \
    TARN_XS(XS_##Pkg##_filter_store_key) { Pkg##_filter_method(cv, ax, items, 1); }                       \
    TARN_XS(XS_##Pkg##_filter_fetch_value) { Pkg##_filter_method(cv, ax, items, 2); }                     \
    TARN_XS(XS_##Pkg##_filter_store_value) { Pkg##_filter_method(cv, ax, items, 3); }

/* Their registration rows. */
#define DBM_FILTER_ENTRIES(Pkg)                                                       \
    {#Pkg "::filter_fetch_key", XS_##Pkg##_filter_fetch_key, nullptr, 0},            \
        {#Pkg "::filter_store_key", XS_##Pkg##_filter_store_key, nullptr, 0},         \
        {#Pkg "::filter_fetch_value", XS_##Pkg##_filter_fetch_value, nullptr, 0},     \
        {#Pkg "::filter_store_value", XS_##Pkg##_filter_store_value, nullptr, 0}

#endif
