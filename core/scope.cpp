// scope.cpp: the interpreter's stacks: temporaries, scopes.
#include "tarn.h"

void Tarn_tmps_grow(SSize_t n)
{
    if (n < 128)
        n = TL_tmps_max < 512 ? 128 : 512;
    if ((UV)TL_tmps_ix + 1 + (UV)n > (UV)SSize_t(IV_MAX) / sizeof(SV *))
        Tarn_croak("%s", TL_memory_wrap);
    TL_tmps_max = TL_tmps_ix + n + 1;
    Renew(TL_tmps_stack, TL_tmps_max, SV *);
}

void Tarn_free_tmps(void)
{
    while (TL_tmps_ix > TL_tmps_floor) {
        SV *sv = TL_tmps_stack[TL_tmps_ix];
        TL_tmps_stack[TL_tmps_ix--] = nullptr;
        if (sv && sv != &TL_sv_undef) {
            SvTEMP_off(sv);
            SvREFCNT_dec(sv);
        }
    }
}

void Tarn_push_scope(void)
{
    if (TL_scopestack_ix == TL_scopestack_max) {
        TL_scopestack_max = TL_scopestack_max * 3 / 2;
        Renew(TL_scopestack, TL_scopestack_max, I32);
    }
    TL_scopestack[TL_scopestack_ix++] = TL_savestack_ix;
}

void Tarn_pop_scope(void)
{
    const I32 oldsave = TL_scopestack[--TL_scopestack_ix];
    if (TL_savestack_ix > oldsave)
        Tarn_leave_scope(oldsave);
}
