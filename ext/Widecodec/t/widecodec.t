# UTF-16, UTF-32 and UCS-2: byte order marks, surrogates, odd lengths, non-characters and every CHECK mode,
# and a text of every plane against python3's codecs.
use Testkit;
use Encode;

sub hexof { return join ' ', map { sprintf '%02X', ord } split //, $_[0] }
sub cps { return join ' ', map { sprintf '%X', ord } split //, $_[0] }

my @warnings;
local $SIG{__WARN__} = sub { push @warnings, $_[0] };

# byte order marks
my $u16 = find_encoding('UTF-16');
ok(ref $u16 eq 'Widecodec' && $u16->name eq 'UTF-16', 'UTF-16 is registered');
foreach my $c (["\xFF\xFE\x41\x00", 'v'], ["\xFE\xFF\x00\x41", 'n']) {
    my ($bytes, $letter) = @$c;
    my $r = $u16->renew;
    is(cps($r->decode($bytes)), '41', 'UTF-16 with the mark ' . hexof(substr($bytes, 0, 2)));
    is($r->{endian}, $letter, '... stores the order found in a renewed object');
    is(cps($r->decode(substr($bytes, 2))), '41', '... which reads the next buffer without a mark');
}
my $u32 = find_encoding('UTF-32');
is(cps($u32->decode("\xFF\xFE\x00\x00\x41\x00\x00\x00")), '41', 'UTF-32 with a little-endian mark');
is(cps($u32->decode("\x00\x00\xFE\xFF\x00\x00\x00\x41")), '41', 'UTF-32 with a big-endian mark');
dies_like(sub { $u16->decode("\x00\x41") }, qr/^UTF-16:Unrecognised BOM 41 at /, 'no mark where one is needed dies');
is(hexof($u16->encode('A')), 'FE FF 00 41', 'UTF-16 encodes big-endian with a mark');
is(hexof($u32->encode('A')), '00 00 FE FF 00 00 00 41', 'UTF-32 likewise');
is(hexof(encode('UTF-16LE', 'A')), '41 00', 'UTF-16LE without a mark');

# surrogates
is(cps(decode('UTF-16BE', "\xD8\x3D\xDE\x00")), '1F600', 'a surrogate pair');
is(hexof(encode('UTF-16LE', "\x{1F600}")), '3D D8 00 DE', 'a character above U+FFFF becomes a pair');
my $cut = "\x00\x41\xD8\x3D";
@warnings = ();
is(cps(find_encoding('UTF-16BE')->decode($cut, Encode::FB_WARN())), '41', 'a high surrogate at the end is left');
ok(hexof($cut) eq 'D8 3D' && @warnings == 1 && $warnings[0] =~ /^UTF-16BE:Partial character/,
    '... in the source under a trimming CHECK, with a warning under WARN_ON_ERR');
my @bad = (
    ['UTF-16BE', "\xDC\x00\x00\x41", 'FFFD 41', qr/^UTF-16BE:Malformed HI surrogate dc00/, 'a low surrogate alone'],
    ['UTF-16BE', "\xD8\x00\x00\x41", 'FFFD', qr/^UTF-16BE:Malformed LO surrogate d800/, 'a high one without a low'],
    ['UCS-2BE', "\xD8\x00\x00\x41", 'FFFD', qr/^UCS-2BE:no surrogates allowed d800/, 'UCS-2 has no surrogates'],
    ['UTF-32BE', "\x00\x00\xD8\x00", 'FFFD', qr/^UTF-32BE:no surrogates allowed d800/, 'nor has UTF-32'],
    ['UTF-32BE', "\x00\x00\xFF\xFE", 'FFFD', qr/^UTF-32BE:Unicode character fffe is illegal/, 'U+FFFE'],
    ['UTF-16LE', "\xD0\xFD", 'FFFD', qr/^UTF-16LE:Unicode character fdd0 is illegal/, 'U+FDD0'],
    ['UTF-32LE', "\xFF\xFF\x01\x00", 'FFFD', qr/^UTF-32LE:Unicode character 1ffff is illegal/, 'U+1FFFF'],
);
foreach my $b (@bad) {
    my ($name, $bytes, $want, $msg, $what) = @$b;
    is(cps(decode($name, $bytes)), $want, "$what: replaced with CHECK 0");
    dies_like(sub { decode($name, $bytes, Encode::FB_CROAK()) }, $msg, "$what: dies with a CHECK");
}
dies_like(sub { encode('UCS-2BE', "\x{1F600}", 1) }, qr/^UCS-2BE:code point "\\x\{1f600\}" too high/,
    'UCS-2 cannot encode a character above U+FFFF');
is(hexof(encode('UCS-2LE', "\x{1F600}")), 'FD FF', '... and replaces it with CHECK 0');

# every CHECK mode on a source with a bad surrogate and a cut-off unit: any non-zero CHECK dies at the
# surrogate; on a source that is only cut off, a trimming CHECK keeps the rest, WARN_ON_ERR warns
foreach my $check (0, 1, 2, 4, 6, 8, 0xC, 0x108, 0x208, 0x408) {
    my $bad = "\x00\x41\xDC\x00\x00";
    my $got = eval { decode('UTF-16BE', $bad, $check) };
    if ($check) {
        like($@, qr/^UTF-16BE:Malformed HI surrogate dc00/, "CHECK $check: a lone low surrogate dies");
    } else {
        is(cps($got), '41 FFFD', 'CHECK 0: a lone low surrogate is replaced, the cut-off byte dropped');
    }
    my $cut = "\x00\x41\x00";
    @warnings = ();
    my $obj = find_encoding('UTF-16BE');
    is(cps($obj->decode($cut, $check)), '41', "CHECK $check: a cut-off unit ends the decoding");
    my $trims = $check && !($check & 8);
    is(hexof($cut), $trims ? '00' : '00 41 00', "CHECK $check: " . ($trims ? 'the cut-off byte is left' : 'the source is kept'));
    is(scalar(@warnings), $check & 2 ? 1 : 0, "CHECK $check: " . ($check & 2 ? 'one warning' : 'no warning'));
}

# odd lengths
foreach my $name (qw(UTF-16BE UTF-16LE UTF-32BE UTF-32LE)) {
    my $size = $name =~ /32/ ? 4 : 2;
    foreach my $extra (1 .. $size - 1) {
        my $bytes = encode($name, 'AB') . ("\x00" x $extra);
        my $src = $bytes;
        is(decode($name, $src, Encode::FB_QUIET()), 'AB', "$name with $extra byte(s) over");
        is(length($src), $extra, '... leaves them in the source');
        my $keep = $bytes;
        is(decode($name, $keep), 'AB', '... and with CHECK 0 the source is kept');
        is(length($keep), length($bytes), '... whole');
    }
}

# every CHECK mode on a source that ends inside a character while encoding
my $partial = "A\xE2\x98";
Encode::_utf8_on($partial);
foreach my $check (1, 8, 9) {
    my $s = $partial;
    dies_like(sub { encode('UTF-16BE', $s, $check) }, qr/^UTF-16BE:partial character is not allowed when CHECK = 0x$check /,
        "a cut-off character with CHECK $check dies");
}
foreach my $check (Encode::FB_QUIET(), Encode::FB_WARN(), Encode::RETURN_ON_ERR()) {
    my $s = $partial;
    is(hexof(find_encoding('UTF-16BE')->encode($s, $check)), '00 41', "a cut-off character with CHECK $check stops");
    Encode::_utf8_off($s);
    is(hexof($s), 'E2 98', '... and stays in the source');
}
my $whole = "AB";
find_encoding('UTF-16LE')->encode($whole, Encode::FB_QUIET());
is($whole, '', 'a trimming CHECK empties a source converted whole');

# a text of every plane, both ways, against python3's codecs
my @chars = map { chr } (0x41, 0xE9, 0x263A, 0xFFFD, 0x10000, 0x1F600, 0x10FFFD, 0xD7FF, 0xE000);
my $text = join '', @chars;
my $python = -x '/usr/bin/python3' ? '/usr/bin/python3' : 'python3';
foreach my $c (['UTF-16BE', 'utf-16-be'], ['UTF-16LE', 'utf-16-le'], ['UTF-32BE', 'utf-32-be'],
    ['UTF-32LE', 'utf-32-le'], ['UTF-16', 'utf-16-be'], ['UTF-32', 'utf-32-be'])
{
    my ($name, $py) = @$c;
    my $cps = join ',', map { ord } @chars;
    my $bom = $name =~ /-(16|32)$/ ? "'\\ufeff' + " : '';
    my $want = `$python -c "import sys; sys.stdout.write(($bom''.join(map(chr, [$cps]))).encode('$py').hex())"`;
    is(unpack('H*', encode($name, $text)), $want, "$name encodes as python3 does");
    is(decode($name, pack('H*', $want)), $text, "$name decodes what python3 wrote");
}

# a long text of characters of every length in UTF-8 and at the edges of each, both ways, against
# python3's codecs; then the same with units that are no characters (lone surrogates, non-characters)
# among them, against the units decoded one at a time
my $seed = 77;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 8 }
my @pool = map { chr } (0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x263A, 0xD7FF, 0xE000, 0xFDCF, 0xFDF0, 0xFFFD,
    0x10000, 0x1F600, 0x10FFFD);
my $long = join '', map { $pool[rnd() % @pool] } 1 .. 5000;
foreach my $c (['UTF-16BE', 'utf-16-be', 'n', 2], ['UTF-16LE', 'utf-16-le', 'v', 2],
    ['UTF-32BE', 'utf-32-be', 'N', 4], ['UTF-32LE', 'utf-32-le', 'V', 4])
{
    my ($name, $py, $letter, $size) = @$c;
    open my $out, '>', "/tmp/widecodec.$$" or die $!;
    print $out join(',', map { ord } split //, $long);
    close $out;
    my $want = `$python -c "import sys; sys.stdout.write(''.join(map(chr, map(int, open('/tmp/widecodec.$$').read().split(',')))).encode('$py').hex())"`;
    unlink "/tmp/widecodec.$$";
    is(unpack('H*', encode($name, $long)), $want, "$name encodes a long text as python3 does");
    is(decode($name, pack('H*', $want)), $long, "$name decodes python3's long text");
    my @units = map { rnd() % 9 ? $_ : (0xD800, 0xDC00, 0xFDD0, 0xFFFE, 0xFFFF)[rnd() % 5] }
        map { ord($_) > 0xFFFF && $size == 2 ? (0xD800 + ((ord($_) - 0x10000) >> 10), 0xDC00 + (ord($_) & 0x3FF)) : ord }
        split //, substr($long, 0, 2000);
    my $bytes = pack("$letter*", @units);
    my $by_units = '';
    for (my $i = 0; $i < @units; $i++) {
        # a surrogate takes the unit after it along (UTF-16: a high one; UTF-32: any)
        my $n = $i < $#units && $units[$i] >= 0xD800 && $units[$i] <= ($size == 2 ? 0xDBFF : 0xDFFF) ? 2 : 1;
        $by_units .= decode($name, pack("$letter*", @units[$i .. $i + $n - 1]));
        $i += $n - 1;
    }
    is(cps(decode($name, $bytes)), cps($by_units), "$name: a long string with faults decodes as its units do");
}

# a 1024-byte source is an ordinary string: its result is the right size and content
my $k = 'x' x 512;
my $k16 = encode('UTF-16LE', $k);
is(length($k16), 1024, 'a 1024-byte source');
is(decode('UTF-16LE', $k16), $k, '... decodes like any other');
done();
