# sprintf through the op: each directive of the formatter, explicit indexes, vectors and the * forms
my @cases = (
    ["%s", ["abc"], "abc"],
    ["%5s|%-5s|", ["ab", "cd"], "   ab|cd   |"],
    ["%.2s", ["abcdef"], "ab"],
    ["%d", [42], "42"],
    ["%d", [-42.9], "-42"],
    ["%+d % d", [5, 5], "+5  5"],
    ["%05d", [42], "00042"],
    ["%-5d|", [42], "42   |"],
    ["%u", [42], "42"],
    ["%x %X %#x", [255, 255, 255], "ff FF 0xff"],
    ["%o %#o", [8, 8], "10 010"],
    ["%b %#b %08b", [5, 5, 5], "101 0b101 00000101"],
    ["%e", [1234.5], "1.234500e+03"],
    ["%.3f", [3.14159], "3.142"],
    ["%g %g", [0.0001, 1e20], "0.0001 1e+20"],
    ["%c%c", [72, 105], "Hi"],
    ["%%", [], "%"],
    ["%s-%s", ["a"], "a-"],
    ['%2$s %1$s', ["a", "b"], "b a"],
    ['%1$s%1$s', ["x"], "xx"],
    ["%*d|", [4, 7], "   7|"],
    ["%-*d|", [4, 7], "7   |"],
    ["%.*f", [2, 2.71828], "2.72"],
    ["%vd", ["1.22.333"], "49.46.50.50.46.51.51.51"],
    ["%vd", [sprintf("%c%c%c", 1, 22, 333)], "1.22.333"],
    ["%*vX", [":", "abc"], "61:62:63"],
    ["%v02x", ["ab"], "61.62"],
    ["%d", ["12abc"], "12"],
    ["%s", [undef_value()], ""],
    ["%s\x{263A}", ["a"], "a\x{263A}"],
    ["%s", ["\x{263A}"], "\x{263A}"],
    ["[%6.2f]", [-1.5], "[ -1.50]"],
    ["%#.3g", [1], "1.00"],
    ["%3\$s", ["a", "b", "c"], "c"],
);
sub undef_value { return undef }

print "1..", scalar(@cases) + 2, "\n";
my $i = 0;
for my $c (@cases) {
    $i++;
    my ($fmt, $args, $want) = @$c;
    my $got = sprintf($fmt, @$args);
    print $got eq $want ? "" : "not ", "ok $i - sprintf format $i\n";
}
# a character format makes a character result, and a byte format a byte one
sub bytes_length { BEGIN { $^H |= 0x8 } return length($_[0]) }
$i++;
print bytes_length(sprintf("%s\x{263A}", "ab")) == 5 ? "" : "not ", "ok $i - a character format gives a character result\n";
$i++;
print bytes_length(sprintf("%s", "\xe9")) == 1 ? "" : "not ", "ok $i - a byte format with byte values gives bytes\n";
