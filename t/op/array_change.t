# An array stays sound when a destructor run while it is emptied or shortened drops the last
# reference to the array itself.
print "1..4\n";
our $ar;
our $gone;
sub L::DESTROY { $gone++; undef $main::ar }
my @drops = (
    sub { @$ar = () }, "clearing",
    sub { undef @$ar }, "undefining",
    sub { $#$ar = 0 }, "shortening",
    sub { @$ar = (1, 2) }, "assigning a new list",
);
my $t = 0;
for (my $c = 0; $c < @drops; $c += 2) {
    $gone = 0;
    $ar = [];
    $ar->[$_] = bless({}, "L") for 0 .. 4;
    $drops[$c]->();
    undef $ar;
    $t++; print "not " unless $gone == 5; print "ok $t - $drops[$c + 1] survives losing the array\n";
}
