// pp_ipc.cpp: System V IPC: getting and controlling message queues, semaphore sets and shared memory
// segments, sending and receiving messages, semaphore operations, and reading and writing segments.
// Records pass to and from the script as byte strings in this machine's own layout.
#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "tarn.h"
#include "pp.h"
#include "pp_num.h"

/* The argument of semctl, which the system leaves the caller to declare. */
union S_semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

static IV S_iv(SV *sv)
{
    return Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

// The key is read as a floating value, dropping any fraction, and then narrowed through a signed
// 32-bit integer: 1234.7 gives 1234.
static key_t S_key(SV *sv)
{
    return (key_t)(I32)(SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv));
}

// The operands are read upwards from the mark: key, then a semaphore count or segment size (absent
// for msgget), then flags. The result is the system's identifier, or -1 with errno set; 0 is a
// valid identifier, so callers must compare with -1.
I32 Tarn_do_ipcget(I32 optype, SV **mark, SV **sp)
{
    TARN_UNUSED(sp);
    const key_t key = S_key(*++mark);
    SV *const nsv = optype == OP_MSGGET ? nullptr : *++mark;
    const int flags = (int)S_iv(*++mark);
    errno = 0;
    switch (optype) {
    case OP_MSGGET:
        return msgget(key, flags);
    case OP_SEMGET:
        return semget(key, (int)S_iv(nsv), flags);
    case OP_SHMGET:
        return shmget(key, (size_t)Tarn_sv_2uv_flags(nsv, SVarg_GET_MAGIC), flags);
    default:
        Tarn_croak("panic: %s is not an IPC get op", TL_op_desc[optype]);
    }
}

// Works in two stages: first the size of the record the command needs, then the call itself. An
// infosize of 0 means the last operand is a plain integer; getinfo means the system fills the
// operand instead of reading it.
I32 Tarn_do_ipcctl(I32 optype, SV **mark, SV **sp)
{
    TARN_UNUSED(sp);
    const int id = (int)S_iv(*++mark);
    const int n = optype == OP_SEMCTL ? (int)S_iv(*++mark) : 0;
    const int cmd = (int)S_iv(*++mark);
    SV *const astr = *++mark;
    STRLEN infosize = 0;
    bool getinfo = cmd == IPC_STAT;

    switch (optype) {
    case OP_MSGCTL:
        if (cmd == IPC_STAT || cmd == IPC_SET)
            infosize = sizeof(struct msqid_ds);
        break;
    case OP_SHMCTL:
        if (cmd == IPC_STAT || cmd == IPC_SET)
            infosize = sizeof(struct shmid_ds);
        break;
    case OP_SEMCTL:
        if (cmd == IPC_STAT || cmd == IPC_SET)
            infosize = sizeof(struct semid_ds);
        else if (cmd == GETALL || cmd == SETALL) {
            // GETALL and SETALL move one short per semaphore, so the set is queried first for its
            // size: 5 semaphores with 2-byte shorts need 10 bytes. If the query fails, its errno
            // stands and the operand is left untouched.
            struct semid_ds semds;
            union S_semun semun;
            semun.buf = &semds;
            getinfo = cmd == GETALL;
            if (semctl(id, 0, IPC_STAT, semun) == -1)
                return -1;
            infosize = semds.sem_nsems * sizeof(short);
        }
        break;
    default:
        Tarn_croak("panic: %s is not an IPC control op", TL_op_desc[optype]);
    }

    char *a;
    IV value = 0;
    if (infosize) {
        if (getinfo) {
            (void)Tarn_sv_pvn_force_flags(astr, nullptr, SVarg_GET_MAGIC);
            // The extra byte is for the NUL written once the call has succeeded.
            a = Tarn_sv_grow(astr, infosize + 1);
        }
        else {
            STRLEN len;
            a = Tarn_sv_2pv_flags(astr, &len, SVarg_GET_MAGIC);
            // The system reads a whole record through this pointer, so a shorter string would make
            // it read past the end.
            if (len != infosize)
                Tarn_croak("Bad arg length for %s, is %lu, should be %ld", TL_op_desc[optype], (unsigned long)len,
                           (long)infosize);
        }
    }
    else {
        // No record is involved: semctl receives the number itself, msgctl and shmctl a pointer to
        // it.
        value = S_iv(astr);
        a = (char *)&value;
    }

    errno = 0;
    I32 ret;
    switch (optype) {
    case OP_MSGCTL:
        ret = msgctl(id, cmd, (struct msqid_ds *)a);
        break;
    case OP_SEMCTL: {
        union S_semun semun;
        // The members of the union share their storage, so this pointer also serves as the array
        // of shorts for GETALL and SETALL.
        if (infosize)
            semun.buf = (struct semid_ds *)a;
        else
            semun.val = (int)value;
        ret = semctl(id, n, cmd, semun);
        break;
    }
    // This can be only OP_SHMCTL, as the first switch croaks on any other type.
    default:
        ret = shmctl(id, cmd, (struct shmid_ds *)a);
        break;
    }
    // The string takes its new length after a successful call, since a failed one may have left
    // the buffer unfilled.
    if (getinfo && ret >= 0) {
        SvCUR_set(astr, infosize);
        *SvEND(astr) = '\0';
        if (SvSMAGICAL(astr))
            Tarn_mg_set(astr);
    }
    return ret;
}

// The message string starts with its type as a native long, and the body follows. The size given
// to the system leaves the type out: with 8-byte longs, a 13-byte string sends a 5-byte body.
I32 Tarn_do_msgsnd(SV **mark, SV **sp)
{
    TARN_UNUSED(sp);
    const int id = (int)S_iv(*++mark);
    SV *const mstr = *++mark;
    const int flags = (int)S_iv(*++mark);
    STRLEN len;
    const char *const mbuf = Tarn_sv_2pvbyte(mstr, &len);
    // Without this check the subtraction below would wrap to a huge size. A string holding just
    // the type passes and sends an empty body.
    if (len < sizeof(long))
        Tarn_croak("Arg too short for msgsnd");
    errno = 0;
    return msgsnd(id, mbuf, len - sizeof(long), flags);
}

I32 Tarn_do_msgrcv(SV **mark, SV **sp)
{
    TARN_UNUSED(sp);
    const int id = (int)S_iv(*++mark);
    SV *const mstr = *++mark;
    // This comes before the size check, so an undefined variable ends up as an empty string even
    // when the size is refused.
    if (!SvOK(mstr))
        Tarn_sv_setpvn(mstr, "", 0);
    const IV size = S_iv(*++mark);
    const long mtype = (long)S_iv(*++mark);
    const int flags = (int)S_iv(*++mark);
    // A negative size would become enormous once converted to an unsigned type for the buffer and
    // the call.
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    (void)Tarn_sv_pvn_force_flags(mstr, nullptr, SVarg_GET_MAGIC);
    char *const mbuf = Tarn_sv_grow(mstr, sizeof(long) + (STRLEN)size + 1);
    errno = 0;
    const ssize_t ret = msgrcv(id, mbuf, (size_t)size, mtype, flags);
    if (ret >= 0) {
        // msgrcv counts the body alone, so the length of the leading type is added back.
        SvCUR_set(mstr, sizeof(long) + (STRLEN)ret);
        *SvEND(mstr) = '\0';
        if (TL_tainting)
            Tarn_sv_magic(mstr, nullptr, TARN_MAGIC_taint, nullptr, 0);
    }
    return (I32)ret;
}

// The operations arrive as packed triples of native shorts: semaphore number, operation, flags.
// With 2-byte shorts, 12 bytes make two operations, while an empty or 7-byte string fails with
// EINVAL.
I32 Tarn_do_semop(SV **mark, SV **sp)
{
    TARN_UNUSED(sp);
    const int id = (int)S_iv(*++mark);
    STRLEN opsize;
    const char *const opbuf = Tarn_sv_2pvbyte(*++mark, &opsize);
    if (opsize < 3 * sizeof(short) || opsize % (3 * sizeof(short))) {
        errno = EINVAL;
        return -1;
    }
    errno = 0;
    const size_t nsops = opsize / (3 * sizeof(short));
    struct sembuf *ops;
    // The triples are copied field by field, so the string's format does not depend on how the
    // system lays out struct sembuf.
    Newx(ops, nsops, struct sembuf);
    const short *o = (const short *)opbuf;
    for (size_t i = 0; i < nsops; i++, o += 3) {
        ops[i].sem_num = (unsigned short)o[0];
        ops[i].sem_op = o[1];
        ops[i].sem_flg = o[2];
    }
    const I32 result = semop(id, ops, nsops);
    Safefree(ops);
    return result;
}

I32 Tarn_do_shmio(I32 optype, SV **mark, SV **sp)
{
    TARN_UNUSED(sp);
    const int id = (int)S_iv(*++mark);
    SV *const mstr = *++mark;
    const IV mpos = S_iv(*++mark);
    const IV msize = S_iv(*++mark);
    struct shmid_ds shm;
    errno = 0;
    // The segment's real size is needed to check the range before anything is attached or copied.
    if (shmctl(id, IPC_STAT, &shm) == -1)
        return -1;
    /* position and size against the segment, without an overflowing sum */
    if (mpos < 0 || msize < 0 || (UV)mpos > (UV)shm.shm_segsz || (UV)msize > (UV)shm.shm_segsz - (UV)mpos) {
        errno = EFAULT;
        return -1;
    }
    char *const shm_addr = (char *)shmat(id, nullptr, optype == OP_SHMREAD ? SHM_RDONLY : 0);
    // shmat reports failure as -1 cast to a pointer, not as null.
    if (shm_addr == (char *)-1)
        return -1;
    if (optype == OP_SHMREAD) {
        if (!SvOK(mstr))
            Tarn_sv_setpvn(mstr, "", 0);
        (void)Tarn_sv_pvn_force_flags(mstr, nullptr, SVarg_GET_MAGIC);
        char *const mbuf = Tarn_sv_grow(mstr, (STRLEN)msize + 1);
        Copy(shm_addr + mpos, mbuf, msize, char);
        SvCUR_set(mstr, (STRLEN)msize);
        *SvEND(mstr) = '\0';
        if (SvSMAGICAL(mstr))
            Tarn_mg_set(mstr);
        if (TL_tainting)
            Tarn_sv_magic(mstr, nullptr, TARN_MAGIC_taint, nullptr, 0);
    }
    else {
        STRLEN len;
        const char *const mbuf = Tarn_sv_2pvbyte(mstr, &len);
        // Exactly msize bytes of the segment are written: a longer string is cut, a shorter one
        // padded with zeros. With msize 10, a 4-byte string is followed by 6 zero bytes.
        const STRLEN n = len > (STRLEN)msize ? (STRLEN)msize : len;
        Copy(mbuf, shm_addr + mpos, n, char);
        if (n < (STRLEN)msize)
            memset(shm_addr + mpos + n, 0, (size_t)msize - n);
    }
    return shmdt(shm_addr);
}

// Leaves sv as the single result in the slot of the first operand, which is why the stack need not
// be extended.
static OP *S_result_sv(SV **mark, SV *sv)
{
    mark[1] = sv;
    TL_stack_sp = mark + 1;
    return TL_op->op_next;
}

OP *Tarn_pp_semget(void)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    const I32 id = Tarn_do_ipcget(TL_op->op_type, mark, sp);
    return id == -1 ? S_result_sv(mark, &TL_sv_undef) : TarnPP_int_result(mark, id);
}

// Failure gives undef, and a result of 0 becomes a string that is true yet numerically 0, so a
// script can tell the two apart with a truth test.
OP *Tarn_pp_semctl(void)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    const I32 value = Tarn_do_ipcctl(TL_op->op_type, mark, sp);
    if (value == -1)
        return S_result_sv(mark, &TL_sv_undef);
    if (value == 0)
        return S_result_sv(mark, Tarn_newSVpvn_flags("0 but true", 10, SVs_TEMP));
    return TarnPP_int_result(mark, value);
}

// The op type picks the operation, and the outcome is reduced to 1 or 0. Receiving an empty
// message returns 0 bytes, which still counts as success and gives 1.
OP *Tarn_pp_shmwrite(void)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    const I32 type = TL_op->op_type;
    I32 value;
    switch (type) {
    case OP_MSGSND:
        value = Tarn_do_msgsnd(mark, sp);
        break;
    case OP_MSGRCV:
        value = Tarn_do_msgrcv(mark, sp);
        break;
    case OP_SEMOP:
        value = Tarn_do_semop(mark, sp);
        break;
    default:
        value = Tarn_do_shmio(type, mark, sp);
        break;
    }
    return TarnPP_int_result(mark, value >= 0 ? 1 : 0);
}
