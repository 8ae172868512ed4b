# reset clears the package variables whose names begin with the given letters; logical xor
my @cases;
sub check { push @cases, [@_] }

our ($apple, $bean, $cherry, $zed) = (1, 2, 3, 4);
our @avocado = (1, 2);
our %acorn = (k => 1);
{ package Elsewhere; our $apple = "kept"; }
check(reset("a"), 1, "reset returns true");
check(defined $apple ? "def" : "undef", "undef", "a scalar of the letter is cleared");
check(scalar(@avocado), 0, "an array of the letter is emptied");
check(scalar(keys %acorn), 0, "a hash of the letter is emptied");
check($bean, 2, "other letters stay");
check($Elsewhere::apple, "kept", "other packages stay");
reset "b-c";
check((defined $bean ? 1 : 0) + (defined $cherry ? 1 : 0), 0, "a range of letters");
check($zed, 4, "letters outside the range stay");
check(reset(), 1, "reset without letters");
check($zed, 4, "and clears no variables");

my @xor = ([1, 0, 1], [0, 1, 1], [1, 1, 0], [0, 0, 0], ["0", "a", 1], ["", "0", 0], ["0.0", "x", 0], [undef, 2, 1]);
for my $x (@xor) {
    my ($l, $r, $want) = @$x;
    my $got = ($l xor $r) ? 1 : 0;
    check($got, $want, "xor of " . (defined $l ? "'$l'" : "undef") . " and '$r'");
}
check(scalar(() = (1 xor 0)), 1, "xor gives one value");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
