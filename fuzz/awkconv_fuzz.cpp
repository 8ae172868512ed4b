// awkconv_fuzz.cpp: the awk translator over arbitrary programs: every input ends in a translation or in
// one of the translator's messages with status 1, never in a crash, and a run frees what it built.
#include "awkconv.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* The translation itself is not looked at, and the translator's messages would only slow the run;
       the fuzzer's own reports still reach standard error. */
    if (!freopen("/dev/null", "w", stdout))
        abort();
    awkconv_err = fopen("/dev/null", "w");
    if (!awkconv_err)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* The first byte picks switches: -F with a separator, -o, -n names, a fixed field count. */
    if (size < 1)
        return 0;
    unsigned char sw = data[0];
    FILE *f = fmemopen((void *)(data + 1), size - 1 ? size - 1 : 1, "r");
    if (!f)
        return 0;
    if (size == 1)
        fgetc(f);
    jmp_buf here;
    FILE *saved = stdin;
    /* The program comes from the memory stream in place of standard input. */
    stdin = f;
    awkconv_catch = &here;
    if (!setjmp(here)) {
        char prog[] = "awkconv";
        char fsw[] = "-F:";
        char fdot[] = "-F.";
        char osw[] = "-o";
        char nsw[] = "-nname,size,date";
        char digits[] = "-3";
        char dash[] = "-";
        char *argv[8];
        int argc = 0;
        argv[argc++] = prog;
        if (sw & 1)
            argv[argc++] = (sw & 2) ? fsw : fdot;
        if (sw & 4)
            argv[argc++] = osw;
        if (sw & 8)
            argv[argc++] = nsw;
        if (sw & 16)
            argv[argc++] = digits;
        argv[argc++] = dash;
        argv[argc] = 0;
        awkconv_main(argc, argv);
    }
    awkconv_catch = 0;
    stdin = saved;
    fclose(f);
    rsfp = 0;
    awkconv_reset();
    return 0;
}
