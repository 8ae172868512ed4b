# lock does nothing with one thread; it gives back a scalar itself and a reference to an array or hash
print "1..4\n";
my @a = (1, 2);
my %h = (k => 1);
my $s = 5;
lock(@a);
lock(%h);
print "not " unless @a == 2 && $a[1] == 2; print "ok 1\n";
print "not " unless $h{k} == 1; print "ok 2\n";
print "not " unless lock($s) == 5; print "ok 3\n";
my $r = lock(@a);
print "not " unless ref($r) eq "ARRAY" && $r->[0] == 1; print "ok 4\n";
