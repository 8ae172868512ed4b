# The UTF-8 codec (lax "utf8", strict "utf-8-strict") under each CHECK mode, and the UTF-8 flag utilities.
use Testkit;
use Encode;

sub hexof { return join ' ', map { sprintf '%02X', ord } split //, $_[0] }

my $lax = find_encoding('utf8');
my $strict = find_encoding('utf-8-strict');

# a character cut off at the end: a renewed object (a layer's) leaves it for the next buffer
my $renewed = $lax->renew;
ok($renewed->renewed == 1 && $lax->renewed == 0, 'renew gives a copy that says it was renewed');
my $src = "a\xC3";
is($renewed->decode($src), 'a', 'a renewed object stops before a cut-off character');
is(hexof($src), '61 C3', '... and CHECK 0 leaves the source alone');
is($renewed->decode($src, Encode::FB_QUIET()), 'a', 'the same with FB_QUIET');
is(hexof($src), 'C3', '... which leaves the cut-off character in the source');
is($lax->decode("a\xC3"), "a\x{FFFD}", 'an object that is not renewed replaces it');
my $sp = "a\xC3";
is($lax->decode($sp, Encode::STOP_AT_PARTIAL() | Encode::RETURN_ON_ERR()), 'a', 'STOP_AT_PARTIAL stops there too');
is(hexof($sp), 'C3', '... leaving it in the source');

# lax and strict
my $surrogate = "\xED\xA0\x80";
is(hexof(Encode::encode_utf8($lax->decode($surrogate))), 'ED A0 80', 'lax decoding passes a surrogate through');
is($strict->decode($surrogate, Encode::FB_TARNQQ()), '\x{D800}', 'strict decoding refuses it as one unit');
my $above = "\xF4\x90\x80\x80";
is(ord($lax->decode($above)), 0x110000, 'lax decoding passes a code point above U+10FFFF');
is($strict->decode($above, Encode::FB_TARNQQ()), '\x{110000}', 'strict decoding refuses it as one unit');
is($strict->decode("\xC0\x80", Encode::FB_TARNQQ()), '\xC0\x80', 'an overlong form is refused byte by byte');

# a stray continuation byte in each mode
my @modes = ([0, "\x{FFFD}", 'U+FFFD'], [Encode::FB_TARNQQ(), '\x80'], [Encode::FB_HTMLCREF(), '&#128;'],
    [Encode::FB_XMLCREF(), '&#x80;'], [sub { "<$_[0]>" }, '<128>']);
foreach my $m (@modes) {
    my ($check, $want, $label) = @$m;
    my $s = "x\x80y";
    is($lax->decode($s, $check), "x${want}y", "a stray continuation byte: " . ($label || $want));
    is($s, "x\x80y", '... the source kept');
}
dies_like(sub { $lax->decode("\x80", Encode::FB_CROAK()) }, qr/^utf8 "\\x80" does not map to Unicode/,
    'FB_CROAK dies');
my @warnings;
{
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    my $s = "ab\xFFcd";
    is($lax->decode($s, Encode::FB_WARN()), 'ab', 'FB_WARN stops at the byte');
    ok(@warnings == 1 && $warnings[0] =~ /^utf8 "\\xFF" does not map to Unicode/ && $s eq "\xFFcd",
        '... warns and leaves the rest');
}
dies_like(sub { $lax->decode("\x{100}") }, qr/^Cannot decode string with wide characters/,
    'a source with wide characters cannot be decoded');
my $up = "\xC3\xA9";
utf8::upgrade($up);
is($lax->decode($up), "\x{E9}", 'an upgraded byte string is decoded from its bytes');
is($lax->decode(undef), '', 'undef decodes to the empty string');

# encoding
my $bytes = "\xE9";
is(hexof($lax->encode($bytes, Encode::FB_QUIET())), 'C3 A9', 'a byte string encodes as its characters');
is($bytes, '', '... and a trimming CHECK empties the source');
is(hexof($lax->encode("\x{263A}")), 'E2 98 BA', 'a character string encodes as its bytes');
my $bad = "a\xFFb";
Encode::_utf8_on($bad);
is($strict->encode($bad, Encode::FB_TARNQQ()), 'a\xFFb', 'strict encoding refuses malformed bytes');
is(hexof($lax->encode($bad)), '61 FF 62', 'lax encoding copies them');
dies_like(sub { $strict->encode($bad, Encode::FB_CROAK()) }, qr/^"\\x\{00ff\}" does not map to utf8/,
    'strict encoding with FB_CROAK dies');

# the flag utilities
my $n = 42;
ok(!defined Encode::_utf8_on($n), '_utf8_on of a number without a string is undef');
my $b = 'abc';
is(Encode::_utf8_on($b), 0, '_utf8_on of a byte string gives 0');
is(Encode::_utf8_on($b), 536870912, '... and then the flag bit');
is(Encode::_utf8_off($b), 536870912, '_utf8_off gives the previous state');
ok(!Encode::is_utf8($b), '... and clears the flag');
my $mal = "\xFF\xFE";
Encode::_utf8_on($mal);
ok(Encode::is_utf8($mal) && !Encode::is_utf8($mal, 1), 'is_utf8 checks well-formedness when asked');
my $l1 = "\xE9t\xE9";
is(Encode::_bytes_to_utf8($l1), 5, '_bytes_to_utf8 gives the new length');
ok(Encode::is_utf8($l1) && $l1 eq "\x{E9}t\x{E9}", '... and flags the string');
my $back = "\xC3\xA9";
is(Encode::_utf8_to_bytes($back), 1, '_utf8_to_bytes gives the new length');
is(hexof($back), 'E9', '... of the converted bytes');
my $wide = "\xE2\x98\xBA";
is(Encode::_utf8_to_bytes($wide), 0, '... or 0 for a character above 255');
dies_like(sub { Encode::_bytes_to_utf8($l1, 'latin1') }, qr/^panic_unimplemented/, 'an encoding argument');
dies_like(sub { Encode::_utf8_to_bytes($l1, 'latin1') }, qr/^panic_unimplemented/, '... to either');

# long runs: ASCII in words, four-byte forms up to U+10FFFF, and a fault at every place of a word
my $mixed = join '', map { ("abcdefghij", "\x{10000}", "\x{10FFFF}", "\x{E9}", "\x{263A}")[$_ % 5] } 1 .. 200;
my $mixed_bytes = encode_utf8($mixed);
is($lax->decode(my $m1 = $mixed_bytes), $mixed, 'lax decoding of a long mixed text');
is($strict->decode(my $m2 = $mixed_bytes), $mixed, 'strict decoding of a long mixed text');
foreach my $at (0 .. 9) {
    my $bytes = 'abcdefghijklmnopq';
    substr($bytes, $at, 1) = "\xFF";
    (my $want = $bytes) =~ s/\xFF/\\xFF/;
    is($strict->decode($bytes, Encode::FB_TARNQQ()), $want, "a fault at $at of an ASCII run");
}
is($strict->decode("\xF4\x8F\xBF\xBF" x 3 . "\xF4\x90\x80\x80", Encode::FB_TARNQQ()), "\x{10FFFF}" x 3 . '\x{110000}',
    'the last code point passes as a whole form, the next is refused');

# where strict decoding first stops, against the well-formed forms written out here: random mixtures of
# whole characters of every length and of the bytes at the edges of each form
sub first_fault {
    my $b = shift;
    my $i = 0;
    while ($i < length $b) {
        my @c = map { ord } split //, substr($b, $i, 4);
        my $cont = sub { my $k = shift; defined $c[$k] && $c[$k] >= 0x80 && $c[$k] <= 0xBF };
        my $n = $c[0] < 0x80 ? 1
            : $c[0] >= 0xC2 && $c[0] <= 0xDF ? 2
            : $c[0] >= 0xE0 && $c[0] <= 0xEF ? 3
            : $c[0] >= 0xF0 && $c[0] <= 0xF4 ? 4 : 0;
        return $i unless $n && !grep { !$cont->($_) } 1 .. $n - 1;
        my $cp = $n == 1 ? $c[0] : $n == 2 ? (($c[0] & 0x1F) << 6) | ($c[1] & 0x3F)
            : $n == 3 ? (($c[0] & 0x0F) << 12) | (($c[1] & 0x3F) << 6) | ($c[2] & 0x3F)
            : (($c[0] & 0x07) << 18) | (($c[1] & 0x3F) << 12) | (($c[2] & 0x3F) << 6) | ($c[3] & 0x3F);
        return $i if $n == 3 && ($cp < 0x800 || ($cp >= 0xD800 && $cp <= 0xDFFF) || $cp == 0xFFFF);
        return $i if $n == 4 && ($cp < 0x10000 || $cp > 0x10FFFF);
        $i += $n;
    }
    return $i;
}
my $seed = 99;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 8 }
my @bits = ('abcdefgh', 'x', "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xC0\x80", "\xC1\xBF", "\xC2\x80",
    "\xDF\xBF", "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF\xBD", "\xEF\xBF\xBE",
    "\xEF\xBF\xBF", "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80", "\xBF",
    "\xE6\x97", "\xF0\x9F", "\xFE", "\xFF", "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF1\x80\x80\x80",
    "\xF3\xBF\xBF\xBF", "\xF4\x80\x80\x80", "\xF7\xBF\xBF\xBF", "\xF8\x88\x80\x80\x80");
my @wrong;
foreach my $round (1 .. 3000) {
    my $bytes = join '', map { $bits[rnd() % @bits] } 1 .. rnd() % 24;
    my $want = first_fault($bytes);
    my $got = length encode_utf8($strict->decode(my $copy = $bytes, Encode::FB_QUIET()));
    push @wrong, unpack('H*', $bytes) . " at $got, not $want" if $got != $want;
}
is("@wrong[0 .. ($#wrong < 4 ? $#wrong : 4)]", '', 'strict decoding stops at the first byte no well-formed form takes');
# a four-byte form that needs its second byte checked, at every place of a word
my @edge;
foreach my $at (0 .. 15) {
    foreach my $form ("\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xE0\x9F\xBF") {
        my $bytes = ('a' x $at) . $form . 'bcdefghijklmnop';
        my $got = length encode_utf8($strict->decode(my $copy = $bytes, Encode::FB_QUIET()));
        push @edge, unpack('H*', $form) . " after $at" if $got != $at;
    }
}
is("@edge", '', 'forms refused for their value are refused wherever they fall in a word');

# decode_utf8 and encode_utf8
is(decode_utf8("\xE2\x98\xBA"), "\x{263A}", 'decode_utf8');
is(hexof(encode_utf8("\x{263A}")), 'E2 98 BA', 'encode_utf8');
done();
