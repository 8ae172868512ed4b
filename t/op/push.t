# push, unshift, shift and pop: results, copies, and arrays changed while a loop walks them.
use Testkit;
plan(16);

my @a = (1, 2);
my $count = push(@a, 3, 4);
ok($count == 4 && "@a" eq "1 2 3 4", "push returns the new number of elements");
$count = unshift(@a, "x", "y");
ok($count == 6 && "@a" eq "x y 1 2 3 4", "unshift puts the list in front, in order");
my $v = "v";
push @a, $v;
$v = "changed";
ok($a[-1] eq "v", "push stores a copy");
unshift @a, $v;
$v = "again";
ok($a[0] eq "changed", "unshift stores a copy");
ok(shift(@a) eq "changed" && pop(@a) eq "v", "shift and pop remove from both ends");
my @e;
ok(!defined(shift(@e)) && !defined(pop(@e)), "shift and pop of an empty array are undef");
ok(push(@e) == 0 && unshift(@e) == 0, "pushing nothing counts the elements");
push @e, @e, 1, @e;
ok("@e" eq "1", "push of the array onto itself uses the elements as they were");
push @e, @e;
unshift @e, @e;
ok("@e" eq "1 1 1 1", "push and unshift of the array itself");

# Growing an array while foreach walks it: the loop sees the new elements.
my @walk = (1, 2, 3);
my @seen;
for my $x (@walk) {
    push @seen, $x;
    push @walk, $x + 10 if $x < 3;
}
ok("@seen" eq "1 2 3 11 12", "push onto an array being iterated extends the loop");
my @front = (1, 2, 3);
my $steps = 0;
for my $x (@front) {
    unshift @front, 0 if $steps < 2;
    $steps++;
}
ok($steps == 5 && "@front" eq "0 0 1 2 3", "unshift onto an array being iterated");

sub first_of { shift }
sub last_of { pop }
ok(first_of(7, 8, 9) == 7 && last_of(7, 8, 9) == 9, "shift and pop without an array work on \@_");
my ($p, $q) = ("p", "q");
sub drop_first { shift; $_[0] }
ok(drop_first($p, $q) eq "q" && $p eq "p", "shift of \@_ leaves the caller's variable alone");

my @big;
push @big, $_ for 1 .. 1000;
my $sum = 0;
$sum += shift(@big) while @big;
ok($sum == 500500, "a thousand pushes and shifts");
my @stack;
unshift @stack, $_ for 1 .. 100;
ok(@stack == 100 && $stack[0] == 100 && $stack[99] == 1, "a hundred unshifts");
my $r = [];
push @$r, "via ref";
ok($r->[0] eq "via ref" && push(@$r, 1, 2) == 3, "push through a reference");
done();
