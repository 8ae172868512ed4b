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
# a comparison that is a condition takes the branch itself; its value is the result when it fails
push @cmp, (
    ["as the condition of ?:", sub { join "", map { $_ < $two ? "l" : "n" } $one, $two }, "ln"],
    ["lexicals as the condition of ?:", sub { ($one < $two ? "l" : "n") . ($two <= $one ? "l" : "n") . ($seven == 7 ? "e" : "n") }, "lne"],
    ["as the condition of and", sub { my $r = ($one < $two and "yes"); my $s = ($two < $one and "yes"); "[$r][$s]" }, "[yes][]"],
    ["as the condition of if and unless", sub { my $r = ""; if ($one != $two) { $r .= "i" } unless ($one == $two) { $r .= "u" } if ($one > $two) { $r .= "x" } $r }, "iu"],
    ["as the condition of while", sub { my ($k, $n) = (0, 0); while ($k < $seven) { $k++; $n += $k } "$k $n" }, "7 28"],
    ["as the condition of until", sub { my $k = 0; until ($k >= $seven) { ++$k } $k }, 7],
);
for my $c (@cmp) {
    my ($what, $code, $want) = @$c;
    case("comparison $what", join(",", map { $code->() } 1 .. 3), join(",", ($want) x 3));
}

# ++ and -- on a plain lexical
my @steps = (
    ["++ and --", sub { my $k = 5; ++$k; $k++; --$k; $k-- ; $k }, 5],
    ["++ past the largest integer", sub { my $k = $max; ++$k; "$k" }, "9223372036854775808"],
    ["-- down to the smallest integer", sub { my $k = $min + 1; --$k; "$k" }, "-9223372036854775808"],
    ["++ of a string", sub { my $k = "az"; ++$k; $k }, "ba"],
    ["++ of a float", sub { my $k = 1.5; ++$k; $k }, 2.5],
    ["-- of undef", sub { my $k; --$k; $k }, -1],
    ["the stepped value as a result", sub { my $k = 1; my $r = ++$k; "$r" . --$k }, "21"],
);
for my $c (@steps) {
    my ($what, $code, $want) = @$c;
    case($what, join(",", map { $code->() } 1 .. 3), join(",", ($want) x 3));
}
my @rostep;
for my $c (5) { eval { ++$c }; push @rostep, $@ =~ /^Modification of a read-only value attempted/ ? "ro" : "rw:$@" }
case("++ of a read-only value", "@rostep", "ro");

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
++$tied;
case("tied operand", "$sum $less $tobj->{n} $tobj->{v}", "6 1 3 12");
$tied += $one;
case("tied holder", "$tobj->{v}", "26");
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

# counting loops: the body starts again at once when the iteration left nothing to undo
my $total = 0;
for my $i (1 .. 1000) { $total += $i * $two }
case("a sum over a range", $total, 1001000);
my @seen;
for my $i (1 .. 5) {
    next if $i == 2;
    push @seen, $i;
    last if $i == 4;
}
case("next and last", "@seen", "1 3 4");
my ($redone, @r) = (0);
for my $i (1 .. 3) {
    push @r, $i;
    redo if $i == 2 && !$redone++;
}
case("redo", "@r", "1 2 2 3");
my @pairs;
for my $i (1 .. 3) {
    for my $j ($i .. 3) { push @pairs, "$i$j" }
}
case("nested loops", "@pairs", "11 12 13 22 23 33");
my @outer;
OUTER: for my $i (1 .. 3) {
    for my $j (1 .. 3) { next OUTER if $j == 2; push @outer, "$i$j" }
}
case("next to an outer loop", "@outer", "11 21 31");
my @died;
for my $i (1 .. 4) {
    eval { die "at $i\n" if $i % 2; push @died, "ok$i" };
    push @died, $@ ? "died" : "lived";
}
case("a body that dies inside eval", "@died", "died ok2 lived died ok4 lived");
my @caught;
eval { for my $i (1 .. 3) { push @caught, $i; die "stop\n" if $i == 2 } };
case("a die out of the loop", "@caught $@", "1 2 stop\n");
my @kept;
for my $i (1 .. 3) { push @kept, \$i }
case("a reference to the variable keeps its value", join(",", map { $$_ } @kept), "1,2,3");
my @subs;
for my $i (1 .. 3) { push @subs, sub { $i } }
case("a closure over the variable keeps its value", join(",", map { $_->() } @subs), "1,2,3");
my $last;
for my $i (1 .. 3) { $last = $i }
case("a one-statement body", $last, 3);

# the body's lexicals start each iteration afresh; one that something else holds is a new one each time
my (@fresh, @caps, @lrefs);
for my $i (1 .. 3) {
    my ($x, $t);
    push @fresh, defined $x ? "def" : "undef";
    $x .= "a" x $i;
    $t = "\x{263a}$i";
    push @fresh, $x, length($t);
    my $n = $i * 2.5;
    push @fresh, $n;
}
case("body lexicals start undefined", "@fresh", "undef a 2 2.5 undef aa 2 5 undef aaa 2 7.5");
for my $i (1 .. 3) {
    my $x = $i * 10;
    my $y = "y$i";
    push @caps, sub { "$x$y" };
    push @lrefs, \$y;
}
case("a captured body lexical is its own each iteration", join(",", map { $_->() } @caps), "10y1,20y2,30y3");
case("a referenced body lexical is its own each iteration", join(",", map { $$_ } @lrefs), "y1,y2,y3");
my ($lref, @held);
for my $i (1 .. 3) {
    my $y = "v$i";
    $lref = \$y;
    push @held, $lref if $i < 3;
}
case("a body lexical held through a variable is its own", join(",", map { $$_ } @held, $lref), "v1,v2,v3");
my @plain;
for my $i (1 .. 4) {
    push @plain, $i if $i > 1;
    my $z;
    $z = $i if $i == 1;
    push @plain, defined $z ? "z" : "u" if $i > 1;
}
case("a plain body lexical is cleared for the next iteration", "@plain", "2 u 3 u 4 u");
my @arrs;
for my $i (1 .. 3) { my @a = (1 .. $i); my %h = (k => $i); push @arrs, scalar(@a) . $h{k} }
case("body arrays and hashes start empty", "@arrs", "11 22 33");

# each iteration's first statement is the current one for warnings and caller, also when the iteration
# before it left nothing to undo
sub where { (caller)[2] }
my (@lines, @wl, $acc2);
{
    local $SIG{__WARN__} = sub { push @wl, $_[0] =~ /line (\d+)/ ? $1 : $_[0] };
    my $undef;
    for my $i (1 .. 4) {
        push @lines, where() if $i > 2;
        $acc2 = $undef + $i if $i > 2;
        $acc2 += $i;
    }
}
my $first = $lines[0];
case("caller sees the body's first statement", join(",", @lines), join(",", ($first) x 2));
case("warnings name the body's line", join(",", @wl), join(",", ($first + 1) x 2));

# temporaries and objects of an iteration go at its end, in order
{ package Noted; our @log; sub new { bless { n => $_[1] } } sub DESTROY { push @log, "d$_[0]{n}" } }
for my $i (1 .. 3) {
    my $obj = Noted->new($i);
    push @Noted::log, "b$i";
}
push @Noted::log, "after";
case("a lexical object is destroyed at the end of each iteration", "@Noted::log", "b1 d1 b2 d2 b3 d3 after");
@Noted::log = ();
for my $i (1 .. 3) {
    Noted->new($i);
    push @Noted::log, "b$i";
}
case("a temporary object is destroyed by the next statement", "@Noted::log", "d1 b1 d2 b2 d3 b3");
@Noted::log = ();
for my $i (1 .. 2) { push @Noted::log, "s$i"; my $o = Noted->new($i); last if $i == 2 }
push @Noted::log, "out";
case("an object of the last iteration goes when the loop is left", "@Noted::log", "s1 d1 s2 d2 out");

run_cases();
