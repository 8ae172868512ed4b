# vec: reading and assigning elements of every width from 1 to 64 bits
my $two = "\x12\x34";
my @cases = (
    [vec($two, 0, 16), 0x1234, "16 bits, most significant byte first"],
    [vec($two, 0, 32), 0x1234 << 16, "32 bits with missing low bytes"],
    [vec($two, 1, 16), 0, "an element past the end"],
    [vec($two, 0, 8), 0x12, "8 bits"],
    [vec($two, 1, 8), 0x34, "8 bits, second element"],
    [vec($two, 2, 8), 0, "8 bits past the end"],
    [vec($two, 0, 4), 0x2, "4 bits, low nibble first"],
    [vec($two, 1, 4), 0x1, "4 bits, high nibble"],
    [vec($two, 3, 4), 0x3, "4 bits in the second byte"],
    [vec($two, 1, 1), 1, "1 bit"],
    [vec($two, 0, 1), 0, "1 bit, the lowest"],
    [vec($two, 4, 2), 0, "2 bits"],
    [vec($two, 6, 2), 3, "2 bits, another"],
    [vec($two, -1, 8), 0, "a negative index reads 0"],
    [vec($two, 2**62, 16), 0, "a huge index reads 0"],
    [vec("abcdefgh", 0, 64), 0x6162636465666768, "64 bits"],
    [vec("", 0, 8), 0, "an empty string"],
    [vec("\x{ff}\x{100}", 0, 8) > 0 ? "some" : "none", "some", "a string with wide characters reads its UTF-8 bytes"],
);

sub push_case { $cases[@cases] = [@_] }

my $e = "";
vec($e, 1, 8) = 1;
push_case(length($e), 2, "assigning past the end grows the string");
push_case(ord($e), 0, "with zero bytes");
push_case(vec($e, 1, 8), 1, "and the element");
for my $width (1, 2, 4, 8, 16, 32, 64) {
    my $v = "";
    my $max = $width == 64 ? 18446744073709551615 : 2**$width - 1;
    my $val = $width == 1 ? 1 : $max - 1;
    vec($v, 3, $width) = $val;
    push_case(vec($v, 3, $width), $val, "width $width: the element stored");
    push_case(vec($v, 2, $width), 0, "width $width: the one before is 0");
    push_case(length($v), int((4 * $width + 7) / 8), "width $width: the string is long enough");
    vec($v, 3, $width) = $max + 0;
    push_case(vec($v, 3, $width), $max, "width $width: the largest value");
    vec($v, 2, $width) = 1;
    push_case(vec($v, 3, $width), $max, "width $width: a neighbour leaves it");
    vec($v, 3, $width) = 0;
    push_case(vec($v, 2, $width), 1, "width $width: clearing leaves the neighbour");
}
my $over = "";
vec($over, 0, 4) = 0x1f;
push_case(vec($over, 0, 4), 0xf, "a value is cut to the width");
push_case(vec($over, 1, 4), 0, "and does not spill into the next element");
my $u = "\x{e9}\x{100}";
chop $u;
vec($u, 1, 8) = 0x41;
push_case($u, "\xe9A", "a character string is stored as its bytes");
my $k = "abc";
my $r = \vec($k, 1, 8);
$$r = 0x42;
push_case($k, "aBc", "a reference to an element writes back");
push_case($$r, 0x42, "and reads the element");
my $bits = "";
vec($bits, $_, 1) = 1 for (0, 3, 9);
push_case(unpack_bits($bits), "1001000001000000", "bits set one by one");
sub unpack_bits { my $s = ""; for my $i (0 .. 8 * length($_[0]) - 1) { $s .= vec($_[0], $i, 1) } return $s }

print "1..", scalar(@cases), "\n";
my $i = 0;
for my $t (@cases) {
    $i++;
    my ($got, $want, $what) = @$t;
    print $got eq $want ? "" : "not ", "ok $i - $what\n";
}
