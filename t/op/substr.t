# substr: offsets and lengths from either end, the four-argument form, and substr as an lvalue
my $abc = "abc";
my $six = "abcdef";
my $uni = "a\x{263A}b\x{e9}c";
my @cases = (
    [substr($abc, 1), "bc", "offset 1"],
    [substr($abc, -1), "c", "offset -1"],
    [substr($abc, 3), "", "offset at the end is empty"],
    [defined(substr($abc, 4)) ? "defined" : "undef", "undef", "offset past the end is undef"],
    [defined(substr($abc, 2**62)) ? "defined" : "undef", "undef", "a huge offset is undef"],
    [defined(substr($abc, -2**62)) ? "defined" : "undef", "defined", "a huge negative offset starts at 0"],
    [substr($abc, -5), "abc", "offset before the start without a length"],
    [defined(substr($abc, -5, 1)) ? "defined" : "undef", "undef", "offset before the start ending before it"],
    [substr($abc, -5, 3), "a", "offset before the start ending inside"],
    [substr($abc, 0, 2**62), "abc", "a huge length reaches the end"],
    [substr($six, 1, -2), "bcd", "negative length"],
    [substr($six, 1, -10), "", "negative length before the offset"],
    [substr($six, -3, 2), "de", "negative offset and length"],
    [substr($six, -3, -1), "de", "negative offset and negative length"],
    [substr($six, 2, 0), "", "zero length"],
    [substr($six, 0), "abcdef", "offset 0"],
    [substr($uni, 1, 1), "\x{263A}", "a character string counts characters"],
    [substr($uni, -2), "\x{e9}c", "negative offset in a character string"],
    [substr($uni, 2, -1), "b\x{e9}", "negative length in a character string"],
    [substr(12345, 1, 3), "234", "substr of a number"],
);

sub push_case { $cases[@cases] = [@_] }

my $s = "abcdef";
push_case(substr($s, 1, 2, "XYZ"), "bc", "four arguments return the old part");
push_case($s, "aXYZdef", "four arguments replace it");
push_case(substr($s, 7, 0, "!"), "", "four arguments at the end");
push_case($s, "aXYZdef!", "four arguments append at the end");
push_case(substr($s, -1, 1, ""), "!", "four arguments with an empty replacement");
push_case($s, "aXYZdef", "four arguments shrink the string");
my $w = "a\x{263A}c";
substr($w, 2, 1, "\x{e9}\x{263A}");
push_case($w, "a\x{263A}\x{e9}\x{263A}", "a character replacement in a character string");
my $b = "abc";
substr($b, 1, 1, "\x{263A}");
push_case($b, "a\x{263A}c", "a character replacement upgrades a byte string");
push_case(length($b), 3, "and positions then count characters");
my $c = "a\x{263A}c";
substr($c, 0, 1, "\xe9");
push_case($c, "\x{e9}\x{263A}c", "a byte replacement in a character string");

my $l = "abcdef";
substr($l, 0, 1) = "12345";
push_case($l, "12345bcdef", "an lvalue grows the string");
substr($l, 1, 4) = "";
push_case($l, "1bcdef", "an lvalue shrinks the string");
substr($l, -1) = "F!";
push_case($l, "1bcdeF!", "an lvalue at a negative offset");
substr($l, 7) = "?";
push_case($l, "1bcdeF!?", "an lvalue at the end appends");
my $lu = "a\x{263A}c";
substr($lu, 1, 1) = "XY";
push_case($lu, "aXYc", "an lvalue in a character string");
my $ref = \substr($l, 1, 2);
$$ref = "==";
push_case($l, "1==deF!?", "a reference to an lvalue writes back");
$$ref = "<<>>";
push_case($l, "1<<>>deF!?", "and grows the string");
my $n = 1234;
substr($n, 0, 1) = "9";
push_case($n, "9234", "an lvalue on a number");
push_case($n + 1, 9235, "which stays usable as a number");
my $undef;
substr($undef, 0, 0) = "new";
push_case($undef, "new", "an lvalue on undef starts from the empty string");
my @parts;
my $src = "xyz";
for my $i (0, 1, 2) { $parts[$i] = \substr($src, $i, 1) }
${$parts[0]} = "X";
${$parts[2]} = "Z";
push_case($src, "XyZ", "references from one op stay separate");

print "1..", scalar(@cases), "\n";
my $i = 0;
for my $t (@cases) {
    $i++;
    my ($got, $want, $what) = @$t;
    print $got eq $want ? "" : "not ", "ok $i - $what\n";
}
