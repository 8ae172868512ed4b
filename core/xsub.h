// xsub.h: the native-sub convention: a native sub gets its code value, finds its arguments above the mark
// that the caller pushed, and leaves its results from the first argument slot upward.
#ifndef TARN_XSUB_H
#define TARN_XSUB_H

#define dAX const I32 ax = (I32)(*TL_markstack_ptr-- + 1)
#define dAXMARK dAX; SV **mark = TL_stack_base + ax - 1
#define dITEMS I32 items = (I32)(sp - mark)
#define dXSARGS \
    SV **sp = TL_stack_sp; \
    dAXMARK;              \
    dITEMS

#define ST(off) TL_stack_base[ax + (off)]
#define XSRETURN(off)                                     \
    do {                                                  \
        const I32 xsret_off_ = (off);                     \
        TL_stack_sp = TL_stack_base + ax + (xsret_off_ - 1); \
        return;                                           \
    } while (0)
#define XSRETURN_EMPTY XSRETURN(0)
#define XSRETURN_UNDEF       \
    do {                     \
        ST(0) = &TL_sv_undef; \
        XSRETURN(1);         \
    } while (0)
#define XSRETURN_YES         \
    do {                     \
        ST(0) = &TL_sv_yes;  \
        XSRETURN(1);         \
    } while (0)
#define XSRETURN_NO          \
    do {                     \
        ST(0) = &TL_sv_no;   \
        XSRETURN(1);         \
    } while (0)

#endif
