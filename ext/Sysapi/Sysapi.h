// Sysapi.h: what the files of the Sysapi module share: their registration tables, which Sysapi.cpp registers
// in one fixed order, and the shape of a system call's result.
#ifndef SYSAPI_H
#define SYSAPI_H

#include "tarn/ext.h"

/* A file's registration table and its length. */
struct sysapi_subs {
    const struct tarn_xs_entry *table;
    size_t count;
};
#define SYSAPI_SUBS(table) {(table), sizeof(table) / sizeof((table)[0])}

extern const struct sysapi_subs Sysapi_sigset_subs, Sysapi_sigaction_subs;   /* Sysapi_signal.cpp */
extern const struct sysapi_subs Sysapi_termios_subs;                         /* Sysapi_termios.cpp */
extern const struct sysapi_subs Sysapi_fd_subs, Sysapi_tc_subs, Sysapi_fs_subs; /* Sysapi_calls.cpp */
extern const struct sysapi_subs Sysapi_mb_subs, Sysapi_time_subs;            /* Sysapi_conv.cpp */

/* A system call's outcome as a new mortal: -1 is undef (the error number stays in $!), 0 is "0 but true",
   anything else the integer. */
static inline SV *Sysapi_sysret(IV outcome)
{
    if (outcome == -1)
        return Tarn_sv_newmortal();
    if (outcome == 0)
        return Tarn_newSVpvn_flags("0 but true", 10, SVs_TEMP);
    return Tarn_sv_2mortal(Tarn_newSViv(outcome));
}

/* Set magic, where the value has it. */
#define SYSAPI_SETMAGIC(sv) ((void)(SvSMAGICAL(sv) && Tarn_mg_set(sv)))

/* The context the sub was called in: G_VOID, G_SCALAR or G_ARRAY. */
#define SYSAPI_GIMME OP_GIMME(TL_op)

/* The calling op's target (or a new mortal) set to a string, or to undef for null, set magic run. */
static inline SV *Sysapi_targ_pv(const char *pv)
{
    SV *const targ = Tarn_xs_target();
    Tarn_sv_setpv(targ, pv);
    SYSAPI_SETMAGIC(targ);
    return targ;
}

#endif
