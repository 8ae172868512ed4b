# Array, hash and list slices, the list op and the anonymous constructors.
print "1..16\n";

my @a = (10, 20, 30);
my %h = (a => 1, b => 2, c => 3);

my $last = @a[0, 2];
print $last == 30 ? "ok 1" : "not ok 1", " - an array slice in scalar context is its last element\n";
my $none = @a[()];
print !defined($none) ? "ok 2" : "not ok 2", " - an empty slice in scalar context is undef\n";
my @out = (1, 2, 3)[5, 7];
print @out == 0 ? "ok 3" : "not ok 3", " - a list slice wholly out of range is empty\n";
my @some = (1, 2, 3)[5, 1];
print @some == 2 && !defined($some[0]) && $some[1] == 2 ? "ok 4" : "not ok 4",
    " - out-of-range subscripts beside good ones are undef\n";
my @empty = ()[0, 1];
print @empty == 0 ? "ok 5" : "not ok 5", " - a slice of an empty list is empty\n";
my @neg = (1, 2, 3)[-1, -3];
print @neg == 2 && $neg[0] == 3 && $neg[1] == 1 ? "ok 6" : "not ok 6",
    " - negative list-slice subscripts count from the end\n";
my $one = (4, 5, 6)[1];
print $one == 5 ? "ok 7" : "not ok 7", " - a list slice in scalar context\n";
my @hs = @h{"a", "c", "zz"};
print @hs == 3 && $hs[0] == 1 && $hs[1] == 3 && !defined($hs[2]) && !exists($h{zz}) ? "ok 8" : "not ok 8",
    " - a hash slice gives the values for its keys and creates nothing\n";
@a[1, 4] = ("x", "y");
print $a[1] eq "x" && $a[4] eq "y" && !defined($a[3]) && @a == 5 ? "ok 9" : "not ok 9",
    " - assigning to an array slice creates its elements\n";
my $comma = (7, 8, 9);
print $comma == 9 ? "ok 10" : "not ok 10", " - a list in scalar context is its last value\n";

my $r = [1, 2, 3];
print scalar(@$r) == 3 && $$r[1] == 2 ? "ok 11" : "not ok 11", " - an anonymous array holds its items\n";
my $x = 5;
my $copy = [$x];
$x = 6;
print $$copy[0] == 5 ? "ok 12" : "not ok 12", " - an anonymous array holds copies\n";
my $hr = {a => 1, b => 2, a => 3};
print scalar(keys %$hr) == 2 && $hr->{a} == 3 ? "ok 13" : "not ok 13", " - an anonymous hash keeps the last value of a key\n";
my $odd = {1, 2, 3};
print exists($odd->{3}) && !defined($odd->{3}) ? "ok 14" : "not ok 14",
    " - a last key without a value is undefined\n";

our @g = (1, 2);
our %gh = (k => 1);
do {
    local @g[0, 3] = ("a", "b");
    local @gh{"k", "n"} = (5, 6);
    print $g[0] eq "a" && $g[3] eq "b" && $gh{k} == 5 && $gh{n} == 6 ? "ok 15" : "not ok 15",
        " - localised slices take new values in their scope\n";
};
print @g == 2 && $g[0] == 1 && $gh{k} == 1 && !exists($gh{n}) ? "ok 16" : "not ok 16",
    " - localised slices come back at scope end, new elements deleted again\n";
