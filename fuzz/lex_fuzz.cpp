// lex_fuzz.cpp: feeds arbitrary bytes to the lexer as a program text; no input may crash it or make it read
// or write out of bounds. Errors that the lexer reports are fine: they end one input.
#include <stddef.h>
#include <stdint.h>

#include "tarn.h"
#include "toke.h"

static void S_init(void)
{
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    TL_curstash = TL_defstash = (HV *)Tarn_newSV_type(SVt_PVHV);
    GV *gv = Tarn_gv_fetchpvn_flags("main::", 6, GVarg_ADD, SVt_PVHV);
    SvREFCNT_dec(GvHV(gv));
    GvHV(gv) = (HV *)SvREFCNT_inc(TL_defstash);
    Tarn_hv_name_set(TL_defstash, "main", 4, 0);
    TL_isarev = (HV *)Tarn_newSV_type(SVt_PVHV);
    CopSTASH(&TL_compiling) = TL_defstash;
    /* Some names load their module as they are seen, which runs a BEGIN block: that needs $@ and @_. */
    TL_errgv = Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    TL_defgv = Tarn_gv_fetchpvn_flags("_", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV);
    TL_dowarn = G_WARN_ALL_OFF;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready;
    if (!ready) {
        S_init();
        ready = true;
    }
    TL_curcop = &TL_compiling;
    CopLINE_set(TL_curcop, 1);
    const I32 oldscope = TL_scopestack_ix;
    Tarn_push_scope();
    int level;
    dJMPENV;
    JMPENV_PUSH(level);
    if (level == 0) {
        SAVECOMPPAD();
        SAVESPTR(TL_comppad_name);
        SAVESPTR(TL_compcv);
        TL_compcv = (CV *)Tarn_newSV_type(SVt_PVCV);
        CvPADLIST(TL_compcv) = Tarn_pad_new(PADnew_SAVE | PADnew_SAVESUB);
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)data, size)), nullptr, false);
        for (int n = 0; n < 100000; n++)
            if (Tarn_yylex() <= 0)
                break;
    }
    JMPENV_POP;
    while (TL_scopestack_ix > oldscope)
        Tarn_pop_scope();
    Tarn_free_tmps();
    return 0;
}
