// regcomp_fuzz.cpp: compiles arbitrary bytes as a pattern with the built-in engine: no input may crash the
// compiler, exhaust the native stack, read or write out of bounds, or leak what it built. Pattern errors
// are fine: they end one input.
//
// The first byte chooses the modifiers (its low six bits), whether the pattern is compiled for split (0x40)
// and whether its text is marked UTF-8 (0x80, whatever the bytes are); the rest is the pattern's text.
// One interpreter serves every input; each compile runs in a scope of its own and its temporaries are
// freed after it, so that a compile abandoned anywhere shows as a leak of its own.
#include <stddef.h>
#include <stdint.h>

#include "tarn.h"

extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}

static U8 *S_interp;

static void S_start_interpreter(void)
{
    char arg0[] = "tarn", arg1[] = "-e", arg2[] = "0";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    S_interp = tarn_alloc();
    tarn_construct(S_interp);
    (void)tarn_parse(S_interp, nullptr, 3, argv, nullptr);
    TL_dowarn = G_WARN_ALL_OFF;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp)
        S_start_interpreter();
    if (size == 0)
        return 0;
    const U8 mode = data[0];
    U32 flags = mode & RXf_PMf_COMPILETIME;
    if (mode & 0x40)
        flags |= RXf_SPLIT;
    /* Code groups are compiled while the program is (they are refused at run time). */
    TL_curcop = &TL_compiling;
    const I32 oldscope = TL_scopestack_ix;
    Tarn_push_scope();
    const I32 floor = TL_tmps_floor;
    SAVETMPS;
    SV *const pat = Tarn_sv_2mortal(Tarn_newSVpvn((const char *)data + 1, size - 1));
    if (mode & 0x80)
        SvUTF8_on(pat);
    int level;
    dJMPENV;
    JMPENV_PUSH(level);
    if (level == 0) {
        REGEXP *const rx = Tarn_pregcomp(pat, flags);
        SvREFCNT_dec(rx);
    }
    JMPENV_POP;
    while (TL_scopestack_ix > oldscope + 1)
        Tarn_pop_scope();
    Tarn_free_tmps();
    Tarn_pop_scope();
    TL_tmps_floor = floor;
    Tarn_sv_setpvn(ERRSV, "", 0);
    return 0;
}
