// dumptest.cpp: an extension module for the value dumper's script tests: it hands a script the dump of a
// value as a string, so that the script can compare it with the block it expects.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "tarn/ext.h"

/* TarnDumpTest::dump(value, maxnest = 4, limit = 0, dumpops = 0): the dump of the value itself, at level 0
   with nesting 0. The dump goes through a scratch file, read back whole. */
TARN_XS(XS_TarnDumpTest_dump)
{
    if (items < 1 || items > 4)
        Tarn_croak_xs_usage(cv, "value, maxnest = 4, limit = 0, dumpops = 0");
    const I32 maxnest = items > 1 ? (I32)SvIV(ST(1)) : 4;
    const STRLEN limit = items > 2 ? (STRLEN)SvUV(ST(2)) : 0;
    const bool dumpops = items > 3 && SvTRUE(ST(3));
    char path[] = "/tmp/tarn_dumptest_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        Tarn_croak("TarnDumpTest::dump: no scratch file");
    close(fd);
    TarnIO out = TarnIO_open(path, "w");
    if (!out) {
        unlink(path);
        Tarn_croak("TarnDumpTest::dump: cannot write the scratch file");
    }
    Tarn_do_sv_dump(0, out, ST(0), 0, maxnest, dumpops, limit);
    Tarn_TarnIO_close(out);
    SV *const text = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    FILE *const in = fopen(path, "rb");
    char buf[4096];
    size_t got;
    while (in && (got = fread(buf, 1, sizeof buf, in)) > 0)
        Tarn_sv_catpvn(text, buf, got);
    if (in)
        fclose(in);
    unlink(path);
    ST(0) = text;
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"TarnDumpTest::dump", XS_TarnDumpTest_dump, nullptr, 0},
};

#define TARN_XS_VERSION "0.01"
TARN_BOOT(TarnDumpTest)
{
    TARN_XS_REGISTER(S_subs, "TarnDumpTest");
    TARN_BOOT_DONE;
}
