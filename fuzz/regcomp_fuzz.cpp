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

#include "fuzz_interp.h"

extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}

static U8 *S_interp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp)
        S_interp = fuzz_start_interpreter();
    if (size == 0)
        return 0;
    const U8 mode = data[0];
    U32 flags = mode & RXf_PMf_COMPILETIME;
    if (mode & 0x40)
        flags |= RXf_SPLIT;
    /* Code groups are compiled while the program is (they are refused at run time). */
    TL_curcop = &TL_compiling;
    const fuzz_input_scope sc = fuzz_input_begin();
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
    fuzz_input_end(sc);
    return 0;
}
