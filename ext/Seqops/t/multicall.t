# Seqops: reduce and first: aliasing of $_, $a and $b, their values afterwards, blocks that die (caught by an
# eval) or return, recursion through the same block, nested calls, lexicals in the block, closures, a
# block that is a named sub, and the refusals.
use Seqops qw(first reduce sum);
use Testkit;

our ($a, $b) = ("outer a", "outer b");
is((reduce { $a + $b } 1, 2, 3, 4), 10, "reduce { \$a + \$b } 1 .. 4");
is((reduce { $a + $b } 5), 5, "one element: returned without calling the block");
my $calls = 0;
reduce { $calls++ } 5;
is($calls, 0, "the block was not called");
ok(!defined(reduce { $a + $b }), "no elements: undef");
is("$a|$b", "outer a|outer b", "\$a and \$b hold their earlier values afterwards");
is((reduce { $a . $b } qw(x y z)), "xyz", "reduce concatenating");
is((reduce { $a > $b ? $a : $b } 3, 9, 2, 7), 9, "reduce as max");
my @l = (1, 2, 3);
reduce { $b *= 10; $a } 0, @l;
is("@l", "10 20 30", "changing \$b changes the caller's elements");
my $one = 5;
my $r = reduce { $a } $one, 6;
$r = 99;
is($one, 5, "the result is a copy, not the first element");

is((first { $_ > 1 } 0, 1, 2, 3), 2, "first { \$_ > 1 } 0 .. 3");
my @seen;
first { push @seen, $_; $_ > 1 } 0, 1, 2, 3;
is("@seen", "0 1 2", "first stops calling the block after the match");
ok(!defined(first { $_ } 0), "first over (0): undef");
ok(!defined(first { 1 }), "first over nothing: undef");
my @m = (4, 5, 6);
my $ref = \(first { $_ == 5 } @m);
is($ref, \$m[1], "first returns the element itself");
first { $_ = "changed" if $_ == 6 } @m;
is($m[2], "changed", "changing \$_ changes the caller's element");

# dying blocks
$_ = "old topic";
my $ok = eval { first { die "boom\n" if $_ == 2; 0 } 1, 2, 3; 1 };
is($@, "boom\n", "a block that dies inside first: the error reaches the eval");
is($_, "old topic", "and \$_ has its old value");
($a, $b) = ("a0", "b0");
eval { reduce { die "bang\n" if $b == 3; $a + $b } 1, 2, 3, 4 };
is($@, "bang\n", "a block that dies inside reduce");
is("$a|$b", "a0|b0", "and \$a, \$b have their old values");
is((first { $_ > 2 } 1 .. 5), 3, "first works again after a die");
is((reduce { $a * $b } 1 .. 5), 120, "reduce works again after a die");
my $after = eval { (first { die { code => 7 } } 1) };
is(ref $@ && $@->{code}, 7, "an error object passes through");

# return inside the block
is((first { return 1 if $_ eq "b"; 0 } qw(a b c)), "b", "return from the block gives its value");

# recursion: the same block code run inside itself
sub fact { my $n = shift; return $n <= 1 ? 1 : reduce { $a * $b } 1 .. $n }
is(fact(6), 720, "reduce in a sub");
sub depth_sum {
    my ($x) = @_;
    return ref $x ? (reduce { $a + $b } 0, map { depth_sum($_) } @$x) : $x;
}
is(depth_sum([1, [2, 3], [[4], 5]]), 15, "recursive reduce");
sub find_deep {
    my ($list, $want) = @_;
    return first { ref $_ ? defined(find_deep($_, $want)) : $_ == $want } @$list;
}
ok(defined find_deep([1, [2, [3, 4]], 5], 4), "recursive first through the same block");
ok(!defined find_deep([1, [2, [3]]], 9), "recursive first, nothing found");
my $nested = first { my $x = $_; first { $_ == $x } 5, 6 } 1, 6, 7;
is($nested, 6, "first nested in first's block");
is((reduce { $a + (reduce { $a * $b } 1 .. $b) } 0, 1 .. 4), 33, "reduce nested in reduce (sum of factorials)");

# lexicals and closures
my $limit = 3;
is((first { my $double = $_ * 2; $double > $limit } 1, 2, 3), 2, "a lexical in the block, a closure over another");
my @subs = map { my $k = $_; sub { first { $_ > $k } @_ } } 1, 4;
is($subs[0]->(0, 2, 5), 2, "closures made in a loop (1)");
is($subs[1]->(0, 2, 5), 5, "closures made in a loop (4)");
my $big = reduce { $a + $b } 1 .. 10000;
is($big, 50005000, "reduce over 10,000 elements");

# a named sub as the block, and the refusals
sub gt2 { $_ > 2 }
is((first \&gt2, 1, 2, 3, 4), 3, "a reference to a named sub");
dies_like(sub { &Seqops::first(\&no_such_sub, 1) }, qr/^Undefined subroutine &main::no_such_sub called/,
    "a block that is a sub without a body croaks");
dies_like(sub { &Seqops::reduce(\&no_such_sub, 1, 2) }, qr/^Undefined subroutine &main::no_such_sub called/,
    "also in reduce");
ok(!defined(first \&Seqops::sum, 1, 2), "a native sub as the block is called for each element");
is((reduce \&Seqops::sum, 4, 5, 6), undef, "reduce with a native sub as the block");
dies_like(sub { &Seqops::first("not code", 1) }, qr/^Not a subroutine reference/, "a block that is not code");
dies_like(sub { &Seqops::reduce() }, qr/^Usage: Seqops::reduce\(block, \.\.\.\)/, "usage text of reduce");
dies_like(sub { &Seqops::first() }, qr/^Usage: Seqops::first\(block, \.\.\.\)/, "usage text of first");
ok($Seqops::REAL_MULTICALL, "\$Seqops::REAL_MULTICALL is true");
done();
