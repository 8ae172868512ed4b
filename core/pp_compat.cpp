// pp_compat.cpp: run-time functions under the names of the ops that share another op's function, and the
// old entry points of the ops that never run one of their own.
#include "tarn.h"
#include "pp.h"

/* Each alias runs the function that the op table gives its op. */
#define PP_ALIAS(alias, target) \
    OP *Tarn_pp_##alias(void) { return target(); }

PP_ALIAS(values, Tarn_do_kv)
PP_ALIAS(keys, Tarn_do_kv)
PP_ALIAS(dump, Tarn_pp_goto)
PP_ALIAS(dofile, Tarn_pp_require)
PP_ALIAS(dbmclose, Tarn_pp_untie)
PP_ALIAS(read, Tarn_pp_sysread)
PP_ALIAS(recv, Tarn_pp_sysread)
PP_ALIAS(syswrite, Tarn_pp_send)
PP_ALIAS(seek, Tarn_pp_sysseek)
PP_ALIAS(fcntl, Tarn_pp_ioctl)
PP_ALIAS(gsockopt, Tarn_pp_ssockopt)
PP_ALIAS(getsockname, Tarn_pp_getpeername)
PP_ALIAS(lstat, Tarn_pp_stat)
PP_ALIAS(ftsize, Tarn_pp_ftis)
PP_ALIAS(ftmtime, Tarn_pp_ftis)
PP_ALIAS(ftatime, Tarn_pp_ftis)
PP_ALIAS(ftctime, Tarn_pp_ftis)
PP_ALIAS(ftrwrite, Tarn_pp_ftrread)
PP_ALIAS(ftrexec, Tarn_pp_ftrread)
PP_ALIAS(fteread, Tarn_pp_ftrread)
PP_ALIAS(ftewrite, Tarn_pp_ftrread)
PP_ALIAS(fteexec, Tarn_pp_ftrread)
PP_ALIAS(fteowned, Tarn_pp_ftrowned)
PP_ALIAS(ftzero, Tarn_pp_ftrowned)
PP_ALIAS(ftsock, Tarn_pp_ftrowned)
PP_ALIAS(ftchr, Tarn_pp_ftrowned)
PP_ALIAS(ftblk, Tarn_pp_ftrowned)
PP_ALIAS(ftfile, Tarn_pp_ftrowned)
PP_ALIAS(ftdir, Tarn_pp_ftrowned)
PP_ALIAS(ftpipe, Tarn_pp_ftrowned)
PP_ALIAS(ftsuid, Tarn_pp_ftrowned)
PP_ALIAS(ftsgid, Tarn_pp_ftrowned)
PP_ALIAS(ftsvtx, Tarn_pp_ftrowned)
PP_ALIAS(ftbinary, Tarn_pp_fttext)
PP_ALIAS(unlink, Tarn_pp_chown)
PP_ALIAS(chmod, Tarn_pp_chown)
PP_ALIAS(utime, Tarn_pp_chown)
PP_ALIAS(kill, Tarn_pp_chown)
PP_ALIAS(symlink, Tarn_pp_link)
PP_ALIAS(localtime, Tarn_pp_gmtime)
PP_ALIAS(shmget, Tarn_pp_semget)
PP_ALIAS(msgget, Tarn_pp_semget)
PP_ALIAS(shmctl, Tarn_pp_semctl)
PP_ALIAS(msgctl, Tarn_pp_semctl)
PP_ALIAS(shmread, Tarn_pp_shmwrite)
PP_ALIAS(msgsnd, Tarn_pp_shmwrite)
PP_ALIAS(msgrcv, Tarn_pp_shmwrite)
PP_ALIAS(semop, Tarn_pp_shmwrite)
PP_ALIAS(ghbyname, Tarn_pp_ghostent)
PP_ALIAS(ghbyaddr, Tarn_pp_ghostent)
PP_ALIAS(gnbyname, Tarn_pp_gnetent)
PP_ALIAS(gnbyaddr, Tarn_pp_gnetent)
PP_ALIAS(gpbyname, Tarn_pp_gprotoent)
PP_ALIAS(gpbynumber, Tarn_pp_gprotoent)
PP_ALIAS(gsbyname, Tarn_pp_gservent)
PP_ALIAS(gsbyport, Tarn_pp_gservent)
PP_ALIAS(gpwnam, Tarn_pp_gpwent)
PP_ALIAS(gpwuid, Tarn_pp_gpwent)
PP_ALIAS(ggrnam, Tarn_pp_ggrent)
PP_ALIAS(ggrgid, Tarn_pp_ggrent)
PP_ALIAS(dor, Tarn_pp_defined)
PP_ALIAS(dorassign, Tarn_pp_defined)
PP_ALIAS(andassign, Tarn_pp_and)
PP_ALIAS(orassign, Tarn_pp_or)
PP_ALIAS(lcfirst, Tarn_pp_ucfirst)
PP_ALIAS(slt, Tarn_pp_sle)
PP_ALIAS(sgt, Tarn_pp_sle)
PP_ALIAS(sge, Tarn_pp_sle)
PP_ALIAS(rindex, Tarn_pp_index)
PP_ALIAS(hex, Tarn_pp_oct)
PP_ALIAS(pop, Tarn_pp_shift)
PP_ALIAS(cos, Tarn_pp_sin)
PP_ALIAS(exp, Tarn_pp_sin)
PP_ALIAS(log, Tarn_pp_sin)
PP_ALIAS(sqrt, Tarn_pp_sin)
PP_ALIAS(bit_xor, Tarn_pp_bit_or)
PP_ALIAS(rv2hv, Tarn_pp_rv2av)

/* Ops that the compiler always nulls or folds away: at run time they pass on to the next op. */
OP *Tarn_pp_scalar(void)
{
    return TL_op->op_next;
}

OP *Tarn_pp_regcmaybe(void)
{
    return TL_op->op_next;
}

OP *Tarn_pp_lineseq(void)
{
    return TL_op->op_next;
}

OP *Tarn_pp_scope(void)
{
    return TL_op->op_next;
}

OP *Tarn_pp_padany(void)
{
    Tarn_die("NOT IMPL LINE %d", 686);
}

OP *Tarn_pp_mapstart(void)
{
    Tarn_die("panic: mapstart");
}
