# The range operator in list context: numbers, magic string increments, and where each stops.
use Testkit;
plan(17);

my ($one, $three, $aa, $ad) = (1, 3, "aa", "ad");
my @cases = (
    [join(",", 1 .. 3), "1,2,3", "a constant numeric range"],
    [join(",", $one .. $three), "1,2,3", "a numeric range of variables"],
    [scalar(my @x = (3 .. 1)), 0, "a range whose end is below its start is empty"],
    [join(",", -2 .. 1), "-2,-1,0,1", "a range through zero"],
    [join(",", "aa" .. "ad"), "aa,ab,ac,ad", "a string range"],
    [join(",", $aa .. $ad), "aa,ab,ac,ad", "a string range of variables"],
    [join(",", "09" .. "12"), "09,10,11,12", "a leading zero makes it a string range"],
    [join(",", "9" .. "11"), "9,10,11", "numeric strings without a leading zero count"],
    [join(",", "x" .. "ab"), "x,y,z,aa,ab", "a string range across a carry"],
    [scalar(my @y = ("a" .. "-")), 26, "a string range that never meets its end stops at the end's length"],
    [join(",", 2.7 .. 4.2), "2,3,4", "fractional bounds are truncated"],
    [join(",", (1 .. 3, 7)), "1,2,3,7", "a range inside a longer list"],
);
ok($_->[0] eq $_->[1], $_->[2]) for @cases;
my @last = ("a" .. "-");
ok($last[0] eq "a" && $last[-1] eq "z", "the over-long string range runs a to z");

# A constant range is made while compiling only when it is short: a string range between long ends grows
# as 62 ** length, and compiling code that never runs must not make it.
my $compiled = eval q{ if (0) { my @never = ("aa" .. "azzzzzzzzzzzzzzzzzzzzz") } 1 };
ok($compiled, "a huge constant range in code never run compiles at once");
my @big = (1 .. 70000);
ok(@big == 70000 && $big[0] == 1 && $big[-1] == 70000, "a long constant numeric range is made when it runs");
my @strs = ("aa" .. "dzz");
ok(@strs == 676 + 4 * 676 && $strs[-1] eq "dzz", "a long constant string range is made when it runs");
sub three { return \(1 .. 3) }
my @first = three();
${$first[0]} = 10;
my @second = three();
ok(${$second[0]} == 10, "a short constant range is one list shared by every run");
done();
