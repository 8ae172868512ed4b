// inflate_fuzz.cpp: arbitrary bytes through Deflatekit's decompression: inflate streams (whole, limited,
// consuming, with a dictionary on hand), inflateSync, a scan stream and, when a scan reaches the end, the
// deflate stream that continues it. No input may crash, read or write outside a buffer, or leak; the
// statuses that bad data gives are fine.
//
// The first byte picks the stream flags and the second the window bits and growth step; the rest is the
// compressed data.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_interp.h"

extern "C" void boot_Deflatekit(CV *cv);

static U8 *S_interp;

static const char S_driver[] =
    "Deflatekit::bootstrap('Deflatekit', '2.024');\n"
    "sub fz {\n"
    "    my ($in, $flags, $wbits, $bufsize) = ($main::fz_in, $main::fz_flags, $main::fz_wbits, $main::fz_bufsize);\n"
    "    my ($i) = Deflatekit::_inflateInit($flags, $wbits, $bufsize, 'the dictionary');\n"
    "    if ($i) {\n"
    "        my ($copy, $out, $n) = ($in, '', 0);\n"
    "        while ($n++ < 256) {\n"
    "            my $before = length($copy);\n"
    "            my $st = $i->inflate($copy, $out);\n"
    "            last if $st != 0 || length($copy) == 0 || length($copy) == $before;\n"
    "        }\n"
    "        $i->crc32; $i->adler32; $i->inflateCount; $i->status; $i->msg;\n"
    "        my $rest = $in;\n"
    "        $i->inflateSync($rest);\n"
    "        $i->inflate($rest, $out);\n"
    "        $i->inflateReset;\n"
    "    }\n"
    "    my ($s) = Deflatekit::_inflateScanInit($flags, $wbits, $bufsize, '');\n"
    "    if ($s) {\n"
    "        my $copy = $in;\n"
    "        if ($s->scan($copy) == 1) {\n"
    "            my $byte = substr($in, $s->getLastBlockOffset % (length($in) || 1), 1);\n"
    "            $s->resetLastBlockByte($byte);\n"
    "            my ($d) = $s->_createDeflateStream($flags & 7, 6, 8, -15, 8, 0, 64);\n"
    "            if ($d) { my $o = ''; $d->deflate('more data', $o); $d->flush($o); }\n"
    "        }\n"
    "    }\n"
    "    Deflatekit::crc32($in); Deflatekit::adler32($in);\n"
    "}\n"
    "1;\n";

static const int S_wbits[16] = {15, -15, 31, 47, 9, -9, 25, 8, 12, -12, 0, 14, 15, 31, -15, 15};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp) {
        S_interp = fuzz_start_interpreter();
        (void)Tarn_newXS("Deflatekit::bootstrap", boot_Deflatekit, "inflate_fuzz");
        (void)Tarn_eval_pv(S_driver, 1);
    }
    if (size < 2)
        return 0;
    const fuzz_input_scope sc = fuzz_input_begin();
    Tarn_sv_setpvn(Tarn_get_sv("main::fz_in", GVarg_ADD), (const char *)data + 2, size - 2);
    Tarn_sv_setiv(Tarn_get_sv("main::fz_flags", GVarg_ADD), data[0] & 0x1f);
    Tarn_sv_setiv(Tarn_get_sv("main::fz_wbits", GVarg_ADD), S_wbits[data[1] & 15]);
    Tarn_sv_setiv(Tarn_get_sv("main::fz_bufsize", GVarg_ADD), 1 + (data[1] >> 4) * 97);
    {
        dSP;
        PUSHMARK(sp);
        PUTBACK;
    }
    (void)Tarn_call_pv("main::fz", G_DISCARD | G_EVAL);
    fuzz_input_end(sc);
    return 0;
}
