# foreach over an array: the variable aliases each element, holes become elements when assigned, and the
# loop sees the array grow and shrink under it.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

my @a = (1 .. 5);
my $s = 0;
for my $x (@a) { $s += $x; $x *= 2 }
case("the variable aliases each element", "$s @a", "15 2 4 6 8 10");
my @h;
$h[0] = 1;
$h[3] = 4;
my @seen;
for my $e (@h) { push @seen, defined $e ? $e : "u" }
case("holes read as undefined", "@seen", "1 u u 4");
for my $e (@h) { $e = "x" unless defined $e }
case("holes become elements when assigned", "@h", "1 x x 4");
my @u = (undef, 2);
for my $e (@u) { $e = "set" unless defined $e }
case("an undefined element is assigned in place", "@u", "set 2");
my @grow = (1, 2);
my $n = 0;
for my $g (@grow) { push @grow, $g + 10 if $g < 3; last if ++$n > 10 }
case("the loop sees elements pushed under it", "@grow", "1 2 11 12");
my @shrink = (1 .. 6);
my @walked;
for my $k (@shrink) { push @walked, $k; pop @shrink }
case("the loop stops where the array ends now", "@walked", "1 2 3");
my @refs;
for my $r (@a) { push @refs, \$r }
${$refs[0]} = 99;
case("a reference to the variable is one to the element", $a[0], 99);
my @tmp = map { $_ * 3 } 1 .. 3;
my @kept;
for my $t (@tmp) { push @kept, \$t }
case("elements outlive the loop through references", join(",", map { $$_ } @kept), "3,6,9");
my @rev;
for my $v (reverse @a) { push @rev, $v }
case("a reversed array", "@rev", "10 8 6 4 99");
tie my @tied, 'Ticker';
my @got;
for my $t (@tied) { push @got, $t }
case("a tied array", "@got", "a b");
{ package Ticker; sub TIEARRAY { bless [qw(a b)] } sub FETCH { $_[0][$_[1]] } sub FETCHSIZE { scalar @{$_[0]} } }
run_cases();
