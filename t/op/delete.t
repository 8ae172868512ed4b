# delete, delete local and exists.
print "1..15\n";

my %h = (a => 1, b => 2, c => 3);
my @a = (10, 20, 30);

my $b = delete $h{b};
print $b == 2 && !exists($h{b}) ? "ok 1" : "not ok 1", " - delete returns the value and removes the key\n";
my $missing = delete $h{zz};
print !defined($missing) ? "ok 2" : "not ok 2", " - delete of a missing key is undef\n";
my @gone = delete @h{"c", "q"};
print @gone == 2 && $gone[0] == 3 && !defined($gone[1]) && !exists($h{c}) ? "ok 3" : "not ok 3",
    " - a deleted slice gives undef for missing keys\n";
my $end = delete $a[-1];
print $end == 30 && @a == 2 ? "ok 4" : "not ok 4", " - deleting the last element shortens the array\n";
delete $a[0];
print !exists($a[0]) && exists($a[1]) && @a == 2 ? "ok 5" : "not ok 5", " - deleting an inner element leaves a hole\n";

$h{b} = 2;
do {
    my $was = delete local $h{a};
    print $was == 1 && !exists($h{a}) ? "ok 6" : "not ok 6", " - delete local removes the element in its scope\n";
    my $none = delete local $h{zz};
    $h{zz} = 5;
    print !defined($none) ? "ok 7" : "not ok 7", " - delete local of a missing element is undef\n";
    delete local @h{"b"};
};
print $h{a} == 1 && $h{b} == 2 ? "ok 8" : "not ok 8", " - delete local puts the elements back at scope end\n";
print !exists($h{zz}) ? "ok 9" : "not ok 9", " - delete local of a missing element leaves it missing\n";

my $r = [1, undef, 3];
print exists($r->[1]) && exists($r->[-1]) && !exists($r->[3]) ? "ok 10" : "not ok 10",
    " - exists on array elements\n";
print exists($h{a}) && !exists($h{nope}) ? "ok 11" : "not ok 11", " - exists on hash keys\n";

sub declared;
print exists(&declared) ? "ok 12" : "not ok 12", " - exists on a declared sub without a body is true\n";
print !exists(&never_declared) ? "ok 13" : "not ok 13", " - exists on an unknown sub is false\n";

my @pair = (10, 20);
delete $pair[0];
delete $pair[1];
print scalar(@pair) == 0 ? "ok 14" : "not ok 14", " - deleting the last remaining elements empties the array\n";
my @three = (1, 2, 3);
delete $three[2];
delete $three[1];
print scalar(@three) == 1 ? "ok 15" : "not ok 15", " - deleting from the end shrinks past the deleted ones\n";
