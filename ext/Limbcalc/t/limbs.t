# Limbcalc: making limb arrays from digit strings and integers, incrementing and decrementing across limbs,
# trimming, conversion, length and comparison of random numbers against python3's integers, the published
# edge cases, and the refusals: values that are not array references, zero decremented, no base set.
use Limbcalc;
use Testkit;

my $L = "Limbcalc";
dies_like(sub { $L->_new("123") }, qr/^Limbcalc::_new: the limb base is not set/, "_new before the base is set");
Limbcalc::_set_XS_BASE(100000, 5);

sub limbs { join(",", map { $_ + 0 } @{$_[0]}) }
is(limbs($L->_new("1234567")), "34567,12", "_new of 1234567");
is(limbs($L->_new("5")), "5", "_new of 5");
is(limbs($L->_new(7)), "7", "_new of an integer");
is(limbs($L->_new("100000")), "0,1", "_new of the base");
is(limbs($L->_inc([99999, 99999])), "0,0,1", "_inc of (99999, 99999)");
is(limbs($L->_inc([5, 3])), "6,3", "_inc of (5, 3)");
is(limbs($L->_dec([0, 1])), "99999", "_dec of (0, 1) pops the top zero limb");
is(limbs($L->_dec([5, 3])), "4,3", "_dec of (5, 3)");
is(limbs($L->_dec([0, 0, 1])), "99999,99999", "_dec borrowing across two limbs");
is(limbs(Limbcalc::__strip_zeros([5, 0, 0])), "5", "__strip_zeros of (5, 0, 0)");
is(limbs(Limbcalc::__strip_zeros([])), "0", "__strip_zeros of ()");
is(limbs(Limbcalc::__strip_zeros([0, 0])), "0", "__strip_zeros of (0, 0)");
is(limbs(Limbcalc::__strip_zeros([0, 7, 0])), "0,7", "__strip_zeros keeps inner zeros");
is($L->_len([34567, 12]), 7, "_len of (34567, 12)");
is($L->_len([0]), 1, "_len of zero");
is($L->_acmp([1, 2], [9, 1]), 1, "_acmp (1, 2) against (9, 1)");
is($L->_acmp([5], [5]), 0, "_acmp equal");
is($L->_acmp([1], [1, 1]), -1, "_acmp fewer limbs");
is($L->_acmp([5, 12], [5, 3]), 1, "_acmp longer top limb");
is($L->_num([34567, 12]), 1234567, "_num of (34567, 12)");
my $single = [42];
is(\($L->_num($single)), \$single->[0], "_num of one limb returns that limb itself");
is(limbs($L->_zero), "0", "_zero");
is(limbs($L->_one), "1", "_one");
is(limbs($L->_two), "2", "_two");
is(limbs($L->_ten), "10", "_ten");
ok($L->_is_zero([0]), "_is_zero of (0)");
ok(!$L->_is_zero([0, 1]), "_is_zero of (0, 1) is false");
ok($L->_is_one([1]) && $L->_is_two([2]) && $L->_is_ten([10]), "_is_one, _is_two, _is_ten");
ok(!$L->_is_one([1, 1]), "_is_one of two limbs is false");
ok($L->_is_even([4, 1]) && !$L->_is_odd([4, 1]), "_is_even looks at limb 0 only");
ok($L->_is_odd([3, 2]), "_is_odd");
my $x = [8];
is($L->_inc($x), $x, "_inc returns x itself");
is(limbs($x), "9", "changed in place");
my $orig = [1, 2];
my $c = $L->_copy($orig);
$c->[0] = 77;
is(limbs($orig), "1,2", "_copy is a copy");

# random numbers against python3
srand(114);
my @nums = map { join("", 1 + int(rand(9)), map { int(rand(10)) } 1 .. int(rand(40))) } 1 .. 40;
push @nums, "99999", "100000", "9999999999", "10000000000", "1", "100001";
my $in = "/tmp/limbcalc_$$";
open(my $fh, '>', $in) or die;
print $fh map { "$nums[$_] $nums[($_ + 1) % @nums]\n" } 0 .. $#nums;
close $fh;
my $py = 'import sys
for line in open(sys.argv[1]):
    a, b = (int(x) for x in line.split())
    print(a + 1, a - 1, len(str(a)), (a > b) - (a < b))';
my @answers = `python3 -c '$py' $in`;
unlink $in;
is(scalar(@answers), scalar(@nums), "python3 answered");
sub digits {
    my @l = reverse @{$_[0]};
    my $s = shift(@l) + 0;
    $s .= sprintf("%05d", $_) foreach @l;
    return $s;
}
foreach my $i (0 .. $#nums) {
    my ($inc, $dec, $len, $cmp) = split ' ', $answers[$i];
    my $n = $nums[$i];
    is(digits($L->_inc($L->_new($n))), $inc, "$n + 1");
    is(digits($L->_dec($L->_new($n))), $dec, "$n - 1");
    is($L->_len($L->_new($n)), $len, "length of $n");
    is($L->_acmp($L->_new($n), $L->_new($nums[($i + 1) % @nums])), $cmp, "$n against $nums[($i + 1) % @nums]");
    is(digits($L->_copy($L->_new($n))), $n, "copy of $n") if length($n) < 16;
}

# refusals
dies_like(sub { $L->_len({}) }, qr/^Limbcalc::_len: x is not an array reference/, "a hash reference croaks");
dies_like(sub { $L->_inc("12") }, qr/^Limbcalc::_inc: x is not/, "a string croaks");
dies_like(sub { $L->_acmp([1], \"x") }, qr/^Limbcalc::_acmp: cy is not/, "a scalar reference croaks");
dies_like(sub { $L->_dec([0]) }, qr/^Limbcalc::_dec: cannot decrement zero/, "decrementing zero croaks");
dies_like(sub { $L->_dec([0, 0]) }, qr/cannot decrement zero/, "also with a zero limb on top");
dies_like(sub { Limbcalc::_len($L) }, qr/^Usage: Limbcalc::_len\(class, x\)/, "usage text");
done();
