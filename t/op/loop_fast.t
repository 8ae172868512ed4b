# Numeric operators on two plain lexicals (or a lexical and a constant), and counting loops: the integer
# results made at once, and every case the general code must take over.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";
use warnings;

my ($max, $min, $one, $two, $seven, $minus) = (9223372036854775807, -9223372036854775808, 1, 2, 7, -3);
my ($big, $f, $num, $text) = (3037000500, 2.5, "10", "3abc");

# each operator on lexicals and on a lexical and a constant, in every form: plain, assigning, into a lexical;
# each case runs three times, since an op's own result holder takes the integer at once only once it has been
# made an integer holder
my @arith = (
    ["sum", sub { $seven + $two }, 9],
    ["difference", sub { $seven - $two }, 5],
    ["product", sub { $seven * $minus }, -21],
    ["sum with a constant", sub { $seven + 3 }, 10],
    ["difference with a constant", sub { $minus - 4 }, -7],
    ["product with a constant", sub { $seven * 6 }, 42],
    ["into a lexical", sub { my $z; $z = $seven - $minus; $z }, 10],
    ["into a lexical holding a string", sub { my $z = "text"; $z = $seven * $two; "$z" . length($z) }, "142"],
    ["into a lexical holding a float", sub { my $z = 0.5; $z = $seven + $two; $z }, 9],
    ["assigning sum", sub { my $x = $seven; $x += $two; $x }, 9],
    ["assigning difference", sub { my $x = $seven; $x -= $two; $x }, 5],
    ["assigning product", sub { my $x = $seven; $x *= $minus; $x }, -21],
    ["target is the left operand", sub { my $x = 4; $x = $x - $one; $x }, 3],
    ["target is the right operand", sub { my $x = 4; $x = $seven - $x; $x }, 3],
    ["an operand with itself", sub { my $x = 6; $x += $x; $x = $x * $x; $x }, 144],
    ["result used in a list", sub { join ",", $seven + $two, $seven - $two, $seven * $two }, "9,5,14"],
    ["result kept apart from the next", sub { my @r = map { $_ + $one } 1, 2; my $a = $seven + $one; my $b = $one + $one; "$a $b @r" }, "8 2 2 3"],
    ["max plus one is unsigned", sub { "" . ($max + $one) }, "9223372036854775808"],
    ["min minus one is a float", sub { $min - $one }, -9.22337203685478e+18],
    ["product past the signed range", sub { "" . ($big * $big) }, "9223372037000250000"],
    ["product past 64 bits", sub { my $p = $big * $big; $p * $big }, 2.80113854880558e+28],
    ["assigning sum past the range", sub { my $x = $max; $x += $one; "$x" }, "9223372036854775808"],
    ["float operand", sub { $f + $one }, 3.5],
    ["float product", sub { $f * $f }, 6.25],
    ["numeric string", sub { $num + $one }, 11],
    ["numeric string keeps its text", sub { my $r = $num - $one; "$r $num" }, "9 10"],
);
for my $c (@arith) {
    my ($what, $code, $want) = @$c;
    case($what, join(",", map { $code->() } 1 .. 3), join(",", ($want) x 3));
}

my @cmp = (
    ["<", sub { join "", map { $_->[0] < $_->[1] ? 1 : 0 } [$one, $two], [$two, $one], [$two, $two] }, "100"],
    [">", sub { join "", map { $_->[0] > $_->[1] ? 1 : 0 } [$one, $two], [$two, $one], [$two, $two] }, "010"],
    ["<= and >=", sub { my ($a, $b) = (3, 3); ($a <= $b ? 1 : 0) . ($a >= $b ? 1 : 0) . ($one >= $two ? 1 : 0) }, "110"],
    ["== and !=", sub { my ($a, $b) = (3, 3); ($a == $b ? 1 : 0) . ($a != $b ? 1 : 0) . ($one != $two ? 1 : 0) }, "101"],
    ["with a constant", sub { ($seven < 8 ? 1 : 0) . ($seven > 8 ? 1 : 0) . ($seven == 7 ? 1 : 0) }, "101"],
    ["the extremes", sub { ($min < $max ? 1 : 0) . ($max > $min ? 1 : 0) . ($min == $max ? 1 : 0) }, "110"],
    ["results are the booleans", sub { my $t = $one < $two; my $n = $one > $two; "[$t][$n]" }, "[1][]"],
    ["floats", sub { my $g = 2.25; ($f > $g ? 1 : 0) . ($f == $f ? 1 : 0) }, "11"],
    ["numeric strings", sub { my $s = "10.0"; ($s == $num ? 1 : 0) . ($num > $seven ? 1 : 0) }, "11"],
    ["unsigned above every signed", sub { my $u = 18446744073709551615; ($u > $one ? 1 : 0) . ($u == $minus ? 1 : 0) }, "10"],
);
for my $c (@cmp) {
    my ($what, $code, $want) = @$c;
    case("comparison $what", join(",", map { $code->() } 1 .. 3), join(",", ($want) x 3));
}

# undefined operands and non-numeric strings warn naming the variable, as the general code does
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] =~ /^(.*) at / ? $1 : $_[0] };
    my $undef;
    my $r;
    $r = $undef + $one;
    $r = $one - $undef;
    $r = $undef * $two;
    $r = $undef < $one;
    $r = $one >= $undef;
    $r = $undef == 0;
    my $acc;
    $acc += $one;
    $r = $text + $one;
}
case("warnings of undefined and non-numeric operands", join("|", @warned), join("|",
    'Use of uninitialized value $undef in addition (+)',
    'Use of uninitialized value $undef in subtraction (-)',
    'Use of uninitialized value $undef in multiplication (*)',
    'Use of uninitialized value $undef in numeric lt (<)',
    'Use of uninitialized value $undef in numeric ge (>=)',
    'Use of uninitialized value $undef in numeric eq (==)',
    'Argument "3abc" isn\'t numeric in addition (+)'));

# a tied operand is fetched once for each use; a tied holder stores through STORE
{ package Counter; sub TIESCALAR { my ($c, $v) = @_; bless { v => $v, n => 0 }, $c }
  sub FETCH { $_[0]{n}++; $_[0]{v} } sub STORE { $_[0]{v} = $_[1] * 2 } }
my $tobj = tie my $tied, 'Counter', 5;
my $sum = $tied + $one;
my $less = $tied < $seven;
case("tied operand", "$sum $less $tobj->{n}", "6 1 2");
$tied += $one;
case("tied holder", "$tobj->{v}", "12");
my $held = 4;
{ package Doubler; sub TIESCALAR { bless [0] } sub FETCH { $_[0][0] } sub STORE { $_[0][0] = $_[1] * 2 } }
tie my $target, 'Doubler';
$target = $held + $one;
case("tied target", $target, 10);

# overloaded operands take their methods
{ package Num; use overload '+' => sub { "plus(${$_[0]},$_[1])" }, '-' => sub { $_[2] ? "rminus" : "minus" },
  '*' => sub { "times" }, '<' => sub { "less" }, '==' => sub { "same" }, '""' => sub { "num" };
  sub new { my $v = $_[1]; bless \$v } }
my $obj = Num->new(3);
case("overloaded operands", join(",", $obj + $two, $obj - $two, $two - $obj, $obj * $two, $obj < $two, $obj == $one),
    "plus(3,2),minus,rminus,times,less,same");

# a read-only holder dies as before
my @ro;
for my $c (5) { eval { $c += $one }; push @ro, $@ =~ /^Modification of a read-only value attempted/ ? "ro" : "rw:$@" }
case("read-only holder", "@ro", "ro");

run_cases();
