// fuzz_interp.h: what the fuzz targets share: starting an interpreter for them, and running one input in a
// scope of its own whose temporaries are freed after it, so that an input abandoned anywhere shows as a
// leak of its own.
#ifndef TARN_FUZZ_INTERP_H
#define TARN_FUZZ_INTERP_H

#include "tarn.h"

/* A whole start-up: packages, standard handles, special variables; warnings off. */
static inline U8 *fuzz_start_interpreter(void)
{
    char arg0[] = "tarn", arg1[] = "-e", arg2[] = "0";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    U8 *const interp = tarn_alloc();
    tarn_construct(interp);
    (void)tarn_parse(interp, nullptr, 3, argv, nullptr);
    TL_dowarn = G_WARN_ALL_OFF;
    return interp;
}

/* The scope and temporaries floor an input runs inside. */
struct fuzz_input_scope {
    I32 oldscope;
    I32 floor;
};

static inline fuzz_input_scope fuzz_input_begin(void)
{
    fuzz_input_scope sc;
    sc.oldscope = TL_scopestack_ix;
    Tarn_push_scope();
    sc.floor = TL_tmps_floor;
    SAVETMPS;
    return sc;
}

/* Leaves every scope the input opened, frees its temporaries and forgets its error. */
static inline void fuzz_input_end(fuzz_input_scope sc)
{
    while (TL_scopestack_ix > sc.oldscope + 1)
        Tarn_pop_scope();
    Tarn_free_tmps();
    Tarn_pop_scope();
    TL_tmps_floor = sc.floor;
    Tarn_sv_setpvn(ERRSV, "", 0);
}

#endif
