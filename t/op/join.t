# join and reverse: separators, empty lists, separators taken from the list, arrays in strings, UTF-8.
use Testkit;
plan(22);

my $sep = "-";
my @joins = (
    [join(",", 1, 2, 3), "1,2,3", "a comma between items"],
    [join("", "a", "b", "c"), "abc", "the empty separator concatenates"],
    [join("", ()), "", "the empty separator of nothing is empty"],
    [join(",", ()), "", "join of nothing is empty"],
    [join(",", "only"), "only", "one item has no separator"],
    [join("::", "a", undef, "b"), "a::::b", "an undefined item is empty"],
    [join($sep, $sep, "x", $sep), "--x--", "the separator is also an item"],
    [join(1, 2, 3), "213", "a number as separator"],
    [join("ab", "", ""), "ab", "empty items around a separator"],
);
ok($_->[0] eq $_->[1], $_->[2]) for @joins;

my @arr = (1, 2, 3);
ok("<@arr>" eq "<1 2 3>", "an array interpolated into a string");
{
    local $" = ":";
    ok("@arr[0, 1]|@arr" eq "1:2|1:2:3", "interpolation joins with \$\"");
}
my @empty;
ok("[@empty]" eq "[]", "an empty array interpolates as nothing");
my $uni = join("\x{263A}", "a", "b");
ok($uni eq "a\x{263A}b", "a wide-character separator makes the result wide");
ok(join(",", "\x{100}", "\xE9") eq "\x{100},\xE9", "wide and byte items join into one string");

ok(scalar(reverse("abc")) eq "cba", "reverse of a string");
ok(scalar(reverse("ab", "cd")) eq "dcba", "scalar reverse of several values joins and reverses");
ok(scalar(reverse("\x{263A}")) eq "\x{263A}", "reverse of one wide character keeps it whole");
ok(scalar(reverse("ab\x{e9}\x{100}")) eq "\x{100}\x{e9}ba", "reverse of a wide string reverses characters");
my @list = reverse(1, 2, 3);
my @arr2 = (1, 2, 3, 4);
@arr2 = reverse @arr2;
ok("@list|@arr2" eq "3 2 1|4 3 2 1", "reverse of a list and of an array in place");
$_ = "topic";
ok(scalar(reverse()) eq "cipot", "reverse of nothing reverses \$_");
# Lengths around the eight bytes taken from each end at a time, against one character after another.
sub by_chars { my $r = ""; $r = substr($_[0], $_, 1) . $r for 0 .. length($_[0]) - 1; return $r }
my ($bytes_wrong, $wide_wrong) = (0, 0);
for my $len (0 .. 40) {
    my $s = join("", map { chr(33 + ($_ * 7) % 90) } 1 .. $len);
    $bytes_wrong++ unless scalar(reverse($s)) eq by_chars($s);
    my $w = join("", map { chr($_ % 3 ? 97 + $_ % 26 : 0x100 + $_) } 1 .. $len);
    $wide_wrong++ unless scalar(reverse($w)) eq by_chars($w);
}
ok(!$bytes_wrong, "reverse of byte strings of 0 to 40 bytes");
ok(!$wide_wrong, "reverse of wide strings of 0 to 40 characters");
done();
