# Chains a million levels deep that live until the program ends go with it: the lexicals of the main
# program when its pad is released, the objects when the remaining objects are destroyed.
print "1..2\n";
package Link;
our $count = 0;
our $deep = 1000000;
sub DESTROY { print "ok 2 - every object of a blessed chain is destroyed at program end\n" if ++$Link::count == $deep }
package main;
my ($array, $hash, $scalar);
our $objects;
for my $i (1 .. $Link::deep) {
    $array = [ $array ];
    $hash = { a => $hash };
    my $x = $scalar;
    $scalar = \$x;
    $objects = bless [ $objects ], "Link";
}
print "ok 1 - chains of array, hash, scalar and blessed references built\n";
