// Berkeleydbm.cpp: hashes tied to Berkeley DB hash and btree databases, arrays tied to record-number
// databases, and the direct methods del, get, put, seq, fd and sync with their R_ flags. The script half
// (lib/Berkeleydbm.tmd) makes the settings objects and calls DoTie_; the shared DBM template
// (../dbm_common) gives the filters.
//
// A script callback (btree compare or prefix, hashing) runs inside a library call; the record of the
// operation under way is the context's current_db, which every method sets just before it calls the
// library. A callback that dies leaves through the library call and the method.
#include <fcntl.h>

#include <db.h>

#include "tarn/constant.h"
#include "tarn/ext.h"
#include "../dbm_common/dbm_tie.h"

#define TARN_XS_VERSION "1.82"

/* The R_ flags the binding itself tests (their values are the library's, see Berkeleydbm.names). */
#define R_CURSOR DB_SET_RANGE
// In S_db_put these two select an insertion next to an existing record. After such an insertion,
// put also writes the new key back to its argument.
#define R_IAFTER DB_AFTER
#define R_IBEFORE DB_BEFORE
// Read in the record-number branch of S_apply_settings, where it decides between fixed-length and
// delimited records. That branch tests the bit itself and does not forward the flags setting to
// the library.
#define R_FIXEDLEN 0x8000

// The state behind one tied object. S_parse_open_info allocates it zeroed, so pointers it does not
// fill are null. DoTie_ hands a record to the script only when both the database and the cursor
// were opened, which is why the methods use db and cursor without testing them. DESTROY closes
// both and S_free_record releases the rest.
typedef struct {
    DBTYPE access_type;  /* DB_BTREE, DB_HASH or DB_RECNO */
    DB *db;              /* null when the open failed */
    // The three callback subs are copies made by S_apply_settings and owned by the record. They
    // stay null when the setting is absent or undefined, and then the library's own function is
    // used.
    SV *compare_sub;     /* btree compare */
    // While this is 1, a further comparison for the same record is refused as recursion.
    // S_callback lets the scope exit put it back to 0.
    char compare_active; /* set while it runs */
    SV *prefix_sub;      /* btree prefix */
    char prefix_active;
    SV *hash_sub;        /* hashing */
    char hash_active;
    char interrupted;    /* a callback's error left a library call in the middle */
    int memory_only;     /* tied without a file name */
    // Iteration, seq, length, push, pop, shift and negative array indexes all move this same
    // cursor. A NEXTKEY or a del with R_CURSOR after one of them therefore works from the new
    // position.
    DBC *cursor;         /* the one cursor of the object */
    struct dbm_filter_set filters;
} Berkeleydbm_record;

/* The interpreter's state of the module. It holds no values, only the record of the call under way. */
static struct {
    // Key DBTs point straight at this field, so it has to keep its value until the library call
    // that takes the DBT has returned.
    u_int32_t recno_key;            /* a record-number key while a method uses it */
    // The library's callbacks take no record argument from this module, so they find their script
    // sub through this pointer. It must be set after filters and argument magic have run, because
    // those can execute script code that calls methods on another tied object.
    Berkeleydbm_record *current_db; /* the record whose library operation is under way */
} S_context;

#include "Berkeleydbm_switch.inc"
TARN_CONSTANT_SWITCH_XS(XS_Berkeleydbm_constant, S_constant, "Berkeleydbm")

#define BDB_FILTERS(rec) (&(rec)->filters)
#define IS_RECNO(rec) ((rec)->access_type == DB_RECNO)

/* ---- The record behind the first argument. The methods registered under two names say the name they
   were called by in the refusal. ---- */

static Berkeleydbm_record *S_record(CV *cv, SV *db)
{
    return (Berkeleydbm_record *)dbm_record(cv, db, "Berkeleydbm");
}

// Functions registered twice, such as PUSH and push, use this variant. Each registration has its
// own code value, so the glob of cv gives the name that was really called, and the message shows
// that name.
static Berkeleydbm_record *S_record_aliased(CV *cv, SV *db)
{
    if (SvGMAGICAL(db))
        Tarn_mg_get(db);
    if (!SvROK(db) || !Tarn_sv_derived_from(db, "Berkeleydbm")) {
        const GV *const gv = CvGV(cv);
        Tarn_croak("%s: %s is not of type %s", gv ? GvNAME(gv) : "__ANON__", "db", "Berkeleydbm");
    }
    // The object is a reference to an integer that holds the record's address, as stored by
    // Tarn_sv_setref_pv in DoTie_.
    return (Berkeleydbm_record *)(intptr_t)SvIV(SvRV(db));
}

/* ---- Conversions. ---- */

static void S_dbt_clear(DBT *d)
{
    // The library expects unused DBT fields to be zero. With zero flags it also returns data in
    // memory of its own, which stays valid only for a short time, so results are copied out before
    // the next library call.
    memset(d, 0, sizeof(DBT));
}

/* Record number of an array index: negative counts from the end. May croak; moves the cursor. */
static u_int32_t S_array_length(Berkeleydbm_record *rec)
{
    DBT key, value;
    S_dbt_clear(&key);
    S_dbt_clear(&value);
    S_context.current_db = rec;
    // In a record-number database the key of the last record is also the number of records. A
    // failed read, including the one on an empty database, counts as length 0.
    if (rec->cursor->get(rec->cursor, &key, &value, DB_LAST) != 0)
        return 0;
    u_int32_t n = 0;
    // The key bytes need not be aligned for an integer, hence the copy. Its length is capped at
    // the size of n, and n starts at 0 in case fewer bytes arrive.
    memcpy(&n, key.data, key.size < sizeof(n) ? key.size : sizeof(n));
    return n;
}

// Turns an array index counted from 0 into a record number counted from 1. With 5 records, index 0
// gives 1, index -1 gives 5 + -1 + 1 = 5, and index -6 gives 0, which is refused. Only a negative
// index needs the length, so only that path moves the cursor.
static u_int32_t S_recno_key(Berkeleydbm_record *rec, I32 index)
{
    if (index >= 0)
        return (u_int32_t)index + 1;
    const I32 n = (I32)S_array_length(rec) + index + 1;
    if (n <= 0)
        Tarn_croak("Modification of non-creatable array value attempted, subscript %ld", (long)index);
    return (u_int32_t)n;
}

/* The key argument at ST(pos), after the store-key filter, as a DBT. */
static void S_key_in(Berkeleydbm_record *rec, I32 ax, I32 pos, DBT *key)
{
    // The filter has to run before the argument is fetched, since the conversion below must see
    // the filtered value.
    DBM_FILTER_STORE_KEY(BDB_FILTERS(rec), pos);
    SV *const sv = ST(pos);
    S_dbt_clear(key);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (IS_RECNO(rec)) {
        // An undefined key means the first record here. In the other database kinds it leaves the
        // cleared DBT, which is a key of zero length.
        S_context.recno_key = SvOK(sv) ? S_recno_key(rec, (I32)SvIV(sv)) : 1;
        key->data = &S_context.recno_key;
        key->size = (u_int32_t)sizeof(S_context.recno_key);
    } else if (SvOK(sv)) {
        STRLEN len;
        // The DBT borrows the bytes of the argument and does not copy them, so the argument must
        // stay unchanged until the library call is over.
        key->data = (void *)dbm_key_bytes(sv, &len);
        key->size = (u_int32_t)len;
    }
}

/* The value argument at ST(pos), after the store-value filter. */
static void S_value_in(Berkeleydbm_record *rec, I32 ax, I32 pos, DBT *value)
{
    DBM_FILTER_STORE_VALUE(BDB_FILTERS(rec), pos);
    SV *const sv = ST(pos);
    S_dbt_clear(value);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    // An undefined value is stored as zero bytes, because the cleared DBT is passed on as it is.
    if (SvOK(sv)) {
        STRLEN len;
        value->data = (void *)Tarn_sv_2pvbyte(sv, &len);
        value->size = (u_int32_t)len;
    }
}

/* Read from the database: tainted, never UTF-8. */
static void S_taint(SV *sv)
{
    TL_tainted = true;
    if (TL_tainting)
        Tarn_sv_magic(sv, nullptr, 't', nullptr, 0);
}

// The target can be the caller's own variable, as in get and seq, so an old UTF-8 flag has to be
// removed along with the old text. For a zero-length item the data pointer is not used at all; an
// empty literal stands in for it.
static void S_bytes_out(SV *sv, const DBT *d)
{
    Tarn_sv_setpvn(sv, d->size ? (const char *)d->data : "", d->size);
    SvUTF8_off(sv);
    S_taint(sv);
}

/* A returned key into the value at stack index at, then the fetch-key filter. */
static void S_key_out(Berkeleydbm_record *rec, I32 at, const DBT *key)
{
    // The position is passed as a stack index and not as a pointer, because a filter runs script
    // code and the stack may be reallocated meanwhile.
    SV *const sv = TL_stack_base[at];
    if (IS_RECNO(rec)) {
        u_int32_t n = 0;
        memcpy(&n, key->data, key->size < sizeof(n) ? key->size : sizeof(n));
        // Record numbers go back to array indexes here, so record 1 is given to the script as 0.
        // The cast comes first to make the subtraction signed.
        Tarn_sv_setiv(sv, (IV)n - 1);
        S_taint(sv);
    } else
        S_bytes_out(sv, key);
    struct dbm_filter_set *const fs = BDB_FILTERS(rec);
    if (fs->filter_fetch_key)
        dbm_run_filter(fs, fs->filter_fetch_key, "filter_fetch_key", at, false);
}

// The value is copied into the stack slot before the filter runs, so the filter works on the
// script's copy and not on the library's memory.
static void S_value_out(Berkeleydbm_record *rec, I32 at, const DBT *value)
{
    S_bytes_out(TL_stack_base[at], value);
    struct dbm_filter_set *const fs = BDB_FILTERS(rec);
    if (fs->filter_fetch_value)
        dbm_run_filter(fs, fs->filter_fetch_value, "filter_fetch_value", at, false);
}

/* The status of del, get and seq (notfound 1) or of put (keyexist 1); a system error number is -1. */
static int S_status(int status, int one)
{
    // The library reports system errors as positive numbers and its own conditions as negative
    // ones. A positive status such as EINVAL becomes -1, the one expected condition becomes 1, and
    // 0 or another negative code passes through unchanged.
    if (status > 0)
        return -1;
    if (status == one)
        return 1;
    return status;
}

/* ---- The script callbacks. ---- */

static void S_tidy_up(Berkeleydbm_record *rec)
{
    rec->interrupted = 1;
}

/* Runs one callback sub with two or one byte arguments in scalar context and gives its integer. */
static IV S_callback(char *active, SV *sub, const char *recursion, const char *count_message, const void *a,
                     size_t alen, const void *b, size_t blen, bool two)
{
    // Taken before any script code runs, so that the error paths below mark the record whose
    // library call is being left.
    Berkeleydbm_record *const rec = S_context.current_db;
    if (*active) {
        S_tidy_up(rec);
        Tarn_croak("%s", recursion);
    }
    ENTER;
    SAVETMPS;
    // The callback may use other tied databases, and their methods overwrite current_db. Restoring
    // it at scope exit lets the next callback of the same library operation find the right record.
    Tarn_save_sptr((SV **)&S_context.current_db);
    *active = 0;
    // The flag is saved while it is 0 and set to 1 afterwards. Leaving the scope, normally or
    // through a die, therefore resets it, and a callback that failed once is not taken for a
    // recursion later.
    Tarn_save_I8((I8 *)active);
    *active = 1;
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 2);
    // The script receives temporary copies, so changes it makes to its arguments cannot reach the
    // library's pages.
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)a, alen)));
    if (two)
        PUSHs(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)b, blen)));
    PUTBACK;
    const I32 count = Tarn_call_sv(sub, G_SCALAR);
    // The called sub may have moved the stack, so the local stack pointer is reloaded before the
    // result is popped.
    SPAGAIN;
    if (count != 1) {
        S_tidy_up(rec);
        Tarn_croak(count_message, (int)count);
    }
    SV *const result = POPs;
    // The integer has to be taken before FREETMPS, which may free the temporary that holds the
    // result.
    const IV value = SvIV(result);
    PUTBACK;
    FREETMPS;
    LEAVE;
    return value;
}

// The script sub gets both keys as byte strings, and its integer is returned as the ordering:
// negative, zero or positive, as with a three-way comparison. The same sub has to be supplied
// whenever the database is opened, or lookups will not follow the stored order.
static int S_btree_compare(DB *, const DBT *key1, const DBT *key2)
{
    Berkeleydbm_record *const rec = S_context.current_db;
    return (int)(I32)S_callback(&rec->compare_active, rec->compare_sub,
                                "Berkeleydbm btree_compare: recursion detected\n",
                                "Berkeleydbm btree_compare: expected 1 return value from compare sub, got %d\n",
                                key1->data, key1->size, key2->data, key2->size, true);
}

// The result tells the library how many bytes of the second key are needed to tell it from the
// first. It has to agree with the ordering of the compare sub.
static size_t S_btree_prefix(DB *, const DBT *key1, const DBT *key2)
{
    Berkeleydbm_record *const rec = S_context.current_db;
    return (size_t)S_callback(&rec->prefix_active, rec->prefix_sub,
                              "Berkeleydbm btree_prefix: recursion detected\n",
                              "Berkeleydbm btree_prefix: expected 1 return value from prefix sub, got %d\n",
                              key1->data, key1->size, key2->data, key2->size, true);
}

// Hashing passes a single key, so the second argument is null and the two flag is false. The sub
// must give the same number for the same bytes on every run, because stored keys are located by
// it.
static u_int32_t S_hash_cb(DB *, const void *data, u_int32_t size)
{
    Berkeleydbm_record *const rec = S_context.current_db;
    return (u_int32_t)S_callback(&rec->hash_active, rec->hash_sub, "Berkeleydbm hash callback: recursion detected\n",
                                 "Berkeleydbm hash_cb: expected 1 return value from hash sub, got %d\n", data, size,
                                 nullptr, 0, false);
}

// Leaves the library's message in the script variable, where it stays until the next message
// replaces it. The lookup does not create the variable; the boot function does that, and if it is
// gone the message is dropped.
static void S_errcall(const DB_ENV *, const char *prefix, const char *message)
{
    SV *const sv = Tarn_get_sv("Berkeleydbm::Error", 0);
    if (!sv)
        return;
    if (prefix)
        Tarn_sv_setpvf(sv, "%s: %s", prefix, message);
    else
        Tarn_sv_setpv(sv, message);
}

/* ---- Opening. ---- */

/* The settings hash of a settings object, after its class has been matched with the tie's kind. */
static HV *S_settings(SV *sv, bool is_hash, DBTYPE *type)
{
    if (!SvROK(sv))
        Tarn_croak("type parameter is not a reference");
    SV *const referent = SvRV(sv);
    // The settings object is a hash whose GOT element refers to the hash with the actual settings.
    // This shape is checked before the class, so a foreign reference ends in the internal error
    // and not in the class message.
    SV **got = SvTYPE(referent) == SVt_PVHV ? Tarn_hv_fetch((HV *)referent, "GOT", 3, 0) : nullptr;
    if (!got || !SvOK(*got) || !SvROK(*got) || SvTYPE(SvRV(*got)) != SVt_PVHV)
        Tarn_croak("internal error");
    if (Tarn_sv_isa(sv, "Berkeleydbm::HASHINFO")) {
        // Hash and btree settings need a hash tie, record-number settings an array tie. The type
        // is written only after that check has passed.
        if (!is_hash)
            Tarn_croak("Berkeleydbm can only tie an associative array to a DB_HASH database");
        *type = DB_HASH;
    } else if (Tarn_sv_isa(sv, "Berkeleydbm::BTREEINFO")) {
        if (!is_hash)
            Tarn_croak("Berkeleydbm can only tie an associative array to a DB_BTREE database");
        *type = DB_BTREE;
    } else if (Tarn_sv_isa(sv, "Berkeleydbm::RECNOINFO")) {
        if (is_hash)
            Tarn_croak("Berkeleydbm can only tie an array to a DB_RECNO database");
        *type = DB_RECNO;
    } else
        Tarn_croak("type is not of type Berkeleydbm::HASHINFO, Berkeleydbm::BTREEINFO or Berkeleydbm::RECNOINFO");
    return (HV *)SvRV(*got);
}

/* A setting: present when the key exists (an undefined value then counts as 0), defined when its value is. */
static SV *S_setting(HV *settings, const char *key, bool need_defined)
{
    // The result belongs to the settings hash. Callers that need a value later, such as the
    // callback subs, have to copy it.
    SV **const v = Tarn_hv_fetch(settings, key, (I32)strlen(key), 0);
    if (!v)
        return nullptr;
    if (SvGMAGICAL(*v))
        Tarn_mg_get(*v);
    if (need_defined && !SvOK(*v))
        return nullptr;
    return *v;
}

// Covers the case where S_setting was asked with need_defined false: a key that is present but
// undefined is applied as 0 and is not skipped.
static u_int32_t S_setting_uv(SV *v)
{
    return SvOK(v) ? (u_int32_t)SvUV(v) : 0;
}

static int S_setting_iv(SV *v)
{
    return SvOK(v) ? (int)SvIV(v) : 0;
}

/* Applies a settings hash to the handle, in the order of its class's table; the file a record database
   opens may be another than the tie's name (bfname), given back through *open_name. */
static void S_apply_settings(Berkeleydbm_record *rec, HV *settings, const char *name, const char **open_name)
{
    // These calls configure a handle that has been created but not yet opened. The library takes
    // the page size, byte order, callbacks and record format at open time, so this must run before
    // db->open.
    DB *const db = rec->db;
    SV *v;
    if (rec->access_type == DB_HASH) {
        if ((v = S_setting(settings, "hash", true))) {
            db->set_h_hash(db, S_hash_cb);
            // A private copy keeps the sub alive for as long as the database can call it, whatever
            // the script later does to its settings object.
            rec->hash_sub = Tarn_newSVsv(v);
        }
        if ((v = S_setting(settings, "ffactor", false)))
            db->set_h_ffactor(db, S_setting_uv(v));
        if ((v = S_setting(settings, "nelem", false)))
            db->set_h_nelem(db, S_setting_uv(v));
        if ((v = S_setting(settings, "bsize", false)))
            db->set_pagesize(db, S_setting_uv(v));
        if ((v = S_setting(settings, "cachesize", false)))
            db->set_cachesize(db, 0, S_setting_uv(v), 0);
        if ((v = S_setting(settings, "lorder", false)))
            db->set_lorder(db, S_setting_iv(v));
    } else if (rec->access_type == DB_BTREE) {
        if ((v = S_setting(settings, "compare", true))) {
            db->set_bt_compare(db, S_btree_compare);
            rec->compare_sub = Tarn_newSVsv(v);
        }
        if ((v = S_setting(settings, "prefix", true))) {
            db->set_bt_prefix(db, S_btree_prefix);
            rec->prefix_sub = Tarn_newSVsv(v);
        }
        // Btree flags go to the library unchanged, whereas the record-number branch below only
        // examines one bit of them.
        if ((v = S_setting(settings, "flags", false)))
            db->set_flags(db, S_setting_uv(v));
        if ((v = S_setting(settings, "cachesize", false)))
            db->set_cachesize(db, 0, S_setting_uv(v), 0);
        if ((v = S_setting(settings, "psize", false)))
            db->set_pagesize(db, S_setting_uv(v));
        if ((v = S_setting(settings, "lorder", false)))
            db->set_lorder(db, S_setting_iv(v));
    } else {
        // Has to be known before bval and reclen are read, as it changes the meaning of the first
        // and decides whether the second counts.
        bool fixed = false;
        if ((v = S_setting(settings, "flags", false)))
            fixed = (S_setting_uv(v) & R_FIXEDLEN) != 0;
        if ((v = S_setting(settings, "cachesize", false)))
            db->set_cachesize(db, 0, S_setting_uv(v), 0);
        if ((v = S_setting(settings, "psize", false)))
            db->set_pagesize(db, S_setting_uv(v));
        if ((v = S_setting(settings, "lorder", false)))
            db->set_lorder(db, S_setting_iv(v));
        if ((v = S_setting(settings, "bval", true))) {
            // A string supplies its first byte and a number is used as the byte itself, so "," and
            // 44 select the same character in ASCII. The byte pads short records in fixed-length
            // mode and ends records otherwise.
            const int byte = SvPOK(v) ? (int)(signed char)*SvPVX(v) : (int)SvIV(v);
            if (fixed)
                db->set_re_pad(db, byte);
            else
                db->set_re_delim(db, byte);
        }
        if (fixed && (v = S_setting(settings, "reclen", false)))
            db->set_re_len(db, S_setting_uv(v));
        // The tie's name is the plain text file whose records back the array. The database file
        // proper is the one named by bfname, and without a bfname the library keeps it in memory.
        if (name)
            db->set_re_source(db, name);
        v = S_setting(settings, "bfname", true);
        STRLEN len = 0;
        const char *const bfname = v ? SvPV(v, len) : nullptr;
        *open_name = len ? bfname : nullptr;
        // Makes record numbers shift when records are inserted or deleted, as array elements do.
        // The DB_BEFORE insertion in unshift depends on it, and after a shift the old record 2 is
        // record 1.
        db->set_flags(db, DB_RENUMBER);
    }
}

/* The open(2) flags as the library's. */
static u_int32_t S_open_flags(int flags)
{
    // Compared as a whole because O_RDONLY has no bit of its own on the usual platforms.
    // O_CREAT|O_RDWR gives DB_CREATE, O_RDWR|O_TRUNC gives DB_TRUNCATE, and plain O_RDWR gives 0.
    if (flags == O_RDONLY)
        return DB_RDONLY;
    if (flags & O_CREAT)
        return DB_CREATE | ((flags & O_TRUNC) ? DB_TRUNCATE : 0);
    return (flags & O_TRUNC) ? DB_TRUNCATE : 0;
}

/* A new record with its database open, or with a null db when creating, opening or the cursor failed.
   The settings are checked before anything is made, so a croak there leaves nothing behind. A failed
   open closes the half-made handle. */
static Berkeleydbm_record *S_parse_open_info(bool is_hash, const char *name, int flags, int mode, SV *sv)
{
    // Stays in force when no settings object is passed, so such a tie uses a hash database with
    // the library's defaults.
    DBTYPE type = DB_HASH;
    HV *const settings = sv ? S_settings(sv, is_hash, &type) : nullptr;
    Berkeleydbm_record *const rec = (Berkeleydbm_record *)Tarn_safesyscalloc(1, sizeof(Berkeleydbm_record));
    rec->access_type = type;
    rec->memory_only = name == nullptr;
    // Set before the open, because the library may already call a callback while it opens the
    // database.
    S_context.current_db = rec;
    DB *db = nullptr;
    if (db_create(&db, nullptr, 0) != 0)
        return rec;
    rec->db = db;
    db->set_errcall(db, S_errcall);
    // Hash and btree databases are opened under the tie's name. The record-number branch of
    // S_apply_settings replaces it.
    const char *open_name = name;
    if (settings)
        S_apply_settings(rec, settings, name, &open_name);
    int status = db->open(db, nullptr, open_name, nullptr, type, S_open_flags(flags), mode);
    if (status == 0) {
        // The cursor is part of a successful open: if it cannot be made, the database is closed
        // again and the record is reported as failed.
        status = db->cursor(db, nullptr, &rec->cursor, 0);
        if (status != 0)
            rec->cursor = nullptr;
    }
    if (status != 0) {
        // The library requires a handle to be closed even after its open failed, and the handle
        // must not be used afterwards. The null pointer is the sign DoTie_ looks for.
        db->close(db, 0);
        rec->db = nullptr;
    }
    return rec;
}

// Expects the cursor and database to be closed already, because closing can still need the
// callback subs that are released here.
static void S_free_record(Berkeleydbm_record *rec)
{
    SV **const subs[] = {&rec->hash_sub, &rec->compare_sub, &rec->prefix_sub};
    for (SV **s : subs)
        if (*s) {
            Tarn_sv_free(*s);
            *s = nullptr;
        }
    dbm_free_filters(BDB_FILTERS(rec));
    Tarn_safesysfree(rec);
}

TARN_XS(XS_Berkeleydbm_DoTie_)
{
    if (items < 2 || items > 6)
        Tarn_croak_xs_usage(cv, "isHASH, dbtype, name=undef, flags=O_CREAT|O_RDWR, mode=0666, type=DB_HASH");
    const bool is_hash = SvIV(ST(0)) != 0;
    const char *const dbtype = SvPV_nolen(ST(1));
    // A missing or undefined name stays null, which makes S_parse_open_info mark the tie as held
    // in memory.
    const char *name = nullptr;
    if (items >= 3) {
        if (SvGMAGICAL(ST(2)))
            Tarn_mg_get(ST(2));
        if (SvOK(ST(2)))
            name = SvPV_nolen(ST(2));
    }
    const int flags = items >= 4 ? (int)SvIV(ST(3)) : O_CREAT | O_RDWR;
    const int mode = items >= 5 ? (int)SvIV(ST(4)) : 0666;
    SV *const type = items >= 6 ? ST(5) : nullptr;
    Berkeleydbm_record *rec = S_parse_open_info(is_hash, name, flags, mode, type);
    if (!rec->db) {
        S_free_record(rec);
        rec = nullptr;
    }
    SV *const result = Tarn_sv_newmortal();
    // The object is blessed into the class named by dbtype, so a subclass can be tied through the
    // same function. From here on the object owns the record.
    Tarn_sv_setref_pv(result, dbtype, rec);
    ST(0) = result;
    XSRETURN(1);
}

/* The cursor and the database are closed also after a callback was interrupted, so what the database
   holds reaches its file. */
TARN_XS(XS_Berkeleydbm_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Berkeleydbm_record *const rec = (Berkeleydbm_record *)dbm_record_destroy(cv, ST(0));
    int result = 0;
    if (rec) {
        S_context.current_db = rec;
        // Cursors have to be closed before their database. The subs and filters are freed last, in
        // S_free_record.
        if (rec->cursor)
            rec->cursor->close(rec->cursor);
        result = rec->db->close(rec->db, 0) != 0;
        // Keeps the shared context from pointing at the record that is about to be freed.
        if (S_context.current_db == rec)
            S_context.current_db = nullptr;
        S_free_record(rec);
    }
    DBM_RETURN_IV(result);
}

/* ---- The tie hash methods. ---- */

TARN_XS(XS_Berkeleydbm_FETCH)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "db, key, flags=0");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key, value;
    S_key_in(rec, ax, 1, &key);
    const u_int32_t flags = items > 2 ? (u_int32_t)SvUV(ST(2)) : 0;
    S_dbt_clear(&value);
    // Repeated after S_key_in, since its filter and the argument conversions may have run other
    // methods.
    S_context.current_db = rec;
    const int status = rec->db->get(rec->db, nullptr, &key, &value, flags);
    // The new value is undefined and remains so when the key is not found, so the script reads
    // undef for a missing element.
    ST(0) = Tarn_sv_newmortal();
    if (status == 0)
        S_value_out(rec, ax, &value);
    XSRETURN(1);
}

// The optional flags argument is converted to a number but has no influence on the store, which
// replaces an existing value. The library's status is returned untranslated, unlike in put.
TARN_XS(XS_Berkeleydbm_STORE)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags=0");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key, value;
    S_key_in(rec, ax, 1, &key);
    S_value_in(rec, ax, 2, &value);
    if (items > 3)
        (void)SvUV(ST(3));
    S_context.current_db = rec;
    DBM_RETURN_IV(rec->db->put(rec->db, nullptr, &key, &value, 0));
}

TARN_XS(XS_Berkeleydbm_DELETE)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "db, key, flags=0");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key;
    S_key_in(rec, ax, 1, &key);
    if (items > 2)
        (void)SvUV(ST(2));
    S_context.current_db = rec;
    DBM_RETURN_IV(rec->db->del(rec->db, nullptr, &key, 0));
}

TARN_XS(XS_Berkeleydbm_EXISTS)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key, value;
    S_key_in(rec, ax, 1, &key);
    S_dbt_clear(&value);
    S_context.current_db = rec;
    // The tie method answers 1 or 0, so a read error looks the same as a missing key.
    DBM_RETURN_IV(rec->db->get(rec->db, nullptr, &key, &value, 0) == 0);
}

// Shared by FIRSTKEY and NEXTKEY. The stack slot of the object is replaced by the key, and it
// stays undefined when the cursor finds no record, which ends the script's iteration.
static void S_cursor_key(CV *cv, I32 ax, u_int32_t how)
{
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key, value;
    S_dbt_clear(&key);
    S_dbt_clear(&value);
    S_context.current_db = rec;
    const int status = rec->cursor->get(rec->cursor, &key, &value, how);
    ST(0) = Tarn_sv_newmortal();
    if (status == 0)
        S_key_out(rec, ax, &key);
}

TARN_XS(XS_Berkeleydbm_FIRSTKEY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    S_cursor_key(cv, ax, DB_FIRST);
    XSRETURN(1);
}

// The previous key passed by the tie interface is not looked at; the step starts from wherever the
// shared cursor stands.
TARN_XS(XS_Berkeleydbm_NEXTKEY)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "db, key");
    S_cursor_key(cv, ax, DB_NEXT);
    XSRETURN(1);
}

/* ---- The array methods (record databases). ---- */

TARN_XS(XS_Berkeleydbm_length)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Berkeleydbm_record *const rec = S_record_aliased(cv, ST(0));
    DBM_RETURN_IV(S_array_length(rec));
}

TARN_XS(XS_Berkeleydbm_push)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "db, ...");
    Berkeleydbm_record *const rec = S_record_aliased(cv, ST(0));
    DBT key, value;
    S_dbt_clear(&key);
    S_dbt_clear(&value);
    S_context.current_db = rec;
    int status = rec->cursor->get(rec->cursor, &key, &value, DB_LAST);
    // A local counter, so filters that run inside the loop cannot disturb it through the shared
    // recno_key. After 3 existing records, two pushed values become records 4 and 5.
    u_int32_t n = 0;
    if (status == 0)
        memcpy(&n, key.data, key.size < sizeof(n) ? key.size : sizeof(n));
    for (I32 i = 1; i < items; i++) {
        DBM_FILTER_STORE_VALUE(BDB_FILTERS(rec), i);
        STRLEN len;
        S_dbt_clear(&value);
        value.data = (void *)Tarn_sv_2pvbyte(ST(i), &len);
        value.size = (u_int32_t)len;
        S_context.recno_key = ++n;
        S_dbt_clear(&key);
        key.data = &S_context.recno_key;
        key.size = (u_int32_t)sizeof(S_context.recno_key);
        S_context.current_db = rec;
        status = rec->db->put(rec->db, nullptr, &key, &value, 0);
        // Values stored before the failure remain in the database, and those after it are not
        // tried.
        if (status != 0)
            break;
    }
    DBM_RETURN_IV(status);
}

/* Inserted before the first record from the last value back, so the values stand in their order at the
   front. Into an empty array the values are stored as records 1, 2 ... (there is no record to insert
   before). */
TARN_XS(XS_Berkeleydbm_unshift)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "db, ...");
    Berkeleydbm_record *const rec = S_record_aliased(cv, ST(0));
    DBT key, value;
    S_dbt_clear(&key);
    S_dbt_clear(&value);
    S_context.current_db = rec;
    // Besides testing for emptiness, this puts the cursor on the first record, where the
    // insertions below start.
    const bool empty = rec->cursor->get(rec->cursor, &key, &value, DB_FIRST) != 0;
    int status = 0;
    if (empty) {
        for (I32 i = 1; i < items && status == 0; i++) {
            DBM_FILTER_STORE_VALUE(BDB_FILTERS(rec), i);
            STRLEN len;
            S_dbt_clear(&value);
            value.data = (void *)Tarn_sv_2pvbyte(ST(i), &len);
            value.size = (u_int32_t)len;
            S_context.recno_key = (u_int32_t)i;
            S_dbt_clear(&key);
            key.data = &S_context.recno_key;
            key.size = (u_int32_t)sizeof(S_context.recno_key);
            S_context.current_db = rec;
            status = rec->db->put(rec->db, nullptr, &key, &value, 0);
        }
        DBM_RETURN_IV(status);
    }
    for (I32 i = items - 1; i > 0 && status == 0; i--) {
        DBM_FILTER_STORE_VALUE(BDB_FILTERS(rec), i);
        STRLEN len;
        S_dbt_clear(&value);
        value.data = (void *)Tarn_sv_2pvbyte(ST(i), &len);
        value.size = (u_int32_t)len;
        S_context.recno_key = 1;
        S_dbt_clear(&key);
        key.data = &S_context.recno_key;
        key.size = (u_int32_t)sizeof(S_context.recno_key);
        S_context.current_db = rec;
        // The cursor moves to the record it has just inserted, so the next value lands in front of
        // that one. Unshifting a, b before x first gives b, x and then a, b, x.
        status = rec->cursor->put(rec->cursor, &key, &value, DB_BEFORE);
    }
    DBM_RETURN_IV(status);
}

// The value is copied out before the record is deleted, because the library's memory for it does
// not outlast the deletion.
static void S_pop_or_shift(CV *cv, I32 ax, u_int32_t how)
{
    Berkeleydbm_record *const rec = S_record_aliased(cv, ST(0));
    DBT key, value;
    S_dbt_clear(&key);
    S_dbt_clear(&value);
    S_context.current_db = rec;
    const int status = rec->cursor->get(rec->cursor, &key, &value, how);
    ST(0) = Tarn_sv_newmortal();
    if (status == 0) {
        S_value_out(rec, ax, &value);
        // S_value_out may have run a fetch filter, so the context is set again before the next
        // library call.
        S_context.current_db = rec;
        // If the record could not be removed, the script gets undef and not a value that is still
        // in the array.
        if (rec->cursor->del(rec->cursor, 0) != 0)
            Tarn_sv_setsv_flags(ST(0), &TL_sv_undef, 0);
    }
}

TARN_XS(XS_Berkeleydbm_pop)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    S_pop_or_shift(cv, ax, DB_LAST);
    XSRETURN(1);
}

TARN_XS(XS_Berkeleydbm_shift)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    S_pop_or_shift(cv, ax, DB_FIRST);
    XSRETURN(1);
}

/* ---- The direct methods. ---- */

TARN_XS(XS_Berkeleydbm_del)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "db, key, flags=0");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key;
    S_key_in(rec, ax, 1, &key);
    const u_int32_t flags = items > 2 ? (u_int32_t)SvUV(ST(2)) : 0;
    S_context.current_db = rec;
    // With R_CURSOR the record under the cursor is deleted and the key plays no part, although it
    // has already been filtered and converted. The mask isolates the operation in the low byte, so
    // other flag bits do not hide it.
    const int status = (flags & 0xff) == R_CURSOR ? rec->cursor->del(rec->cursor, 0)
                                                  : rec->db->del(rec->db, nullptr, &key, flags);
    DBM_RETURN_IV(S_status(status, DB_NOTFOUND));
}

TARN_XS(XS_Berkeleydbm_get)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags=0");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key, value;
    S_key_in(rec, ax, 1, &key);
    const u_int32_t flags = items > 3 ? (u_int32_t)SvUV(ST(3)) : 0;
    S_dbt_clear(&value);
    S_context.current_db = rec;
    // The script sees 0 for success, 1 for a key that does not exist and -1 for a system error. In
    // the last two cases its value variable is left alone.
    const int status = S_status(rec->db->get(rec->db, nullptr, &key, &value, flags), DB_NOTFOUND);
    if (status == 0) {
        /* The value argument itself receives the value; the filter works on it there. */
        S_value_out(rec, ax + 2, &value);
        if (SvSMAGICAL(ST(2)))
            Tarn_mg_set(ST(2));
    }
    DBM_RETURN_IV(status);
}

// Chooses between three ways of storing: beside an existing record, over the record under the
// object's cursor, or under the given key. The last also carries flags such as DB_NOOVERWRITE,
// whose DB_KEYEXIST result put turns into 1.
static int S_db_put(Berkeleydbm_record *rec, DBT *key, DBT *value, u_int32_t flags)
{
    const u_int32_t low = flags & 0xff;
    if (low == R_IAFTER || low == R_IBEFORE) {
        // The insertion uses a cursor of its own, so the object's iteration position is kept. It
        // has to be closed on each path once it has been opened.
        DBC *temporary = nullptr;
        if (rec->db->cursor(rec->db, nullptr, &temporary, 0) != 0)
            return -1;
        // The positioning read overwrites its DBTs with what it finds. Working on copies keeps the
        // caller's key and, above all, the new value intact for the insertion.
        DBT k, v;
        S_dbt_clear(&k);
        S_dbt_clear(&v);
        k.data = key->data;
        k.size = key->size;
        v.data = value->data;
        v.size = value->size;
        if (temporary->get(temporary, &k, &v, DB_SET) != 0) {
            temporary->close(temporary);
            return -1;
        }
        const int status = temporary->put(temporary, key, value, flags);
        temporary->close(temporary);
        return status;
    }
    if (low == R_CURSOR)
        return rec->cursor->put(rec->cursor, key, value, DB_CURRENT);
    return rec->db->put(rec->db, nullptr, key, value, flags);
}

TARN_XS(XS_Berkeleydbm_put)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags=0");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key, value;
    S_key_in(rec, ax, 1, &key);
    S_value_in(rec, ax, 2, &value);
    const u_int32_t flags = items > 3 ? (u_int32_t)SvUV(ST(3)) : 0;
    S_context.current_db = rec;
    const int status = S_status(S_db_put(rec, &key, &value, flags), DB_KEYEXIST);
    const u_int32_t low = flags & 0xff;
    // The library returns the number of the inserted record in key. Inserting after index 2
    // addresses record 3 and creates record 4, so the key argument receives index 3.
    if (status == 0 && (low == R_IAFTER || low == R_IBEFORE)) {
        S_key_out(rec, ax + 1, &key);
        if (SvSMAGICAL(ST(1)))
            Tarn_mg_set(ST(1));
    }
    DBM_RETURN_IV(status);
}

// Moves the object's cursor as flags direct and writes both key and value back into the caller's
// arguments. The incoming key matters for searches such as R_CURSOR, which starts at the first key
// not below it in a btree. On a status other than 0 both arguments keep what they held.
TARN_XS(XS_Berkeleydbm_seq)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "db, key, value, flags");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    DBT key, value;
    S_key_in(rec, ax, 1, &key);
    const u_int32_t flags = (u_int32_t)SvUV(ST(3));
    S_dbt_clear(&value);
    S_context.current_db = rec;
    const int status = S_status(rec->cursor->get(rec->cursor, &key, &value, flags), DB_NOTFOUND);
    if (status == 0) {
        S_key_out(rec, ax + 1, &key);
        S_value_out(rec, ax + 2, &value);
        // Assigning through the stack does not trigger set magic by itself, so tied or otherwise
        // magical arguments are notified here.
        if (SvSMAGICAL(ST(1)))
            Tarn_mg_set(ST(1));
        if (SvSMAGICAL(ST(2)))
            Tarn_mg_set(ST(2));
    }
    DBM_RETURN_IV(status);
}

TARN_XS(XS_Berkeleydbm_fd)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "db");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    int fd = -1;
    S_context.current_db = rec;
    // A tie without a file name has no descriptor to offer, so the library is not even asked. A
    // failed request gives the same -1.
    if (rec->memory_only || rec->db->fd(rec->db, &fd) != 0)
        fd = -1;
    DBM_RETURN_IV(fd);
}

TARN_XS(XS_Berkeleydbm_sync)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "db, flags=0");
    Berkeleydbm_record *const rec = S_record(cv, ST(0));
    const u_int32_t flags = items > 1 ? (u_int32_t)SvUV(ST(1)) : 0;
    S_context.current_db = rec;
    const int status = rec->db->sync(rec->db, flags);
    // A system error becomes -1 as in the other direct methods; 0 and the library's negative codes
    // are returned as they are.
    DBM_RETURN_IV(status > 0 ? -1 : status);
}

DBM_FILTER_XS(Berkeleydbm, Berkeleydbm_record, BDB_FILTERS)

static const struct tarn_xs_entry S_subs[] = {
    {"Berkeleydbm::constant", XS_Berkeleydbm_constant, nullptr, 0},
    {"Berkeleydbm::DoTie_", XS_Berkeleydbm_DoTie_, nullptr, 0},
    {"Berkeleydbm::DESTROY", XS_Berkeleydbm_DESTROY, nullptr, 0},
    {"Berkeleydbm::DELETE", XS_Berkeleydbm_DELETE, nullptr, 0},
    {"Berkeleydbm::EXISTS", XS_Berkeleydbm_EXISTS, nullptr, 0},
    {"Berkeleydbm::FETCH", XS_Berkeleydbm_FETCH, nullptr, 0},
    {"Berkeleydbm::STORE", XS_Berkeleydbm_STORE, nullptr, 0},
    {"Berkeleydbm::FIRSTKEY", XS_Berkeleydbm_FIRSTKEY, nullptr, 0},
    {"Berkeleydbm::NEXTKEY", XS_Berkeleydbm_NEXTKEY, nullptr, 0},
    {"Berkeleydbm::UNSHIFT", XS_Berkeleydbm_unshift, nullptr, 1},
    {"Berkeleydbm::unshift", XS_Berkeleydbm_unshift, nullptr, 0},
    {"Berkeleydbm::POP", XS_Berkeleydbm_pop, nullptr, 1},
    {"Berkeleydbm::pop", XS_Berkeleydbm_pop, nullptr, 0},
    {"Berkeleydbm::SHIFT", XS_Berkeleydbm_shift, nullptr, 1},
    {"Berkeleydbm::shift", XS_Berkeleydbm_shift, nullptr, 0},
    {"Berkeleydbm::PUSH", XS_Berkeleydbm_push, nullptr, 1},
    {"Berkeleydbm::push", XS_Berkeleydbm_push, nullptr, 0},
    {"Berkeleydbm::FETCHSIZE", XS_Berkeleydbm_length, nullptr, 1},
    {"Berkeleydbm::length", XS_Berkeleydbm_length, nullptr, 0},
    {"Berkeleydbm::del", XS_Berkeleydbm_del, nullptr, 0},
    {"Berkeleydbm::get", XS_Berkeleydbm_get, nullptr, 0},
    {"Berkeleydbm::put", XS_Berkeleydbm_put, nullptr, 0},
    {"Berkeleydbm::fd", XS_Berkeleydbm_fd, nullptr, 0},
    {"Berkeleydbm::sync", XS_Berkeleydbm_sync, nullptr, 0},
    {"Berkeleydbm::seq", XS_Berkeleydbm_seq, nullptr, 0},
    DBM_FILTER_ENTRIES(Berkeleydbm),
};

/* The library at run time must be the major and minor version the module was built against. */
static void S_version_rule(void)
{
    SV *const version = Tarn_get_sv("Berkeleydbm::db_version", GVarg_ADD | GVarg_ADDMULTI);
    SV *const ver = Tarn_get_sv("Berkeleydbm::db_ver", GVarg_ADD | GVarg_ADDMULTI);
    SV *const compat = Tarn_get_sv("Berkeleydbm::db_185_compat", GVarg_ADD | GVarg_ADDMULTI);
    int major, minor, patch;
    db_version(&major, &minor, &patch);
    // The patch number may differ, because the library keeps its binary interface within one major
    // and minor version. The check uses numbers asked from the loaded library, not those of the
    // header.
    if (major != DB_VERSION_MAJOR || minor != DB_VERSION_MINOR)
        Tarn_croak("\nBerkeleydbm was build with libdb version %d.%d.%d,\nbut you are attempting to run it with libdb "
                   "version %d.%d.%d\n",
                   DB_VERSION_MAJOR, DB_VERSION_MINOR, DB_VERSION_PATCH, major, minor, patch);
    Tarn_sv_setpvf(version, "%d.%d", major, minor);
    // Padding to three digits makes the text compare correctly as a number: 1, 2 and 3 give
    // 1.002003, and minor 10 sorts after minor 9.
    Tarn_sv_setpvf(ver, "%d.%03d%03d", major, minor, patch);
    Tarn_sv_setiv(compat, 0);
}

TARN_BOOT(Berkeleydbm)
{
    TARN_XS_REGISTER(S_subs, "Berkeleydbm");
    // Creates the variable in advance, because S_errcall looks it up without creating it.
    Tarn_get_sv("Berkeleydbm::Error", GVarg_ADD | GVarg_ADDMULTI);
    S_version_rule();
    S_context.recno_key = 0;
    S_context.current_db = nullptr;
    TARN_BOOT_DONE;
}
