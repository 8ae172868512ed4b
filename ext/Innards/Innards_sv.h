// Innards_sv.h: the frame of the value accessors: one argument (two for a few), the object decoded into a live
// value, and the value checked to have the body the accessor reads.
#ifndef INNARDS_SV_H
#define INNARDS_SV_H

#include "Innards.h"

/* What an accessor reads, so what its value must have. */
enum innards_need {
    NEED_HEAD,    /* the head only: any live value */
    NEED_IV,      /* an integer slot */
    NEED_NV,      /* a floating slot */
    NEED_STRING,  /* a string payload and its lengths */
    NEED_MG,      /* a magic chain and a class */
    NEED_REGEXP,
    NEED_LV,
    NEED_BM,      /* a compiled search key */
    NEED_GLOB,    /* a glob or a glob-shaped lvalue */
    NEED_IO,
    NEED_AV,
    NEED_FM,
    NEED_CV,      /* a sub or a format */
    NEED_HV,
};

/* The value of an object argument, refused with "<param> is not <kind>" when it lacks the body. */
SV *innards_sv_need(SV *arg, const char *param, enum innards_need need);

#define SV_METHOD_(fname, nargs, usage, param, need)                                  \
    static void fname##_read(CV *cv, SV **sp, I32 ax, SV *sv);                        \
    TARN_XS(fname)                                                                    \
    {                                                                                 \
        if (items != (nargs))                                                         \
            Tarn_croak_xs_usage(cv, usage);                                           \
        fname##_read(cv, sp, ax, innards_sv_need(ST(0), param, need));                \
    }                                                                                 \
    static void fname##_read([[maybe_unused]] CV *cv, [[maybe_unused]] SV **sp,       \
                             [[maybe_unused]] const I32 ax, [[maybe_unused]] SV *sv)
#define SV_METHOD(fname, param, need) SV_METHOD_(fname, 1, param, param, need)

#define RETURN_SVOBJ(v) XSRETURN_SV(make_sv_object(Tarn_sv_newmortal(), (SV *)(v)))
#define RETURN_OP(op) XSRETURN_SV(make_op_object(Tarn_sv_newmortal(), (op)))
/* A character result: exactly one byte, NUL included. */
#define RETURN_CHAR(c)                                    \
    do {                                                  \
        const char ch_ = (c);                             \
        SV *const t_ = Tarn_xs_target();                  \
        Tarn_sv_setpvn(t_, &ch_, 1);                      \
        if (SvSMAGICAL(t_))                               \
            Tarn_mg_set(t_);                              \
        XSRETURN_SV(t_);                                  \
    } while (0)

#endif
