# Integer arithmetic, comparison and counting loops on plain integers, at the edges where the general
# code must take over: overflow, unsigned values, magic, read-only values, references to the loop variable.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

my ($max, $min, $one) = (9223372036854775807, -9223372036854775808, 1);
my $u = 18446744073709551615;
case("max + 1 is unsigned", "" . ($max + $one), "9223372036854775808");
case("unsigned max + 1 is a float", $u + $one, 1.84467440737096e+19);
case("min - 1 is a float", $min - $one, -9.22337203685478e+18);
case("max - 1 stays exact", "" . ($max - $one), "9223372036854775806");
my ($big, $small) = (3037000500, 3037000499);
case("product past the signed range", "" . ($big * $big), "9223372037000250000");
case("product past 64 bits", $big * $big * $big, 2.80113854880558e+28);
case("product that fits", "" . ($small * $small), "9223372030926249001");
my $neg = -7;
case("negative product", $neg * $neg * $neg, -343);
case("unsigned above every signed", ($u > $one) ? "yes" : "no", "yes");
case("unsigned not equal to -1", ($u == -1) ? "yes" : "no", "no");
case("unsigned minus one", "" . ($u - $one), "18446744073709551614");
my $s = "10";
my $n = $s + 0;
case("numified string adds", $s + $one, 11);
case("numified string keeps its text", $s . "x", "10x");
my $f = 2.5;
case("float operand", $f + $one, 3.5);
my $acc = 40;
$acc += $one;
$acc -= $neg;
case("assigning forms", $acc, 48);
my @cmp = map { ($_ < 3 ? "l" : "") . ($_ == 3 ? "e" : "") . ($_ > 3 ? "g" : "") . ($_ != 3 ? "n" : "") } 2, 3, 4;
case("comparisons", "@cmp", "ln e gn");

my ($twelve, $ten, $minus) = (12, 10, -1);
my @bits = ($twelve & $ten, $twelve | $ten, $twelve ^ $ten, $minus & $ten, $minus | 0, $max & $twelve, $max | $max);
case("bit operators", join(",", @bits), "8,14,6,10,18446744073709551615,12,9223372036854775807");
{
    use integer;
    case("bit operators under use integer", join(",", $minus & $ten, $twelve | $ten, $minus | 0), "10,14,-1");
}
my ($ba, $bo, $bx) = (5, 8, 6);
$ba &= 3;
$bo |= 1;
$bx ^= 3;
case("assigning bit operators", "$ba $bo $bx", "1 9 5");

# a tied or read-only holder goes through the general store
{ package Counted; sub TIESCALAR { my $v = 0; bless \$v } sub FETCH { ${$_[0]} } sub STORE { ${$_[0]} = $_[1] * 2 } }
tie my $t, 'Counted';
$t = 5;
$t += $one;
case("tied holder stores through STORE", $t, 42 - 20);
my @ro;
for my $c (5) { eval { $c += $one }; push @ro, $@ =~ /^Modification of a read-only value attempted/ ? "ro" : "rw:$@" }
case("read-only holder", "@ro", "ro");

# counting loops
my @refs;
for my $i (1 .. 3) { push @refs, \$i }
case("each step's variable is its own", join(",", map { $$_ } @refs), "1,2,3");
my @changed;
for my $i (1 .. 3) { $i *= 10; push @changed, $i }
case("the body may change the variable", "@changed", "10 20 30");
my $steps = 0;
for my $i ($max - 2 .. $max) { $steps++ }
case("a range ending at the largest integer", $steps, 3);
my @tail;
for my $i (-2 .. 0) { push @tail, $i }
case("a range through zero", "@tail", "-2 -1 0");
my $none = 0;
for my $i (3 .. 2) { $none++ }
case("an empty range", $none, 0);
my $sum = 0;
for my $i (1 .. 1000) { $sum += $i }
case("a sum over a range", $sum, 500500);
my @w;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    use warnings;
    my $undef;
    my $r = $undef + $one;
}
case("an undefined operand still warns", scalar(@w) && $w[0] =~ /^Use of uninitialized value \$undef in addition/ ? 1 : "@w", 1);

run_cases();
