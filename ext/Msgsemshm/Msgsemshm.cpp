// Msgsemshm.cpp: the System V IPC status records (msqid_ds, semid_ds, shmid_ds in this machine's layouts)
// as arrays of numbers and back, ftok, shared-memory attachment, byte copies between strings and attached
// segments, and the IPC constants. memread and memwrite reach only segments this process attached through
// shmat here, within their size: a table of the attachments and their sizes says which.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarn/ext.h"

// Two mechanisms share this module. Status records are driven by tables: one description of each
// field serves both pack and unpack, and the index registered with each function name selects the
// record. Shared memory relies on process-wide bookkeeping: shmat enters a segment, memread and
// memwrite check their range against the entries, and shmdt removes one. Scripts hold addresses as
// strings of raw pointer bytes. Malformed arguments croak, while failed system calls and ranges
// outside a segment return undef with the reason in errno.
#define TARN_XS_VERSION "2.01"

#include "Msgsemshm_switch.inc"

TARN_CONSTANT_SWITCH_XS(XS_Msgsemshm__constant, S_constant, "Msgsemshm")

/* ---- Status records: each field's array position, offset, width and signedness. ---- */
struct S_field {
    // The index in the script's array, which need not follow the order of the members in the C
    // structure.
    int pos;
    size_t offset;
    // In bytes. The read and write functions treat 1, 2 and 4 separately and take anything else as
    // 8.
    size_t width;
    // Matters only when reading fields narrower than 8 bytes, where it chooses between sign
    // extension and zero extension.
    bool is_signed;
};

// The operand of sizeof is not evaluated, so the null pointer is never followed.
#define S_MEMBER_SIZE(type, member) sizeof(((type *)nullptr)->member)
// The permission structure is nested in the record, so the offset is the sum of its own place and
// the member's place within it.
#define S_PERM(type, perm, member, pos, sgn) \
    {pos, offsetof(type, perm) + offsetof(struct ipc_perm, member), S_MEMBER_SIZE(struct ipc_perm, member), sgn}
#define S_FIELD(type, member, pos, sgn) {pos, offsetof(type, member), S_MEMBER_SIZE(type, member), sgn}
// The permissions fill positions 0 to 4 in all three records, so each record's own fields start at
// 5. The ids are signed so that a field with all bits set reads as -1.
#define S_PERMS(type, perm)                                                                                   \
    S_PERM(type, perm, uid, 0, true), S_PERM(type, perm, gid, 1, true), S_PERM(type, perm, cuid, 2, true),     \
        S_PERM(type, perm, cgid, 3, true), S_PERM(type, perm, mode, 4, false)

static const struct S_field S_msg_fields[] = {
    S_PERMS(struct msqid_ds, msg_perm),
    S_FIELD(struct msqid_ds, msg_qnum, 5, false),
    S_FIELD(struct msqid_ds, msg_qbytes, 6, false),
    S_FIELD(struct msqid_ds, msg_lspid, 7, true),
    S_FIELD(struct msqid_ds, msg_lrpid, 8, true),
    S_FIELD(struct msqid_ds, msg_stime, 9, true),
    S_FIELD(struct msqid_ds, msg_rtime, 10, true),
    S_FIELD(struct msqid_ds, msg_ctime, 11, true),
};
static const struct S_field S_sem_fields[] = {
    S_PERMS(struct semid_ds, sem_perm),
    S_FIELD(struct semid_ds, sem_ctime, 5, true),
    S_FIELD(struct semid_ds, sem_otime, 6, true),
    S_FIELD(struct semid_ds, sem_nsems, 7, false),
};
static const struct S_field S_shm_fields[] = {
    S_PERMS(struct shmid_ds, shm_perm),
    S_FIELD(struct shmid_ds, shm_segsz, 5, false),
    S_FIELD(struct shmid_ds, shm_lpid, 6, true),
    S_FIELD(struct shmid_ds, shm_cpid, 7, true),
    S_FIELD(struct shmid_ds, shm_nattch, 8, false),
    S_FIELD(struct shmid_ds, shm_atime, 9, true),
    S_FIELD(struct shmid_ds, shm_dtime, 10, true),
    S_FIELD(struct shmid_ds, shm_ctime, 11, true),
};

struct S_record {
    // Serves both as the class an object must have and as the name in error messages.
    const char *classname;
    // The exact length that pack produces and unpack demands.
    size_t size;
    const struct S_field *fields;
    size_t nfields;
};

#define S_RECORD(name, type, fields) {name, sizeof(type), fields, sizeof(fields) / sizeof(fields[0])}
// The order is tied to the numbers in S_subs: 0 for messages, 1 for semaphores, 2 for shared
// memory. Moving an entry here means changing those numbers too.
static const struct S_record S_records[] = {
    S_RECORD("IPC::Msg::stat", struct msqid_ds, S_msg_fields),
    S_RECORD("IPC::Semaphore::stat", struct semid_ds, S_sem_fields),
    S_RECORD("IPC::SharedMem::stat", struct shmid_ds, S_shm_fields),
};

/* The array of a status object: a reference to an array blessed into exactly the record's class. */
static AV *S_status_array(SV *obj, const char *method, const struct S_record *rec)
{
    if (SvROK(obj)) {
        SV *const referent = SvRV(obj);
        if (SvOBJECT(referent) && SvTYPE(referent) == SVt_PVAV) {
            const char *const name = HvNAME(SvSTASH(referent));
            // The names are compared as strings, so an object of a derived class is refused. A
            // class without a name fails as well and reaches the croak.
            if (name && strcmp(name, rec->classname) == 0)
                return (AV *)referent;
        }
    }
    Tarn_croak("Method %s not called a %s object", method, rec->classname);
}

// Widens one field to an IV. Two bytes of 0xFFFF become -1 when signed and 65535 when not. The
// bytes are copied out with memcpy because a field inside a script's string need not be aligned
// for its type.
static IV S_read_field(const unsigned char *rec, const struct S_field *f)
{
    const unsigned char *const p = rec + f->offset;
    switch (f->width) {
    case 1:
        return f->is_signed ? (IV)(int8_t)p[0] : (IV)p[0];
    case 2: {
        uint16_t v;
        memcpy(&v, p, 2);
        return f->is_signed ? (IV)(int16_t)v : (IV)v;
    }
    case 4: {
        uint32_t v;
        memcpy(&v, p, 4);
        return f->is_signed ? (IV)(int32_t)v : (IV)v;
    }
    default: {
        int64_t v;
        memcpy(&v, p, 8);
        return (IV)v;
    }
    }
}

// Stores the low bytes of the value and drops the rest without an error: 65537 in a two-byte field
// becomes 1. A negative number keeps its bit pattern, so a signed read of the same field gives it
// back if it fits the width.
static void S_write_field(unsigned char *rec, const struct S_field *f, IV value)
{
    unsigned char *const p = rec + f->offset;
    const uint64_t v = (uint64_t)value;
    switch (f->width) {
    case 1:
        p[0] = (unsigned char)v;
        break;
    case 2: {
        const uint16_t w = (uint16_t)v;
        memcpy(p, &w, 2);
        break;
    }
    case 4: {
        const uint32_t w = (uint32_t)v;
        memcpy(p, &w, 4);
        break;
    }
    default:
        memcpy(p, &v, 8);
        break;
    }
}

TARN_XS(XS_Msgsemshm_stat_pack)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    const struct S_record *const rec = &S_records[ix];
    AV *const av = S_status_array(ST(0), "pack", rec);
    SV *const out = Tarn_sv_2mortal(Tarn_newSV(rec->size));
    unsigned char *const bytes = (unsigned char *)SvPVX(out);
    // Padding, members without a table entry and array elements that are absent all stay zero,
    // instead of exposing whatever the buffer held before.
    memset(bytes, 0, rec->size);
    for (size_t i = 0; i < rec->nfields; i++) {
        SV **const elem = Tarn_av_fetch(av, rec->fields[i].pos, false);
        if (elem && *elem)
            S_write_field(bytes, &rec->fields[i], Tarn_sv_2iv_flags(*elem, SVarg_GET_MAGIC));
    }
    SvCUR_set(out, rec->size);
    bytes[rec->size] = '\0';
    SvPOK_on(out);
    XSRETURN_SV(out);
}

TARN_XS(XS_Msgsemshm_stat_unpack)
{
    dXSI32;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "obj, ds");
    const struct S_record *const rec = &S_records[ix];
    STRLEN len;
    const unsigned char *const ds = (const unsigned char *)SvPV(ST(1), len);
    AV *const av = S_status_array(ST(0), "unpack", rec);
    // The length is checked before the first store, so a string of the wrong size leaves the
    // object's array as it was.
    if (len != rec->size)
        Tarn_croak("Bad arg length for %s, length is %d, should be %d", rec->classname, (int)len, (int)rec->size);
    for (size_t i = 0; i < rec->nfields; i++)
        (void)Tarn_av_store(av, rec->fields[i].pos, Tarn_newSViv(S_read_field(ds, &rec->fields[i])));
    // ST(0) still holds the object, so the call returns the object it has just filled.
    XSRETURN(1);
}

TARN_XS(XS_Msgsemshm_ftok)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "path, id = &TL_sv_undef");
    const char *const path = SvPV_nolen(ST(0));
    int proj = 1;
    if (items > 1) {
        SV *const id = ST(1);
        // Magic is run once, up front, because the flag tests below look at the value as it
        // stands.
        if (SvGMAGICAL(id))
            Tarn_mg_get(id);
        // An undefined id means project 1, the same as leaving it out. An integer is used as it
        // is, while a one-character string gives its character code, so the number 5 means 5 but
        // the plain string "5" means 53. The code is taken as a signed char, which makes byte 0xE9
        // the project -23.
        if (!SvOK(id))
            proj = 1;
        else if (SvIOK(id))
            proj = (int)SvIVX(id);
        else if (SvPOK(id) && SvCUR(id) == 1)
            proj = (int)(signed char)SvPVX(id)[0];
        else
            Tarn_croak("invalid project id");
    }
    const key_t k = ftok(path, proj);
    // ftok reports failure as -1, for instance when the path does not exist, and errno then tells
    // why.
    if (k == (key_t)-1)
        XSRETURN_UNDEF;
    XSRETURN_IV(k);
}

/* ---- Attached segments. ---- */
struct S_segment {
    char *base;
    // Zero when the size could not be found out; no range matches such an entry.
    size_t size;
};
// An unordered array holding S_nsegments entries in use out of S_segments_cap allocated.
static struct S_segment *S_segments = nullptr;
static size_t S_nsegments = 0, S_segments_cap = 0;

// Runs at exit through the handler set at boot. It releases only the table and detaches no
// segment. The counts are cleared with the pointer, so a later S_remember_segment would start a
// new table.
static void S_forget_segments(void *unused)
{
    (void)unused;
    Safefree(S_segments);
    S_segments = nullptr;
    S_nsegments = S_segments_cap = 0;
}

// The table starts at 8 entries and doubles when full. Attaching one segment twice adds two
// entries, one for each address.
static void S_remember_segment(char *base, size_t size)
{
    if (S_nsegments == S_segments_cap) {
        S_segments_cap = S_segments_cap ? 2 * S_segments_cap : 8;
        Renew(S_segments, S_segments_cap, struct S_segment);
    }
    S_segments[S_nsegments].base = base;
    S_segments[S_nsegments].size = size;
    S_nsegments++;
}

/* The pointer a packed address holds; croaks for anything that is not one. */
static char *S_address(SV *sv)
{
    STRLEN len;
    const char *const s = SvPV(sv, len);
    // Only the length is checked here, 8 bytes where pointers have 64 bits. Whether the address
    // means anything is left to S_segment_range or to shmdt.
    if (len != sizeof(char *))
        Tarn_croak("invalid address value");
    char *addr;
    memcpy(&addr, s, sizeof addr);
    return addr;
}

/* The bytes pos .. pos + size after addr, when they lie within a segment attached here; null with EINVAL
   otherwise. */
static char *S_segment_range(char *addr, IV pos, IV size)
{
    // The comparison is done on integers, because ordering pointers into unrelated objects is not
    // defined in C++.
    const uintptr_t a = (uintptr_t)addr;
    for (size_t i = 0; i < S_nsegments; i++) {
        const uintptr_t base = (uintptr_t)S_segments[i].base;
        // The address may point anywhere inside a segment, not only at its base, but not at the
        // byte just past its end.
        if (a < base || a - base >= S_segments[i].size)
            continue;
        const UV room = (UV)(S_segments[i].size - (a - base));
        // The room runs from addr to the segment's end. In a segment of 4096 bytes with addr at
        // base + 96 it is 4000, so pos 3990 with size 10 passes and size 11 fails. Subtracting pos
        // from the room, instead of adding pos and size, keeps huge arguments from overflowing. A
        // failure ends the search, since the address has already found its segment.
        if (pos < 0 || size < 0 || (UV)pos > room || (UV)size > room - (UV)pos)
            break;
        return addr + pos;
    }
    errno = EINVAL;
    return nullptr;
}

TARN_XS(XS_Msgsemshm_shmat)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "id, addr, flag");
    const int id = (int)Tarn_sv_2iv_flags(ST(0), SVarg_GET_MAGIC);
    SV *const addrsv = ST(1);
    if (SvGMAGICAL(addrsv))
        Tarn_mg_get(addrsv);
    // With an undefined address shmat gets a null pointer, which lets the system choose where to
    // attach.
    const void *const want = SvOK(addrsv) ? S_address(addrsv) : nullptr;
    const int flag = (int)Tarn_sv_2iv_flags(ST(2), SVarg_GET_MAGIC);
    void *const at = shmat(id, want, flag);
    if (at == (void *)-1)
        XSRETURN_UNDEF;
    struct shmid_ds ds;
    const int e = errno;
    // If the size cannot be read, the attachment still succeeds and is entered with size 0. It can
    // then be detached, but memread and memwrite refuse it.
    const size_t size = shmctl(id, IPC_STAT, &ds) == 0 ? (size_t)ds.shm_segsz : 0;
    // The attachment itself worked, so an error from shmctl must not show up in the script's
    // errno.
    errno = e;
    S_remember_segment((char *)at, size);
    // The result is the pointer's own bytes, the form S_address takes apart again.
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)&at, sizeof at)));
}

TARN_XS(XS_Msgsemshm_shmdt)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "addr");
    char *const addr = S_address(ST(0));
    // Detaching comes first, so that when it fails the entry stays and the segment remains usable.
    const int rv = shmdt(addr);
    if (rv == -1)
        XSRETURN_UNDEF;
    for (size_t i = 0; i < S_nsegments; i++) {
        if (S_segments[i].base == addr) {
            // The last entry fills the gap, which is fine because the order carries no meaning. If
            // the removed entry is itself the last, it is copied onto itself and only the count
            // drops.
            S_segments[i] = S_segments[--S_nsegments];
            break;
        }
    }
    // Success returns 0 and failure undef, so a script has to test whether the result is defined,
    // not whether it is true.
    XSRETURN_IV(rv);
}

TARN_XS(XS_Msgsemshm_memread)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "addr, sv, pos, size");
    char *const addr = S_address(ST(0));
    SV *const sv = ST(1);
    const IV pos = Tarn_sv_2iv_flags(ST(2), SVarg_GET_MAGIC);
    const IV size = Tarn_sv_2iv_flags(ST(3), SVarg_GET_MAGIC);
    // The range is checked before the target is touched, so a refused read leaves the script's
    // variable unchanged. It also guarantees that size is not negative, which the casts below
    // depend on.
    const char *const from = S_segment_range(addr, pos, size);
    if (!from)
        XSRETURN_UNDEF;
    if (!SvOK(sv))
        Tarn_sv_setpvn(sv, "", 0);
    (void)Tarn_sv_pvn_force_flags(sv, nullptr, SVarg_GET_MAGIC);
    // Growing may move the buffer, so the copy has to use the pointer returned here. The extra
    // byte is for the NUL.
    char *const to = SvGROW(sv, (STRLEN)size + 1);
    memcpy(to, from, (size_t)size);
    SvCUR_set(sv, (STRLEN)size);
    to[size] = '\0';
    // Leaves the string as the only valid form, so that a number the variable held before is not
    // used in its place.
    SvPOK_only(sv);
    // Set magic runs only after the contents and length are complete, since its handlers may look
    // at the value.
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    if (TL_tainting)
        Tarn_sv_taint(sv);
    XSRETURN_YES;
}

TARN_XS(XS_Msgsemshm_memwrite)
{
    if (items != 4)
        Tarn_croak_xs_usage(cv, "addr, sv, pos, size");
    char *const addr = S_address(ST(0));
    STRLEN len;
    const char *const from = SvPV(ST(1), len);
    const IV pos = Tarn_sv_2iv_flags(ST(2), SVarg_GET_MAGIC);
    const IV size = Tarn_sv_2iv_flags(ST(3), SVarg_GET_MAGIC);
    char *const to = S_segment_range(addr, pos, size);
    if (!to)
        XSRETURN_UNDEF;
    // Exactly size bytes of the segment are written. With size 5, "abc" is followed by two zero
    // bytes; with size 2 only "ab" is stored.
    const size_t n = len < (STRLEN)size ? len : (size_t)size;
    memcpy(to, from, n);
    if (n < (size_t)size)
        memset(to + n, 0, (size_t)size - n);
    XSRETURN_YES;
}

// The last number in each row reaches the function as ix. Only the pack and unpack functions read
// it, to pick their entry in S_records.
static const struct tarn_xs_entry S_subs[] = {
    {"IPC::Msg::stat::pack", XS_Msgsemshm_stat_pack, "$", 0},
    {"IPC::Semaphore::stat::pack", XS_Msgsemshm_stat_pack, "$", 1},
    {"IPC::SharedMem::stat::pack", XS_Msgsemshm_stat_pack, "$", 2},
    {"IPC::Msg::stat::unpack", XS_Msgsemshm_stat_unpack, "$$", 0},
    {"IPC::Semaphore::stat::unpack", XS_Msgsemshm_stat_unpack, "$$", 1},
    {"IPC::SharedMem::stat::unpack", XS_Msgsemshm_stat_unpack, "$$", 2},
    {"Msgsemshm::ftok", XS_Msgsemshm_ftok, "$;$", 0},
    {"Msgsemshm::memread", XS_Msgsemshm_memread, "$$$$", 0},
    {"Msgsemshm::memwrite", XS_Msgsemshm_memwrite, "$$$$", 0},
    {"Msgsemshm::shmat", XS_Msgsemshm_shmat, "$$$", 0},
    {"Msgsemshm::shmdt", XS_Msgsemshm_shmdt, "$", 0},
    {"Msgsemshm::_constant", XS_Msgsemshm__constant, "$", 0},
};

TARN_BOOT(Msgsemshm)
{
    TARN_XS_REGISTER(S_subs, "Msgsemshm");
    Tarn_call_atexit(S_forget_segments, nullptr);
    TARN_BOOT_DONE;
}
