# pack: every letter in both byte orders, counts, lengths, positions, groups, compressed integers, uuencoding
# and the switches between bytes and characters; unpack of what was packed gives the values back.
use warnings;
my $n = 0;
my @out;
sub check { my ($ok, $what) = @_; $n++; push @out, ($ok ? "ok" : "not ok") . " $n - $what"; }
sub hx { join ' ', map { sprintf "%02x", $_ } unpack("C*", $_[0]) }
sub unhx { pack("H*", join '', map { $_ eq ' ' ? '' : $_ } unpack("(a1)*", $_[0])) }
sub starts { index($_[0], $_[1]) == 0 }

# template, values, the packed bytes in hex; with the round trip when the last field is true
my @cases = (
    ['c', [-1], 'ff', 1], ['c', [127], '7f', 1], ['C', [255], 'ff', 1], ['C*', [1, 2, 3], '01 02 03', 1],
    ['s', [-2], 'fe ff', 1], ['s<', [-2], 'fe ff', 1], ['s>', [-2], 'ff fe', 1], ['s!>', [1], '00 01', 1],
    ['S', [65535], 'ff ff', 1], ['S<', [258], '02 01', 1], ['S>', [258], '01 02', 1],
    ['i', [-2], 'fe ff ff ff', 1], ['i>', [1], '00 00 00 01', 1], ['I<', [1], '01 00 00 00', 1],
    ['I>', [4294967295], 'ff ff ff ff', 1], ['I!', [7], '07 00 00 00', 1],
    ['l', [-2], 'fe ff ff ff', 1], ['l<', [-2], 'fe ff ff ff', 1], ['l>', [-2], 'ff ff ff fe', 1],
    ['L', [1], '01 00 00 00', 1], ['L>', [1], '00 00 00 01', 1],
    ['l!', [-1], 'ff ff ff ff ff ff ff ff', 1], ['L!>', [1], '00 00 00 00 00 00 00 01', 1],
    ['q', [-2], 'fe ff ff ff ff ff ff ff', 1], ['q>', [-2], 'ff ff ff ff ff ff ff fe', 1],
    ['Q<', [1], '01 00 00 00 00 00 00 00', 1], ['Q>', [18446744073709551615], 'ff ff ff ff ff ff ff ff', 1],
    ['j', [-1], 'ff ff ff ff ff ff ff ff', 1], ['j>', [256], '00 00 00 00 00 00 01 00', 1],
    ['J<', [2], '02 00 00 00 00 00 00 00', 1], ['J>', [2], '00 00 00 00 00 00 00 02', 1],
    ['n', [258], '01 02', 1], ['n!', [-2], 'ff fe', 1], ['v', [258], '02 01', 1], ['v!', [-2], 'fe ff', 1],
    ['N', [1], '00 00 00 01', 1], ['N!', [-2], 'ff ff ff fe', 1], ['V', [1], '01 00 00 00', 1],
    ['V!', [-2], 'fe ff ff ff', 1],
    ['f', [1.5], '00 00 c0 3f', 1], ['f<', [1.5], '00 00 c0 3f', 1], ['f>', [1.5], '3f c0 00 00', 1],
    ['d', [1.5], '00 00 00 00 00 00 f8 3f', 1], ['d>', [-2], 'c0 00 00 00 00 00 00 00', 1],
    ['F<', [1.5], '00 00 00 00 00 00 f8 3f', 1], ['F>', [1.5], '3f f8 00 00 00 00 00 00', 1],
    ['(s l)>', [1, 2], '00 01 00 00 00 02', 1], ['(s l)<', [1, 2], '01 00 02 00 00 00', 1],
    ['(s (S)2)>', [1, 2, 3], '00 01 00 02 00 03', 1], ['(n v)>', [1, 1], '00 01 01 00', 1],
    ['a', ['xyz'], '78', 0], ['a3', ['hi'], '68 69 00', 0], ['a*', ['hi'], '68 69', 1],
    ['A3', ['hello'], '68 65 6c', 0], ['A5', ['hi'], '68 69 20 20 20', 0], ['Z*', ['hi'], '68 69 00', 1],
    ['Z3', ['hello'], '68 65 00', 0], ['Z0', ['hello'], '', 0], ['Z5', ['ab'], '61 62 00 00 00', 0],
    ['b8', ['10000001'], '81', 1], ['B8', ['10000001'], '81', 1], ['B3', ['101'], 'a0', 0],
    ['b3', ['101'], '05', 0], ['B*', ['1'], '80', 0], ['B16', ['1'], '80 00', 0], ['b*', ['0110'], '06', 0],
    ['H4', ['4a'], '4a 00', 0], ['h2', ['4a'], 'a4', 1], ['H*', ['abc'], 'ab c0', 0], ['H*', ['AB'], 'ab', 0],
    ['h*', ['1234'], '21 43', 1],
    ['n/a*', ['abc'], '00 03 61 62 63', 1], ['C/Z*', ['ab'], '03 61 62 00', 1], ['C/S*', [1, 2], '02 01 00 02 00', 1],
    ['C/a3', ['abcdef'], '03 61 62 63', 0], ['n/(C)', [9, 8], '00 02 09 08', 0], ['n/C', [9, 8], '00 02 09 08', 0], ['n/C1', [9, 8], '00 01 09', 0], ['w/a*', ['xy'], '02 78 79', 1],
    ['N2', [5], '00 00 00 05 00 00 00 00', 0], ['C3', [1, 2, 3, 4], '01 02 03', 0], ['C*', [], '', 1],
    ['(C)*', [1, 2, 3], '01 02 03', 1], ['(C C)2', [1, 2, 3, 4], '01 02 03 04', 1],
    ['C[4]', [1, 2, 3, 4, 5], '01 02 03 04', 0], ['x[N]', [], '00 00 00 00', 0], ['C[(s)2 x]', [1, 2, 3, 4, 5, 6], '01 02 03 04 05', 0],
    ['C x[n] C', [1, 2], '01 00 00 02', 1], ['a[N]', ['abcdef'], '61 62 63 64', 0],
    ['a4 x!8', ['abcd'], '61 62 63 64 00 00 00 00', 0], ['a8 x!8', ['abcdefgh'], '61 62 63 64 65 66 67 68', 0],
    ['a3 X2', ['abc'], '61', 0], ['a5 X!4', ['abcde'], '61 62 63 64', 0], ['x3', [], '00 00 00', 0],
    ['(a1 @2)2', ['a', 'b'], '61 00 62 00', 0], ['a6 @4', ['abcdef'], '61 62 63 64', 0], ['@2 C', [1], '00 00 01', 0],
    ['a3 .', ['xyz', 1], '78', 0], ['a .0', ['q', 2], '71 00 00', 0], ['a2 (a1 .)', ['ab', 'c', 3], '61 62 63 00 00', 0],
    ['a2 (a1 .2)', ['ab', 'c', 1], '61', 0], ['a2 (a2 .*)', ['ab', 'cd', 3], '61 62 63', 0],
    ['a4 .!', ['abcd', 2], '61 62', 0],
    ['w', [0], '00', 1], ['w', [127], '7f', 1], ['w', [128], '81 00', 1], ['w', [16384], '81 80 00', 1],
    ['w', [18446744073709551615], '81 ff ff ff ff ff ff ff ff 7f', 1],
    ['w', ['18446744073709551616'], '82 80 80 80 80 80 80 80 80 00', 1],
    ['w', ['36893488147419103232'], '84 80 80 80 80 80 80 80 80 00', 1],
    ['w', [2**70], '81 80 80 80 80 80 80 80 80 80 00', 0], ['w', [' +12.9'], '0c', 0], ['w2', [1, 300], '01 82 2c', 1],
    ['u', ['abc'], '23 38 36 29 43 0a', 1], ['u', ['a'], '21 38 30 60 60 0a', 1], ['u', [''], '', 0],
    ['u', ['ab'], '22 38 36 28 60 0a', 1], ['u3', ['abcdef'], '23 38 36 29 43 0a 23 39 26 35 46 0a', 1],
    ['C0 U', [0x263A], 'e2 98 ba', 0], ['C0 U*', [0x41, 0xe9], '41 c3 a9', 0],
    ['W', [233], 'e9', 1], ['U0 W', [65], '41', 0],
);
for my $c (@cases) {
    my ($t, $args, $hex, $round) = @$c;
    my $got = hx(pack($t, @$args));
    check($got eq $hex, "pack '$t' gives $hex") or 1;
    $out[-1] .= " (got $got)" if $got ne $hex;
    next unless $round;
    my @back = unpack($t, unhx($hex));
    my $want = join '|', @$args;
    check(join('|', @back) eq $want, "unpack '$t' gives back the values");
    $out[-1] .= " (got " . join('|', @back) . ")" if join('|', @back) ne $want;
}

# template, input bytes in hex, values joined by '|'
my @unpacks = (
    ['n/a*', '00 03 61 62 63 64 65', 'abc'], ['C/a*', '05', ''], ['A*', '61 62 20 00 09 0a', 'ab'],
    ['A*', '61 62 0b', "ab\x0b"], ['Z* a*', '61 62 00 63 64', 'ab|cd'], ['Z5 a*', '61 62 00 63 64', 'ab|'],
    ['b*', '05', '10100000'], ['B*', '05', '00000101'], ['h*', 'a4', '4a'], ['H*', 'a4', 'a4'], ['H3', 'a4 b5', 'a4b'],
    ['c', 'ff', '-1'], ['C', 'ff', '255'], ['n!', 'ff fe', '-2'], ['N', '00 00 01 00', '256'], ['v', '01 00', '1'],
    ['%32C*', '61 62 63', '294'], ['%8C*', '61 62 63', '38'], ['%3b*', 'ff 01', '1'], ['%65C*', '61 62 63', '294'],
    ['%65a*', '61 62 63', '294'], ['%32n*', 'ff ff', '65535'], ['%32n!*', 'ff ff', '4294967295'],
    ['%64Q', 'ff ff ff ff ff ff ff ff', '18446744073709551615'], ['%16C*', 'ff ff ff', '765'],
    ['%32c*', 'ff ff', '4294967294'], ['%32B*', 'f0 0f', '8'], ['%32b5', 'ff', '5'], ['%8B3', 'e0', '3'],
    ['%32d', '00 00 00 00 00 00 f8 3f', '1.5'], ['%32C* C', '01', '1'],
    ['(a1 .)2', '61 62 63', 'a|1|b|1'], ['(a1 .2)2', '61 62 63', 'a|1|b|2'], ['a2 .0', '61 62 63', 'ab|0'],
    ['a2 .*', '61 62 63', 'ab|2'], ['a1 (a1 .2)', '61 62', 'a|b|2'], ['a2 X2 .', '61 62', 'ab|0'],
    ['(a1 @2)2', '61 62 63 64 65 66', 'a|c'], ['x2 a', '61 62 63', 'c'], ['x!4 a', '61 62 63 64 65', 'a'],
    ['a x!4 a', '61 62 63 64 65', 'a|e'], ['a3 X!2 a', '61 62 63', 'abc|c'], ['a3 X a', '61 62 63', 'abc|c'],
    ['@2 a', '61 62 63', 'c'], ['a3 @!1 a', '61 62 63', 'abc|b'],
    ['w', '81 00', '128'], ['w', '80 80 80 80 80 80 80 81 00', '128'], ['w', '80 80 80 80 80 80 80 80 00', '0'],
    ['w', '82 80 80 80 80 80 80 80 80 00', '18446744073709551616'], ['w*', '01 81 00 7f', '1|128|127'],
    ['u', '23 38 36 29 43 0a', 'abc'], ['u', '23 38 36 29 43 58 0a', 'abc'], ['u', '20 0a', ''],
    ['u', '', 'undef'],
    ['U', 'e2 98 ba', '226'], ['a U', '78 e2 98 ba', 'x|9786'], ['U*', '41 42', '65|66'],
    ['U0 C*', 'c3 a9', '195|131|194|169'], ['C*', 'c3 a9', '195|169'], ['N/C', '00 00 00 02 07 08', '7|8'],
    ['C/(a1)', '02 61 62 63', 'a|b'], ['s!2', '01 00 02 00', '1|2'], ['i3', '01 00 00 00', '1'],
    ['(n)*', '00 01 00 02', '1|2'],
);
for my $c (@unpacks) {
    my ($t, $hex, $want) = @$c;
    my @got = unpack($t, unhx($hex));
    my $got = join '|', map { defined $_ ? $_ : 'undef' } @got;
    check($got eq $want, "unpack '$t' of $hex gives $want");
    $out[-1] .= " (got $got)" if $got ne $want;
}

# Characters: UTF-8 data, character mode and the U0 and C0 switches.
{
    my $smile = pack("U", 0x263A);
    check(length($smile) == 1 && ord($smile) == 0x263A, "'U' packs one character");
    my $w = pack("W", 300);
    check(length($w) == 1 && ord($w) == 300, "'W' above 255 makes a character string");
    my $s = "\x{263a}ab";
    check(join('|', unpack("U", $s)) eq '9786', "'U' over a character string gives the code point");
    check(join('|', unpack("U*", "\x{e2}\x{98}\x{ba}" . "")) eq '226|152|186', "'U*' over bytes converts them");
    my $chars = pack("U0 C*", 0xe2, 0x98, 0xba);
    check(join('|', unpack("U0 U", $chars)) eq '9786', "'U0 U' decodes the raw bytes");
    check(join('|', unpack("C*", "\x{e9}\x{263a}")) eq '233|9786', "'C*' in character mode reads characters");
    check(join('|', unpack("U0 C*", "\x{e9}\x{263a}")) eq '195|169|226|152|186', "'U0 C*' reads the bytes");
    check(pack("U0 C*", 195, 169) eq "\x{e9}", "'U0 C*' writes the bytes of a UTF-8 string");
    check(join('|', unpack("a2", "\x{263a}\x{263b}x")) eq "\x{263a}\x{263b}", "'a2' counts characters");
    check(join('|', unpack("A*", "\x{263a} \x{3000}\x{a0}")) eq "\x{263a}", "'A*' strips Unicode spaces on UTF-8 input");
    check(join('|', unpack("Z*", "\x{263a}\0z")) eq "\x{263a}", "'Z*' on UTF-8 data stops at the NUL");
    my $p = pack("a* a*", "\x{263a}", "b\x{e9}");
    check($p eq "\x{263a}b\x{e9}", "'a*' of characters keeps them");
    my $p2 = pack("A3", "\x{263a}");
    check($p2 eq "\x{263a}  ", "'A3' of one character pads with two spaces");
    check(pack("Z2", "\x{263a}\x{263b}") eq "\x{263a}\0", "'Z2' of characters keeps one and the NUL");
    check(hx(pack("C0 a*", "\x{e9}")) eq 'e9', "'a*' of a byte string in byte mode");
    check(pack("U0 a*", "\xc3\xa9") eq "\x{e9}", "'U0 a*' writes bytes into the UTF-8 string");
    my $mixed = pack("a (a .)", "\x{263a}", "x", 0);
    check($mixed eq "\x{263a}", "'.' after an upgrade counts from the moved group start");
    check(join('|', unpack('(a @2)2', "\x{263a}\x{263b}\x{263c}\x{263d}")) eq "\x{263a}|\x{263c}",
          '\'@\' counts characters in character mode');
    check(join('|', unpack('a2 .', "\x{263a}\x{263b}")) eq "\x{263a}\x{263b}|2", "'.' counts characters");
    check(join('|', unpack('a2 .!', "\x{263a}\x{263b}")) eq "\x{263a}\x{263b}|6", "'.!' counts bytes");
    check(join('|', unpack('x a', "\x{263a}z")) eq "z", "'x' skips a character");
    check(join('|', unpack('a2 X a', "\x{263a}z")) eq "\x{263a}z|z", "'X' backs up a character");
    my $u = pack("u", "\x{e9}\x{e8}");
    check(join('', unpack("u", $u)) eq "\x{e9}\x{e8}", "'u' of a UTF-8 source round-trips its bytes");
}

# Scalar context takes the first value.
{
    my $s = unpack("a2 a2", "abcd");
    check($s eq 'ab', "scalar unpack gives the first value");
    $s = unpack("N*", pack("N*", 7, 8));
    check($s == 7, "scalar 'N*' gives only the first integer");
    $s = unpack("N", "");
    check(!defined $s, "scalar unpack of nothing is undef");
    $s = unpack("n/a*", "\0\3abcde");
    check($s eq 'abc', "scalar length item gives the string");
    $s = unpack("%32C*", "abc");
    check($s == 294, "scalar checksum");
}

# Pointers: 'p' packs the address of a string, unpack reads it back; a null address is undef.
{
    my $str = "pointed";
    my $packed = pack("p", $str);
    check(length($packed) == 8, "'p' packs 8 bytes");
    check(unpack("p", $packed) eq "pointed", "'p' round-trips");
    my $fixed = pack("P", $str);
    check(unpack("P3", $fixed) eq "poi", "'P3' reads three bytes at the address");
    check(!defined unpack("p", "\0" x 8), "'p' of a null address is undef");
    check(!defined unpack("P4", "\0" x 8), "'P' of a null address is undef");
    check(!defined unpack("p", "\0\0"), "'p' on too short data gives nothing");
    my @none = unpack("P4", "\0\0");
    check(@none == 0, "'P' on data that holds no pointer gives nothing");
    check(hx(pack("p", undef)) eq '00 00 00 00 00 00 00 00', "'p' of undef is a null pointer");
}

# Only an address that pack wrote for a value that still holds it is followed; any other is undef, and
# never is more read than the value's string.
{
    no warnings qw(pack unpack);
    my $kept = "kept";
    my $packed = pack("p", $kept);
    my $short = "pointed";
    my $shortp = pack("P", $short);
    $short = "po";
    my $gone;
    { my $inner = "inner" x 3; $gone = pack("p", $inner); }
    my $moved = "ab";
    my $movedp = pack("p", $moved);
    $moved .= "x" x 100000;
    my $undone = "undone";
    my $undonep = pack("p", $undone);
    undef $undone;
    my @cases = (
        ["'p' of an address from elsewhere", sub { unpack("p", pack("Q", 0x41414141)) }, undef],
        ["'P' of an address from elsewhere", sub { unpack("P4", pack("Q", 0x41414141)) }, undef],
        ["'p' of the interpreter's own text", sub { unpack("p", pack("Q", unpack("Q", $packed) + 1)) }, undef],
        ["'p' of a value gone out of scope", sub { unpack("p", $gone) }, undef],
        ["'p' of a value whose buffer moved", sub { unpack("p", $movedp) }, undef],
        ["'p' of a value made undefined", sub { unpack("p", $undonep) }, undef],
        ["'P' reads no further than the value's string", sub { unpack("P3", $shortp) }, undef],
        ["'P' within a value shortened in place", sub { unpack("P2", $shortp) }, "po"],
        ["'p' of a live value", sub { unpack("p", $packed) }, "kept"],
    );
    for my $c (@cases) {
        my ($what, $code, $want) = @$c;
        my $got = $code->();
        check(defined $want ? defined $got && $got eq $want : !defined $got, $what);
    }
    my @temps = map { pack("p", "t$_" . "") } 1 .. 5000;
    check(unpack("p", $packed) eq "kept", "'p' still follows a live value after many dead ones");
}

# 'W' above 255 upgrades what was packed before it to characters.
for my $c (
    ['a W', ["A", 300], [65, 300]], ['a2 W', ["AB", 300], [65, 66, 300]],
    ['C W', [0xe9, 0x263a], [0xe9, 0x263a]], ['n W', [0x4142, 256], [0x41, 0x42, 256]],
    ['A3 W W', ["x", 1000, 65], [120, 32, 32, 1000, 65]], ['Z* W', ["hi", 300], [104, 105, 0, 300]],
    ['a* W a', ["\xff\xfe", 0x10000, "z"], [255, 254, 0x10000, 122]], ['(a)2 W', ["p", "q", 300], [112, 113, 300]],
    ['W W', [65, 300], [65, 300]],
) {
    my ($t, $args, $want) = @$c;
    my $got = join ',', map { ord } split //, pack($t, @$args);
    check($got eq join(',', @$want), "pack '$t' keeps the bytes before the upgrade");
    $out[-1] .= " (got $got)" if $got ne join(',', @$want);
}

# Errors: each template fault ends with its message.
my @errors = (
    ['pack', 'X', "'X' outside of string in pack"], ['pack', 'a .', "'.' outside of string in pack", ['a', -2]],
    ['pack', '%', "'%' may not be used in pack"], ['pack', 'D', "Invalid type 'D' in pack"],
    ['pack', 'y', "Invalid type 'y' in pack"], ['pack', 'C/', "Code missing after '/' in pack"],
    ['pack', 'w', 'Cannot compress negative numbers in pack', [-1]],
    ['pack', 'w', 'Can only compress unsigned integers in pack', ['1e30']],
    ['pack', 'w', 'Cannot compress integer in pack', [9**9**9]],
    ['pack', 'C[2', "No group ending character ']' found in template"],
    ['pack', '(C', "No group ending character ')' found in template"],
    ['pack', '(2C)', "()-group starts with a count in pack"], ['pack', 'C[2x]', "Malformed integer in [] in pack"],
    ['pack', 'C/3a', "'/' does not take a repeat count in pack"], ['pack', 'a!', "'!' allowed only after types sSiIlLxXnNvV@. in pack"],
    ['pack', 'n<', "'<' allowed only after types sSiIlLqQjJfFdDpP( in pack"],
    ['pack', 's<>', "Can't use both '<' and '>' after type 's' in pack"],
    ['pack', '(s>)<', "Can't use '>' in a group with different byte-order in pack"],
    ['pack', 'C2147483640', 'pack/unpack repeat count overflow'], ['pack', 'x[a*]', "Within []-length '*' not allowed in pack"],
    ['pack', 'x[@]', q{Within []-length '@' not allowed in pack}], ['pack', 'x[X]', "'X' outside of string in pack"],
    ['pack', 'x[y]', "Invalid type 'y' in pack"], ['pack', ('(' x 101) . 'C' . (')' x 101), 'Too deeply nested ()-groups in pack'],
    ['unpack', 'X', "'X' outside of string in unpack"], ['unpack', 'x3', "'x' outside of string in unpack"],
    ['unpack', '@9', q{'@' outside of string in unpack}], ['unpack', 'y', "Invalid type 'y' in unpack"],
    ['unpack', 'D', "Invalid type 'D' in unpack"], ['unpack', '/a', "'/' must follow a numeric type in unpack"],
    ['unpack', 'C/a2', 'Count after length/code in unpack'], ['unpack', 'C/', "Code missing after '/' in unpack"],
    ['unpack', 'a2 C/a*', 'length/code after end of string in unpack'], ['unpack', 'c/a*', "Negative '/' count in unpack", "\xff"],
    ['unpack', 'w', 'Unterminated compressed integer in unpack', "\x81"], ['unpack', 'P*', "'P' must have an explicit size in unpack"],
    ['unpack', 'a0 U[0]', 'U0 mode on a byte string'], ['unpack', 'C2147483647', 'pack/unpack repeat count overflow'],
    ['unpack', 'x[u]', "Within []-length 'u' not allowed in unpack"],
    ['unpack', ('(' x 101) . 'C' . (')' x 101), 'Too deeply nested ()-groups in unpack'],
);
for my $e (@errors) {
    my ($which, $t, $msg, $arg) = @$e;
    my $ok = eval {
        if ($which eq 'pack') { my @a = ref $arg ? @$arg : (1); my $p = pack($t, @a) }
        else { my @r = unpack($t, defined $arg ? $arg : "ab") }
        1;
    };
    my $err = $@;
    check(!$ok && index($err, $msg) == 0, "$which '$t' dies with: $msg");
    $out[-1] .= " (got $err)" if $ok || index($err, $msg) != 0;
}
{
    my $ok = eval { my $p = pack(('(' x 100) . 'C' . (')' x 100), 1); 1 };
    check($ok, "100 nested groups are allowed");
    my @r = eval { unpack('C/a*', '') };
    check(starts($@, "'/' must follow a numeric type in unpack"), "'C/a*' over empty input");
    @r = eval { unpack('a2 X3', 'ab') };
    check(starts($@, "'X' outside of string in unpack"), "'X' before the start");
    @r = eval { unpack('N9999999999', 'ab') };
    check(starts($@, "pack/unpack repeat count overflow"), "a count near 2**63");
    @r = unpack('N2147483639', 'abcdefgh');
    check(@r == 2, "a count near 2**31 reads what is there");
    @r = eval { unpack('(' x 100000, '') };
    check(starts($@, 'Too deeply nested ()-groups in unpack'), "a hundred thousand open groups");
    @r = eval { unpack('C' . ('[' x 100000), '') };
    check(starts($@, 'Too deeply nested ()-groups in unpack'), "a hundred thousand open brackets");
    @r = unpack('(x0)2000000000', '');
    check(@r == 0, "a group that reads nothing ends at once");
    my $p = pack('(x0)2000000000');
    check($p eq '', "a group that packs nothing ends at once");
    @r = unpack('%72d', pack('d', -1e300));
    check($r[0] >= 0 && $r[0] < 2**72, "a checksum of a large negative sum ends");
    @r = unpack("x a#comment\n a", "abc");
    check(join('|', @r) eq 'b|c', "a comment runs to the end of its line");
    @r = unpack(" C # first\n\t/ a*", "\2abc");
    check(join('|', @r) eq 'ab', "white space and a comment before the '/'");
}

# Warnings, each under its category.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my @cases = (
        [sub { pack("c", 200) }, "Character in 'c' format wrapped in pack", 'c8'],
        [sub { pack("C", -1) }, "Character in 'C' format wrapped in pack", 'ff'],
        [sub { pack("U0 W", 300) }, "Character in 'W' format wrapped in pack", '2c'],
        [sub { pack("u70", "x" x 70) }, "Field too wide in 'u' format in pack", undef],
        [sub { pack("C,C", 1, 2) }, "Invalid type ',' in pack", '01 02'],
        [sub { pack("s!!", 1) }, "Duplicate modifier '!' after 's' in pack", '01 00'],
        [sub { unpack("C,C", "ab") }, "Invalid type ',' in unpack", undef],
        [sub { my $x = "a"; pack("p", $x . "b") }, "Attempt to pack pointer to temporary value", undef],
        [sub { unpack("p", pack("Q", 0x41414141)) }, "Address in 'p' format was not packed for a live value in unpack", undef],
        [sub { unpack("P2", pack("Q", 1)) }, "Address in 'P' format was not packed for a live value in unpack", undef],
        [sub { my $x = "ab"; unpack("P3", pack("P", $x)) }, "Length in 'P' format is longer than the packed value in unpack", undef],
        [sub { pack("U0 a*", "\x{263a}") }, "Character(s) in 'a' format wrapped in pack", '3a'],
        [sub { unpack("U0 U0 n", "\x{263a}") }, undef, undef],
    );
    for my $c (@cases) {
        my ($code, $msg, $hex) = @$c;
        @w = ();
        my $r = $code->();
        next unless defined $msg;
        check(@w >= 1 && index($w[0], $msg) == 0, "warns: $msg");
        $out[-1] .= " (got @w)" unless @w >= 1 && index($w[0], $msg) == 0;
        check(hx($r) eq $hex, "and packs $hex") if defined $hex;
    }
    @w = ();
    my $r = pack("C,C,C", 1, 2, 3);
    check(@w == 1, "the ',' warning comes once per call at one level");
    @w = ();
    { no warnings; $l = pack("c", 200) . pack("C,C", 1, 2); }
    check(@w == 0, "no warning with the categories off");
    @w = ();
    { no warnings 'pack'; $l = pack("c", 200); }
    check(@w == 0, "the wrap warning is under 'pack'");
    @w = ();
    { no warnings 'unpack'; $l = unpack("p", pack("Q", 0x41414141)); }
    check(@w == 0, "the foreign address warning is under 'unpack'");
    @w = ();
    my $l = pack("u70", "x" x 70);
    check(index($l, "\n") == 1 + 84, "'u70' makes lines of 63 bytes");
    @w = ();
    $l = pack("u65", "x");
    check(@w == 0, "'u65' gives 63 without a warning");
}

# 'w' carries integers beyond 2**64 as decimal strings.
{
    for my $big ('18446744073709551616', '340282366920938463463374607431768211455', '100000000000000000000000') {
        my @r = unpack("w", pack("w", $big));
        check($r[0] eq $big, "'w' round-trips $big");
    }
    my @r = unpack("w*", pack("w*", 0, 1, 2**56, 72057594037927935));
    check(join('|', @r) eq join('|', 0, 1, '72057594037927936', 72057594037927935), "'w' near 2**56");
}

# 'u' of odd lengths round-trips.
for my $len (0, 1, 2, 3, 44, 45, 46, 89, 90, 91, 200) {
    my $s = join '', map { chr(($_ * 7 + 3) % 256) } 1 .. $len;
    my $u = pack("u", $s);
    my $lines = grep { $_ eq "\n" } unpack("(a1)*", $u);
    my $back = unpack("u", $u);
    $back = '' unless defined $back;
    check($back eq $s && $lines == int(($len + 44) / 45), "'u' of $len bytes");
}

print "1..$n\n";
print "$_\n" for @out;
