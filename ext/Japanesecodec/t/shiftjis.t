# Shift_JIS as its standard defines it: the single bytes are JIS X 0201 Roman, so 0x5C is YEN SIGN and 0x7E
# OVERLINE both ways (the C library's character map, which the table is built from, says the same), and
# REVERSE SOLIDUS and TILDE have no Shift_JIS form. Some converters write 0x5C and 0x7E for them one way only
# (iconv(1) does, decoding the bytes back as YEN SIGN and OVERLINE), which would not round-trip. The Windows
# variant cp932 keeps ASCII there instead.
use Testkit;
use Encode;

my $sjis = find_encoding('shiftjis');
is($sjis->decode("\x5C\x7E"), "\x{A5}\x{203E}", '0x5C and 0x7E decode to YEN SIGN and OVERLINE');
is(unpack('H*', $sjis->encode("\x{A5}\x{203E}")), '5c7e', '... and encode back to them');
is($sjis->encode("a\\b~c"), 'a?b?c', 'REVERSE SOLIDUS and TILDE have no mapping: the replacement byte');
ok(!defined eval { $sjis->encode("\\", Encode::FB_CROAK()); 1 }, '... and a croaking CHECK dies');
like($@, qr/"\\x\{005c\}" does not map to shiftjis/, '... naming the character');
my $line = "C:\\temp ~user";
is($sjis->encode($line, Encode::FB_HTMLCREF()), 'C:&#92;temp &#126;user', 'a fallback writes them as references');

# the C library's map agrees: 0x5C is <U00A5>, 0x7E <U203E>, and no line gives <U005C> or <U007E>
my $map = '/usr/share/i18n/charmaps/SHIFT_JIS.gz';
open my $fh, '-|', 'gzip', '-dc', $map or die "$map: $!";
my %by_code;
while (<$fh>) {
    $by_code{$1} = lc $2 if m{^<U([0-9A-F]{4})>\s+/x([0-9a-f]{2})\s};
}
close $fh;
is("$by_code{'00A5'} $by_code{'203E'}", '5c 7e', 'the map gives 0x5C and 0x7E to YEN SIGN and OVERLINE');
ok(!exists $by_code{'005C'} && !exists $by_code{'007E'}, '... and nothing to REVERSE SOLIDUS and TILDE');

my $cp932 = find_encoding('cp932');
is($cp932->decode("\x5C\x7E"), "\\~", 'cp932 decodes 0x5C and 0x7E as ASCII');
is($cp932->encode("\\~"), "\x5C\x7E", '... and encodes them so');
done();
