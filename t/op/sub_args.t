# my (...) = @_ at the start of a sub: copies of the arguments, undef for missing ones, extra ones ignored,
# tied and magical arguments read once, the caller's @_ for &name;, and the variables fresh on each call.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

sub two { my ($x, $y) = @_; return join ",", map { defined $_ ? $_ : "u" } $x, $y }
case("exact", two(1, 2), "1,2");
case("missing", two(1), "1,u");
case("none", two(), "u,u");
case("extra", two(1, 2, 3), "1,2");
case("undef argument", two(undef, 5), "u,5");

sub change { my ($x) = @_; $x .= "!"; return $x }
my $orig = "a";
case("a copy, not an alias", change($orig) . $orig, "a!a");

{
    package Count;
    my $fetches = 0;
    sub TIESCALAR { my $v = $_[1]; bless \$v }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { ${$_[0]} = $_[1] }
    sub fetches { $fetches }
}
tie my $t, 'Count', 7;
case("tied argument", two($t, 1), "7,1");
case("tied argument fetched once", Count::fetches(), 1);

"abc" =~ /(b)/;
case("capture variable argument", two($1, $&), "b,b");

sub outer { &inner }
sub inner { my ($p, $q) = @_; return "$p$q" }
case("&name; passes the caller's arguments", outer("x", "y"), "xy");

my @sparse;
$sparse[2] = "z";
case("holes of a flattened array", two(@sparse[1, 2]), "u,z");

sub keeps { my ($x, $y) = @_; return \$x }
my $r1 = keeps(1);
my $r2 = keeps(2);
case("each call's variables are its own", "$$r1$$r2", "12");

sub recurse { my ($n, $acc) = @_; return $n ? recurse($n - 1, $acc . $n) : $acc }
case("recursion", recurse(4, ""), "4321");

sub shifts { shift; my ($a, $b) = @_; return "$a$b" }
case("after a shift", shifts(1, 2, 3), "23");

sub local_args { local @_ = ("l", "m"); my ($a, $b) = @_; return "$a$b" }
case("a localised @_", local_args(1, 2), "lm");

sub scalar_ctx { my $n = (my ($a, $b) = @_); return $n }
case("the count in scalar context", scalar_ctx(5, 6, 7), 3);

sub with_hash { my ($first, %rest) = @_; return "$first:" . join(",", map { "$_=$rest{$_}" } sort keys %rest) }
case("a hash after the scalars", with_hash(0, b => 2, a => 1), "0:a=1,b=2");

run_cases();
