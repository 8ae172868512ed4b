// dumptest.cpp: an extension module for the dumpers' script tests: it hands a script the dump of a value, or
// the op dump of a sub or of the main program, as a string, so that the script can compare it with what it
// expects.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "tarn/ext.h"

/* Runs a dump into a scratch file and gives its text back whole, as a new mortal string. */
typedef void (*S_dumper_t)(TarnIO out, const void *what, const void *how);
static SV *S_capture(const char *who, S_dumper_t dumper, const void *what, const void *how)
{
    char path[] = "/tmp/tarn_dumptest_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        Tarn_croak("%s: no scratch file", who);
    close(fd);
    TarnIO out = TarnIO_open(path, "w");
    if (!out) {
        unlink(path);
        Tarn_croak("%s: cannot write the scratch file", who);
    }
    dumper(out, what, how);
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
    return text;
}

struct S_dump_args {
    I32 maxnest;
    STRLEN limit;
    bool dumpops;
};

static void S_dump_value(TarnIO out, const void *what, const void *how)
{
    const struct S_dump_args *const a = (const struct S_dump_args *)how;
    Tarn_do_sv_dump(0, out, (SV *)what, 0, a->maxnest, a->dumpops, a->limit);
}

/* TarnDumpTest::dump(value, maxnest = 4, limit = 0, dumpops = 0): the dump of the value itself, at level 0
   with nesting 0. */
TARN_XS(XS_TarnDumpTest_dump)
{
    if (items < 1 || items > 4)
        Tarn_croak_xs_usage(cv, "value, maxnest = 4, limit = 0, dumpops = 0");
    const struct S_dump_args args = {items > 1 ? (I32)SvIV(ST(1)) : 4, items > 2 ? (STRLEN)SvUV(ST(2)) : 0,
                                     items > 3 && SvTRUE(ST(3))};
    ST(0) = S_capture("TarnDumpTest::dump", S_dump_value, ST(0), &args);
    XSRETURN(1);
}

static void S_dump_ops(TarnIO out, const void *what, const void *)
{
    Tarn_do_op_dump(0, out, (const OP *)what);
}

/* TarnDumpTest::ops(code = undef): the op dump of a compiled sub's root, or with no sub of the main
   program's; the empty string when there is no root. */
TARN_XS(XS_TarnDumpTest_ops)
{
    if (items > 1)
        Tarn_croak_xs_usage(cv, "code = undef");
    const OP *root = TL_main_root;
    if (items == 1 && SvOK(ST(0))) {
        CV *const code = Tarn_xs_coderef(cv, ST(0), "code");
        root = (CvFLAGS(code) & CVf_ISXSUB) ? nullptr : CvROOT(code);
    }
    EXTEND(sp, 1);
    ST(0) = root ? S_capture("TarnDumpTest::ops", S_dump_ops, root, nullptr) : Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"TarnDumpTest::dump", XS_TarnDumpTest_dump, nullptr, 0},
    {"TarnDumpTest::ops", XS_TarnDumpTest_ops, nullptr, 0},
};

#define TARN_XS_VERSION "0.01"
TARN_BOOT(TarnDumpTest)
{
    TARN_XS_REGISTER(S_subs, "TarnDumpTest");
    TARN_BOOT_DONE;
}
