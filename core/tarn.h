// tarn.h: the interpreter's master header: types, value structures, exception frames, state and prototypes.
#ifndef TARN_TARN_H
#define TARN_TARN_H

#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "tarnconf.h"
#include "handy.h"
#include "sv.h"
#include "op.h"
#include "pad.h"
#include "warnings.h"
#include "tarnio.h"
#include "mg.h"
#include "regexp.h"
#include "overload.h"
#include "gv.h"
#include "numeric.h"
#include "hv.h"
#include "av.h"
#include "scope.h"
#include "cx.h"
#include "scriptlib.h"
#include "utf8.h"
#include "toke.h"
#include "parse.h"
#include "cv.h"

/* ---- The exception frame. croak, die, exit and eval leave native code by a jump to the innermost frame.
   A function that pushes a frame pops it on every path out, also before croaking onward, and holds no
   local whose destructor matters across the jump. ---- */
struct jmpenv {
    struct jmpenv *je_prev;
    sigjmp_buf je_buf;
    int je_ret;
    bool je_mustcatch;
};
typedef struct jmpenv JMPENV;

#define dJMPENV JMPENV cur_env

#define JMPENV_PUSH(v)                                 \
    do {                                               \
        cur_env.je_prev = TL_top_env;                  \
        cur_env.je_ret = sigsetjmp(cur_env.je_buf, 0); \
        TL_top_env = &cur_env;                         \
        cur_env.je_mustcatch = false;                  \
        (v) = cur_env.je_ret;                          \
    } while (0)

#define JMPENV_POP (TL_top_env = cur_env.je_prev)

#define JMPENV_JUMP(v) Tarn_jmpenv_jump(v)

#define JE_LEVEL_EXIT 2
#define JE_LEVEL_DIE 3

struct exitlistentry {
    void (*fn)(void *);
    void *ptr;
};

typedef int (*Tarn_threadhook_t)(void);
typedef int (*Tarn_runops_t)(void);
typedef void (*Sighandler_t)(int, siginfo_t *, void *);
#define TARN_SIG_DFL ((Sighandler_t)(void *)SIG_DFL)
#define TARN_SIG_IGN ((Sighandler_t)(void *)SIG_IGN)
#define TARN_SIG_ERR ((Sighandler_t)(void *)SIG_ERR)
typedef bool (*Tarn_destroyhook_t)(SV *);
typedef void (*Tarn_sharehook_t)(SV *);

extern "C" {
#define TLVAR(type, name, init) extern type name;
#include "intrpvar.h"
#undef TLVAR
}

#include "proto.h"
#include "xsub.h"

/* Call flags of native calls into script code. */
#define G_VOID 1
#define G_SCALAR 2
#define G_ARRAY 3
#define G_WANT 3
#define G_DISCARD 4
#define G_EVAL 8
#define G_NOARGS 16
#define G_KEEPERR 32
#define G_NODEBUG 64
#define G_METHOD 128
#define G_FAKINGEVAL 256

/* -w, -W and -X, and whether some statement may warn about names used once. */
#define G_WARN_OFF 0
#define G_WARN_ON 1
#define G_WARN_ALL_ON 2
#define G_WARN_ALL_OFF 4
#define G_WARN_ONCE 8

/* Exit flags: END blocks run inside tarn_destruct rather than at the end of tarn_run. */
#define TARN_EXIT_EXPECTED 0x01
#define TARN_EXIT_DESTRUCT_END 0x02

/* The -C feature bits. */
#define TARN_UNICODE_STDIN 0x0001
#define TARN_UNICODE_STDOUT 0x0002
#define TARN_UNICODE_STDERR 0x0004
#define TARN_UNICODE_IN 0x0008
#define TARN_UNICODE_OUT 0x0010
#define TARN_UNICODE_ARGV 0x0020
#define TARN_UNICODE_LOCALE 0x0040
#define TARN_UNICODE_UTF8DECODE 0x0080
#define TARN_UNICODE_UTF8CACHEASSERT 0x0100

/* The debugger's flags. */
#define TARNDB_SUB 0x01
#define TARNDB_SINGLE 0x20
#define TARNDB_GOTO 0x80
#define TARNDB_ALL 0x73f

/* What kind of eval is being compiled or run. */
#define EVAL_NULL 0
#define EVAL_INEVAL 1
#define EVAL_WARNONLY 2
#define EVAL_KEEPERR 4
#define EVAL_INREQUIRE 8

/* The error value of scripts, $@. */
#define ERRSV GvSV(TL_errgv)

/* Truth by the language's test: strings, integers and floats inline, the rest through the full test. */
#define SvTRUE(sv)                                                                                    \
    (!(sv) ? false                                                                                    \
           : SvPOK(sv) ? (SvCUR(sv) > 1 || (SvCUR(sv) == 1 && *SvPVX_const(sv) != '0'))             \
           : SvIOK(sv) ? SvIVX(sv) != 0                                                               \
           : (SvROK(sv) && !SvAMAGIC(sv)) ? true                                                      \
                                          : Tarn_sv_2bool(sv))

/* Counting. */
#define SvREFCNT_inc(sv) Tarn_sv_newref(MUTABLE_SV(sv))
#define SvREFCNT_inc_simple_void_NN(sv) ((void)(++SvREFCNT(MUTABLE_SV(sv))))
#define SvREFCNT_inc_NN(sv) (++SvREFCNT(MUTABLE_SV(sv)), MUTABLE_SV(sv))
#define SvREFCNT_dec(sv) Tarn_sv_free(MUTABLE_SV(sv))
#define SvIMMORTAL(sv) (((sv) == &TL_sv_undef || (sv) == &TL_sv_yes || (sv) == &TL_sv_no || (sv) == &TL_sv_placeholder) && SvREADONLY(sv))
#define sv_2mortal(sv) Tarn_sv_2mortal(sv)

#define SvUPGRADE(sv, t) ((void)(SvTYPE(sv) >= (t) || (Tarn_sv_upgrade(sv, t), 1)))
#define SvGROW(sv, len) (SvLEN(sv) < (len) ? Tarn_sv_grow(sv, len) : SvPVX(sv))

#define SvPV_flags(sv, lp, fl) \
    ((SvFLAGS(sv) & (SVf_POK)) == SVf_POK ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarn_sv_2pv_flags(sv, &(lp), fl))
#define SvPV(sv, lp) SvPV_flags(sv, lp, SVarg_GET_MAGIC)
#define SvPV_nolen(sv) ((SvFLAGS(sv) & (SVf_POK)) == SVf_POK ? SvPVX(sv) : Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC))
#define SvPV_nolen_const(sv) ((const char *)SvPV_nolen(sv))
#define SvIV(sv) (SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC))
#define SvUV(sv) (SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, SVarg_GET_MAGIC))
#define SvNV(sv) (SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv))


/* The array base ($[) of a statement, from its hint chain: 0 unless its hints say one is set. */
static inline IV S_arybase_at(const COP *cop)
{
    if (!(CopHINTS(cop) & HINT_ARYBASE))
        return 0;
    SV *const sv = Tarn_refcounted_he_fetch(cop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
    if (!sv || sv == &TL_sv_placeholder) /* the hints hold no entry for it */
        return 0;
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, 0);
}

#endif
