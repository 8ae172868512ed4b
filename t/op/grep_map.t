# grep and map: $_ aliased to the items, several or no values per item, counts, nesting.
use Testkit;
plan(14);

my @a = (1, 2, 3, 4);
my @cases = (
    [join(",", grep { $_ % 2 } @a), "1,3", "grep keeps the items whose block is true"],
    [scalar(grep { $_ > 1 } @a), 3, "grep in scalar context counts"],
    [join(",", map { ($_, $_ * 10) } @a), "1,10,2,20,3,30,4,40", "map returning two values per item"],
    [join(",", map { $_ > 2 ? ($_) x 3 : () } @a), "3,3,3,4,4,4", "map returning more values than items"],
    [scalar(my @none = map { () } @a), 0, "map returning nothing"],
    [scalar(map { ($_, $_) } @a), 8, "map in scalar context counts every value returned"],
    [scalar(grep { 1 } ()), 0, "grep on an empty list counts 0"],
    [join(",", map { my $x = $_; map { $x * $_ } grep { $_ < 3 } 1, 2, 3 } 1, 2), "1,2,2,4", "nested map and grep"],
    [join(",", map { $_ + 1 } grep { $_ != 2 } @a), "2,4,5", "map over grep"],
);
ok($_->[0] eq $_->[1], $_->[2]) for @cases;

$_ = "outer";
my @b = (1, 2, 3);
map { $_ *= 2 } @b;
ok("@b" eq "2 4 6" && $_ eq "outer", "changing \$_ in map changes the item; \$_ comes back afterwards");
grep { $_ .= "x" } @b;
ok("@b" eq "2x 4x 6x", "changing \$_ in grep changes the item");
my $ran = 0;
my @e = map { $ran++; $_ } ();
ok(@e == 0 && $ran == 0, "map on an empty list never runs the block");
my @big = map { ($_) x 3 } 1 .. 100;
ok(@big == 300 && $big[0] == 1 && $big[299] == 100, "a map that grows the list a lot keeps every value in order");
my @pairs = map { [$_, $_ * $_] } 1 .. 3;
ok(join(",", map { "$_->[0]:$_->[1]" } @pairs) eq "1:1,2:4,3:9", "map making references");
done();
