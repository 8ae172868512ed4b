// encode_fuzz.cpp: decodes fuzzed bytes with a fuzzed encoding and CHECK, and encodes the same bytes taken
// as (mostly malformed) characters, through the encoding objects' own methods: the table driver and engine
// (the built-in tables, the Japanese sets with their three-byte EUC form, the traditional Chinese sets with
// their two-character codes), the UTF-8 codec (lax, strict and renewed) and the UTF-16/32 codec. No input
// may crash, read outside its bytes, or leak; the deaths a CHECK asks for end one input.
//
// The input: byte 0 picks the encoding (modulo the number registered), byte 1 the CHECK: its low nibble
// gives DIE_ON_ERR, WARN_ON_ERR, RETURN_ON_ERR and LEAVE_SRC, bits 4-6 TARNQQ, HTMLCREF and XMLCREF, and
// bit 7 a fallback sub instead; the rest is the source.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_interp.h"

extern "C" void boot_Encode(CV *cv);
extern "C" void boot_Japanesecodec(CV *cv);
extern "C" void boot_Tradchinesecodec(CV *cv);
extern "C" void boot_Widecodec(CV *cv);

static U8 *S_interp;

/* The registry and the objects' classes, as the script halves make them, with the native halves booted in
   place of being loaded. */
static const char S_setup[] =
    "$SIG{__WARN__} = sub {};\n"
    "%Encode::E = ();\n"
    "sub Encode::define_encoding { my $o = shift; $Encode::E{$_} = $o foreach @_; $o }\n"
    "$Encode::VERSION = '2.39'; $Japanesecodec::VERSION = '2.04'; $Tradchinesecodec::VERSION = '2.03';\n"
    "$Widecodec::VERSION = '2.07';\n"
    "Encode::fuzz_boot('Encode'); Japanesecodec::fuzz_boot('Japanesecodec');\n"
    "Tradchinesecodec::fuzz_boot('Tradchinesecodec'); Widecodec::fuzz_boot('Widecodec');\n"
    "package Encode::utf8; sub renewed { $_[0]{renewed} || 0 }\n"
    "sub decode { my $s = shift; $s->decode_xs(@_) } sub encode { my $s = shift; $s->encode_xs(@_) }\n"
    "package Widecodec;\n"
    "sub decode { my $s = shift; decode_xs($s, $_[0], $_[1] || 0) }\n"
    "sub encode { my $s = shift; encode_xs($s, $_[0], $_[1] || 0) }\n"
    "package main;\n"
    "Encode::define_encoding(bless({Name => 'utf8'}, 'Encode::utf8'), 'utf8');\n"
    "Encode::define_encoding(bless({Name => 'utf8', renewed => 1}, 'Encode::utf8'), 'utf8-renewed');\n"
    "Encode::define_encoding(bless({Name => 'utf-8-strict', strict_utf8 => 1}, 'Encode::utf8'), 'utf-8-strict');\n"
    "my %w = ('UTF-16' => [2, ''], 'UTF-16BE' => [2, 'n'], 'UTF-16LE' => [2, 'v'], 'UTF-32' => [4, ''],\n"
    "    'UTF-32BE' => [4, 'N'], 'UTF-32LE' => [4, 'V'], 'UCS-2BE' => [2, 'n', 1], 'UTF-16-renewed' => [2, '', 0, 1]);\n"
    "foreach my $n (keys %w) { my ($s, $e, $u, $r) = @{ $w{$n} };\n"
    "    Encode::define_encoding(bless({Name => $n, size => $s, endian => $e, ucs2 => $u, renewed => $r},\n"
    "        'Widecodec'), $n) }\n"
    "@main::names = sort keys %Encode::E;\n"
    "sub main::fuzz_one { my ($i, $c) = @_;\n"
    "    my $o = $Encode::E{$main::names[$i % @main::names]};\n"
    "    my $check = $c & 0x80 ? sub { $_[0] % 3 ? 'x' : \"\\x{263A}\" } : ($c & 0xF) | (($c >> 4 & 7) << 8);\n"
    "    eval { $o->decode($_[2], $check) };\n"
    "    eval { $o->encode($_[3], $check) };\n"
    "    my ($d, $off) = ('', 0); eval { $o->cat_decode($d, $_[4], $off, \"\\n\", $check) } if ref $o eq 'Encode::XS';\n"
    "}\n"
    "1;\n";

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    S_interp = fuzz_start_interpreter();
    (void)Tarn_newXS("Encode::fuzz_boot", boot_Encode, "Encode");
    (void)Tarn_newXS("Japanesecodec::fuzz_boot", boot_Japanesecodec, "Japanesecodec");
    (void)Tarn_newXS("Tradchinesecodec::fuzz_boot", boot_Tradchinesecodec, "Tradchinesecodec");
    (void)Tarn_newXS("Widecodec::fuzz_boot", boot_Widecodec, "Widecodec");
    SV *const ok = Tarn_eval_pv(S_setup, 0);
    if (!ok || !SvTRUE(ok)) {
        fprintf(stderr, "encode_fuzz: the setup failed: %s\n", SvPV_nolen(ERRSV));
        abort();
    }
    return 0;
}

/* A string value whose buffer holds exactly the bytes and their NUL, so that a read past them is seen. */
static SV *S_exact(const uint8_t *s, size_t len)
{
    SV *const sv = Tarn_newSV(0);
    SvUPGRADE(sv, SVt_PV);
    char *const buf = (char *)Tarn_safesysmalloc(len + 1);
    memcpy(buf, s, len);
    buf[len] = 0;
    SvPV_set(sv, buf);
    SvLEN_set(sv, len + 1);
    SvCUR_set(sv, len);
    SvPOK_only(sv);
    return sv;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    TL_curcop = &TL_compiling;
    const fuzz_input_scope sc = fuzz_input_begin();
    /* the sources of decode, encode (the bytes as characters) and cat_decode, each its own exact copy */
    SV *const dsrc = Tarn_sv_2mortal(S_exact(data + 2, size - 2));
    SV *const esrc = Tarn_sv_2mortal(S_exact(data + 2, size - 2));
    SvUTF8_on(esrc);
    SV *const csrc = Tarn_sv_2mortal(S_exact(data + 2, size - 2));
    {
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarn_sv_2mortal(Tarn_newSViv(data[0])));
        XPUSHs(Tarn_sv_2mortal(Tarn_newSViv(data[1])));
        XPUSHs(dsrc);
        XPUSHs(esrc);
        XPUSHs(csrc);
        PUTBACK;
        (void)Tarn_call_pv("main::fuzz_one", G_DISCARD | G_EVAL);
    }
    fuzz_input_end(sc);
    return 0;
}
