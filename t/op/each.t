# each, keys and values on arrays and hashes, and hashes in boolean context.
print "1..12\n";

my @a = (10, 20, 30);
my %h = (a => 1, b => 2, c => 3);

my @e0 = each @a;
my @e1 = each @a;
my @e2 = each @a;
my @e3 = each @a;
print "$e0[0]=$e0[1],$e1[0]=$e1[1],$e2[0]=$e2[1]," eq "0=10,1=20,2=30," && @e3 == 0 ? "ok 1" : "not ok 1",
    " - each on an array gives index and element, then nothing\n";
my $again = each @a;
print $again == 0 ? "ok 2" : "not ok 2", " - each after the end starts over\n";
each @a;
my @k = keys @a;
my $restart = each @a;
print @k == 3 && $k[0] == 0 && $k[2] == 2 && $restart == 0 ? "ok 3" : "not ok 3",
    " - keys of an array are its indices and reset its iterator\n";
my @v = values @a;
print @v == 3 && $v[1] == 20 ? "ok 4" : "not ok 4", " - values of an array are its elements\n";
my $size = keys @a;
print $size == 3 ? "ok 5" : "not ok 5", " - scalar keys of an array is its size\n";

my $count = keys %h;
print $count == 3 ? "ok 6" : "not ok 6", " - scalar keys counts a hash\n";
keys(%h) = 200;
$count = keys %h;
print $count == 3 && $h{b} == 2 ? "ok 7" : "not ok 7", " - assigning to keys presizes without changing the entries\n";
my @hv = values %h;
my $sum = $hv[0] + $hv[1] + $hv[2];
print @hv == 3 && $sum == 6 ? "ok 8" : "not ok 8", " - values of a hash\n";
my %one = (k => "v");
my ($key, $val) = each %one;
my @end = each %one;
print $key eq "k" && $val eq "v" && @end == 0 ? "ok 9" : "not ok 9", " - each on a hash gives a pair, then nothing\n";
my $next = each %one;
print $next eq "k" ? "ok 10" : "not ok 10", " - each on a hash starts over after its end\n";

my %e;
print !%e ? "ok 11" : "not ok 11", " - an empty hash is false\n";
$e{x} = 0;
print %e ? "ok 12" : "not ok 12", " - a hash with a key is true\n";
