// xsub.h: the native-sub convention: a native sub gets its code value, finds its arguments above the mark
// that the caller pushed, and leaves its results from the first argument slot upward.
#ifndef TARN_XSUB_H
#define TARN_XSUB_H

#include "op.h"
/* None of the names warns when a sub does not use it. */
#define dAX [[maybe_unused]] const I32 ax = (I32)(*TL_markstack_ptr-- + 1)
#define dAXMARK dAX; [[maybe_unused]] SV **mark = TL_stack_base + ax - 1
#define dITEMS [[maybe_unused]] I32 items = (I32)(sp - mark)
#define dXSARGS \
    [[maybe_unused]] SV **sp = TL_stack_sp; \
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

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* xsreg.cpp: native sub registration and special blocks */
/* borrowed (its glob owns it); warns "Subroutine %s redefined" */
CV *Tarn_newXS(const char *name, XSUBADDR_t subaddr, const char *filename);
/* as Tarn_newXS, with a prototype */
CV *Tarn_newXS_flags(const char *name, XSUBADDR_t subaddr, const char *filename, const char *proto, U32 flags);
void Tarn_process_special_blocks(const char *fullname, GV *gv, CV *cv);

/* call.cpp: calls from native code into scripts */
SV *Tarn_get_sv(const char *name, I32 flags); /* borrowed (its glob owns it); null when absent without GVarg_ADD */
AV *Tarn_get_av(const char *name, I32 flags); /* borrowed (its glob owns it); null when absent without GVarg_ADD */
HV *Tarn_get_hv(const char *name, I32 flags); /* borrowed (its glob owns it); null when absent without GVarg_ADD */
/* borrowed; null when absent; GVarg_ADD makes a stub */
CV *Tarn_get_cvn_flags(const char *name, STRLEN len, I32 flags);
CV *Tarn_get_cv(const char *name, I32 flags); /* borrowed; null when absent; GVarg_ADD makes a stub */
I32 Tarn_call_sv(SV *sv, I32 flags); /* results on the stack above the mark, not owned; croaks without G_EVAL */
/* as Tarn_call_sv by name; croaks "Undefined subroutine &%-p called" */
I32 Tarn_call_pv(const char *sub_name, I32 flags);
I32 Tarn_call_method(const char *methname, I32 flags); /* as Tarn_call_sv on a method of the invocant pushed first */
I32 Tarn_call_argv(const char *sub_name, I32 flags, char **argv); /* pushes argv as mortals, then as Tarn_call_pv */
I32 Tarn_eval_sv(SV *sv, I32 flags); /* results on the stack, not owned; a die sets $@ and never croaks past it */
SV *Tarn_eval_pv(const char *p, I32 croak_on_error); /* the result popped, mortal; croak_on_error croaks with $@ */
void Tarn_require_pv(const char *pv); /* loads a file as require does; a failure sets $@, never croaks */
TARN_API_END

#endif
