// thaw_fuzz.cpp: reads arbitrary bytes as a memory image, as thaw does: no input may crash the reader, read
// outside the image, size anything by a count the image cannot hold, exhaust memory or leak. Each input is
// read twice in the same interpreter; the second reading must leave as many values alive as it found (the
// first may create the packages an image blesses into). Loading modules is cut off (@INC is emptied), so
// a class name from an image can name no file.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_interp.h"

extern "C" void boot_Storable(CV *cv);

static U8 *S_interp;

static void S_boot_storable(void)
{
    CV *const boot = Tarn_newXS("Storable::bootstrap", boot_Storable, "Storable");
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn("Storable", 8)));
    PUTBACK;
    (void)Tarn_call_sv((SV *)boot, G_VOID | G_DISCARD);
    (void)Tarn_eval_pv("@INC = (); 1", 1);
}

/* One thaw of the bytes; its result and error are thrown away. */
static void S_thaw(const uint8_t *data, size_t size)
{
    const fuzz_input_scope sc = fuzz_input_begin();
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)data, size)));
    PUTBACK;
    (void)Tarn_call_pv("Storable::mretrieve", G_SCALAR | G_EVAL | G_DISCARD);
    fuzz_input_end(sc);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp) {
        S_interp = fuzz_start_interpreter();
        TL_curcop = &TL_compiling;
        S_boot_storable();
    }
    S_thaw(data, size);
    const IV before = TL_sv_count;
    S_thaw(data, size);
    if (TL_sv_count != before) {
        fprintf(stderr, "thaw_fuzz: reading the image left %ld values alive\n", (long)(TL_sv_count - before));
        abort();
    }
    return 0;
}
