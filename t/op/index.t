# index and rindex: positions inside and outside the string, empty needles, character strings
# (needles are variables: each search is made at run time)
my ($o, $l, $z, $e, $hw, $n34) = ("o", "l", "z", "", "hello world", 34);
my ($smile, $eacute, $bc) = ("\x{263A}", "\x{e9}", "bc");
my $ustr = "a\x{263A}bc\x{263A}d";
my $bytes = "xy\xe9z";
my @cases = (
    [index($hw, $o), 4, "index finds the first"],
    [rindex($hw, $o), 7, "rindex finds the last"],
    [index($hw, $z), -1, "index of a missing needle"],
    [rindex($hw, $z), -1, "rindex of a missing needle"],
    [index($hw, $o, 5), 7, "index from a position"],
    [rindex($hw, $o, 6), 4, "rindex up to a position"],
    [rindex($hw, $o, 7), 7, "rindex at the position itself"],
    [index($hw, $l, -5), 2, "index from a negative position starts at 0"],
    [index($hw, $l, 100), -1, "index from past the end"],
    [rindex($hw, $l, 100), 9, "rindex from past the end"],
    [rindex($hw, $l, -5), -1, "rindex before the start"],
    [index($hw, $e), 0, "index of the empty needle"],
    [index($hw, $e, 100), 11, "index of the empty needle past the end is the length"],
    [rindex($hw, $e), 11, "rindex of the empty needle is the length"],
    [rindex($hw, $e, 3), 3, "rindex of the empty needle at a position"],
    [index($e, $e), 0, "index of the empty needle in the empty string"],
    [index($ustr, $smile), 1, "index counts characters in a character string"],
    [rindex($ustr, $smile), 4, "rindex counts characters in a character string"],
    [index($ustr, $smile, 2), 4, "index from a character position"],
    [rindex($ustr, $smile, 3), 1, "rindex up to a character position"],
    [index($ustr, $bc), 2, "a byte needle in a character string"],
    [index($bytes, $smile), -1, "a wide character cannot be in a byte string"],
    [rindex($bytes, $smile), -1, "nor found from the end"],
    [index($bytes, chars_of("\x{e9}")), 2, "a character needle below 0x100 in a byte string"],
    [index("a\x{e9}b\x{263A}", $eacute), 1, "a byte needle above 0x7f in a character string"],
    [index(12345, $n34), 2, "index in a number"],
);

# a character string of the given characters, all below 0x100
sub chars_of { my $s = $_[0] . "\x{100}"; chop $s; return $s }
sub push_case { $cases[@cases] = [@_] }
{
    BEGIN { $^H |= 0x8 }
    push_case(index($ustr, $bc), 4, "under the bytes hint positions count bytes");
}

print "1..", scalar(@cases), "\n";
my $i = 0;
for my $t (@cases) {
    $i++;
    my ($got, $want, $what) = @$t;
    print $got eq $want ? "" : "not ", "ok $i - $what\n";
}
