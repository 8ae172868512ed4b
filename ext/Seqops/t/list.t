# Seqops: min, max, sum, minstr, maxstr and shuffle over random lists against python3's builtins, the
# published edge cases, which element itself is returned, and overloaded operands.
use Seqops qw(min max minstr maxstr sum shuffle);
use Testkit;

srand(113);
my (@lists, @lines);
foreach my $i (1 .. 40) {
    my @l = map { $i % 2 ? int(rand(2000)) - 1000 : sprintf("%.3f", rand(100) - 50) } 1 .. 1 + int(rand(60));
    push @lists, \@l;
    push @lines, "@l";
}
my $in = "/tmp/seqops_list_$$";
open(my $fh, '>', $in) or die;
print $fh map { "$_\n" } @lines;
close $fh;
my $py = 'import sys
for line in open(sys.argv[1]):
    v = [float(x) for x in line.split()]
    w = line.split()
    print(repr(min(v)), repr(max(v)), repr(round(sum(v), 6)), min(w), max(w))';
my @answers = `python3 -c '$py' $in`;
unlink $in;
is(scalar(@answers), scalar(@lists), "python3 answered");
foreach my $i (0 .. $#lists) {
    my @l = @{$lists[$i]};
    my ($pmin, $pmax, $psum, $smin, $smax) = split ' ', $answers[$i];
    my $what = scalar(@l) . " numbers";
    is(min(@l) + 0, $pmin + 0, "$what: min as python3's");
    is(max(@l) + 0, $pmax + 0, "$what: max as python3's");
    is(sprintf("%.6f", sum(@l)), sprintf("%.6f", $psum), "$what: sum as python3's");
    is(minstr(@l), $smin, "$what: minstr as python3's min of the strings");
    is(maxstr(@l), $smax, "$what: maxstr as python3's max of the strings");
    my @s = shuffle(@l);
    is(join(",", sort @s), join(",", sort @l), "$what: shuffle keeps every element once");
}

is(min(3, 1, 2), 1, "min of 3, 1, 2");
is(max(3, 1, 2), 3, "max of 3, 1, 2");
ok(!defined min(), "min of nothing is undef");
ok(!defined max(), "max of nothing is undef");
is(min("10", 9), 9, "min compares numerically");
is(minstr("x", "w", "y"), "w", "minstr");
is(maxstr("x", "w", "y"), "y", "maxstr");
ok(!defined minstr() && !defined maxstr(), "minstr and maxstr of nothing");
is(sum(1, 2, 3.5), 6.5, "sum of 1, 2, 3.5");
is(sum(7), 7, "sum of one element");
ok(!defined sum(), "sum of nothing is undef");
is(sum("4abc" =~ /(\d)/, 1), 5, "sum of strings");

# the elements themselves are returned: equal ones tell which
my ($e1, $e2) = ("b", "b");
is(\(minstr($e1, $e2)), \$e1, "minstr keeps the earlier of two equal strings");
is(\(maxstr($e1, $e2)), \$e1, "maxstr keeps the earlier of two equal strings");
my ($m1, $m2) = (5, 5);
is(\(min($m1, $m2)), \$m1, "min keeps the first of equal minima");
is(\(max($m1, $m2)), \$m2, "max takes the last of equal maxima");
my @big = (1 .. 5);
is(\(max(@big)), \$big[4], "max returns the element itself");
# integers beyond a double's precision compare exactly, signed and unsigned alike
for my $c ([[18446744073709551615, 18446744073709551614], "18446744073709551614", "18446744073709551615"],
           [[-9223372036854775807, -9223372036854775807 - 1, 3], "-9223372036854775808", "3"],
           [[9007199254740993, 9007199254740992], "9007199254740992", "9007199254740993"],
           [["18446744073709551613", 18446744073709551612, 1.5], "1.5", "18446744073709551613"],
           [[-9223372036854775806, 9223372036854775809, -9223372036854775807], "-9223372036854775807", "9223372036854775809"]) {
    my ($l, $min, $max) = @$c;
    is(min(@$l) . "", $min, "min of @$l");
    is(max(@$l) . "", $max, "max of @$l");
}

# shuffle: the generator seeded by srand
srand(1);
my $first = join(",", shuffle(1 .. 20));
srand(1);
is(join(",", shuffle(1 .. 20)), $first, "after srand(1) two runs give the same order");
isnt_ok($first, join(",", 1 .. 20), "and the order is shuffled");
sub isnt_ok { ok($_[0] ne $_[1], $_[2]) }
is(scalar(() = shuffle()), 0, "shuffle of nothing");

# overloaded operands
package Num;
use overload fallback => 1, '>' => sub { my ($x, $y, $swap) = @_; ($swap ? -1 : 1) * (Num::v($x) <=> Num::v($y)) > 0 },
    '+' => sub { Num->new(Num::v($_[0]) + Num::v($_[1])) }, '0+' => sub { $_[0]{v} }, '""' => sub { "N$_[0]{v}" };
sub new { bless { v => $_[1] }, $_[0] }
sub v { ref $_[0] ? $_[0]{v} : $_[0] }
package main;
my @n = (Num->new(4), Num->new(2), Num->new(9));
is(Seqops::min(@n), "N2", "min with the overloaded >");
is(Seqops::max(@n), "N9", "max with the overloaded >");
is(Seqops::min(3, Num->new(1), 2), "N1", "min with one overloaded element among numbers");
is(Seqops::sum(@n), "N15", "sum with the overloaded +");
is(Seqops::sum(1, Num->new(2), 3), "N6", "sum turns the total into an object at the first overloaded element");
done();
