// bunzip_fuzz.cpp: arbitrary bytes through Bwtstream's decompression, whole and limited, consuming or not,
// in the small-memory mode or not. No input may crash, read or write outside a buffer, or leak; the
// statuses that bad data gives are fine.
//
// The first byte picks the options (append, consume, small, limit); the rest is the compressed data.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_interp.h"

extern "C" void boot_Bwtstream(CV *cv);

static U8 *S_interp;

static const char S_driver[] =
    "Bwtstream::bootstrap('Bwtstream', '2.024');\n"
    "sub fz {\n"
    "    my ($in, $o) = ($main::fz_in, $main::fz_opts);\n"
    "    my ($u) = Unbwtstream->new($o & 1, $o & 2, ($o & 4) ? 1 : 0, 0, $o & 8);\n"
    "    return unless $u;\n"
    "    my ($copy, $out, $n) = ($in, '', 0);\n"
    "    while ($n++ < 1024) {\n"
    "        my $before = length($copy);\n"
    "        my $st = $u->bzinflate($copy, $out);\n"
    "        last if $st != 0 || length($copy) == 0 || length($copy) == $before;\n"
    "    }\n"
    "    $u->status; $u->inflateCount; $u->total_out_lo32;\n"
    "}\n"
    "1;\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp) {
        S_interp = fuzz_start_interpreter();
        (void)Tarn_newXS("Bwtstream::bootstrap", boot_Bwtstream, "bunzip_fuzz");
        (void)Tarn_eval_pv(S_driver, 1);
    }
    if (size < 1)
        return 0;
    const fuzz_input_scope sc = fuzz_input_begin();
    Tarn_sv_setpvn(Tarn_get_sv("main::fz_in", GVarg_ADD), (const char *)data + 1, size - 1);
    Tarn_sv_setiv(Tarn_get_sv("main::fz_opts", GVarg_ADD), data[0] & 15);
    {
        dSP;
        PUSHMARK(sp);
        PUTBACK;
    }
    (void)Tarn_call_pv("main::fz", G_DISCARD | G_EVAL);
    fuzz_input_end(sc);
    return 0;
}
