// Wildpath.cpp: the glob engine bound to the language: Wildpath::doglob globs one pattern into a list, the
// status of the latest glob is kept for GLOB_ERROR, and Wildpath::constant answers the engine's flag names.
#include <errno.h>

#include "tarn/ext.h"
#include "bsd_glob.h"

#define TARN_XS_VERSION "1.07"

/* The status of the most recent Wildpath::doglob: 0, 1, GLOB_NOSPACE or GLOB_ABEND. */
static int S_glob_error = 0;

#include "Wildpath_switch.inc"

TARN_CONSTANT_SWITCH_XS(XS_Wildpath_constant, S_constant, "Wildpath")

/* A directory that is missing, is no directory or may not be searched is skipped; any other error that
   keeps a directory from opening ends the glob. */
static int S_errfunc(const char *path, int error)
{
    (void)path;
    return error == ENOENT || error == ENOTDIR || error == EACCES ? 0 : 1;
}

TARN_XS(XS_Wildpath_doglob)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "pattern, ...");
    const char *const pattern = SvPV_nolen(ST(0));
    int flags = 0;
    if (items > 1)
        flags = (int)Tarn_sv_2iv_flags(ST(1), SVarg_GET_MAGIC);
    /* a script has no directory functions to give: the engine's own are used */
    flags &= ~GLOB_ALTDIRFUNC;

    struct glob_result pglob;
    memset(&pglob, 0, sizeof pglob);
    S_glob_error = bsd_glob(pattern, flags, S_errfunc, &pglob);

    /* the copies are made before anything can croak, so that the record is always freed */
    sp = mark;
    EXTEND(sp, pglob.path_count);
    for (int i = 0; i < pglob.path_count; i++) {
        const char *const path = pglob.paths[pglob.reserved_slots + i];
        SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn(path, strlen(path)));
        TL_tainted = true;
        if (TL_tainting)
            Tarn_sv_taint(sv);
        *++sp = sv;
    }
    const int count = pglob.path_count;
    bsd_globfree(&pglob);
    XSRETURN(count);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Wildpath::doglob", XS_Wildpath_doglob, "$;$", 0},
    {"Wildpath::constant", XS_Wildpath_constant, nullptr, 0},
};

TARN_BOOT(Wildpath)
{
    TARN_XS_REGISTER(S_subs, "Wildpath");
    TARN_BOOT_DONE;
}
