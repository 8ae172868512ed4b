# The end of the main program: an object held by a file lexical is destroyed when the program's scope is
# left, and an END block still finds the file's aggregates emptied.
print "1..3\n";
my %h = (a => 1, b => 2);
my @a = (1, 2);
{
    package Obj;
    sub new { bless {}, shift }
    sub DESTROY { print "ok 2 - an object held by a file lexical is destroyed at the end\n" }
}
my @objs = (Obj->new);
print "ok 1 - the main program runs\n";
END {
    my $n = eval 'scalar(keys %h) . "/" . scalar(@a)';
    print $n eq "0/0" ? "ok 3" : "not ok 3", " - END sees the file's aggregates emptied ($n)\n";
}
