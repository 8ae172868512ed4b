# Smart match of structures nested deeper than the native stack can follow ends with a message; nested
# less deep, the elements are compared all the way down.
no warnings;
use Testkit;
plan(5);
sub nest { my ($n, $inner) = @_; my $r = $inner; $r = [$r] for 1 .. $n; $r }
my $message = qr/^Deep recursion: more than \d+ nested smart matches at /;

ok((nest(1000, 1) ~~ nest(1000, 1)) && !(nest(1000, 1) ~~ nest(1000, 2)), "arrays nested 1000 deep compare to the bottom");
ok((1 ~~ nest(1000, 1)) && !(2 ~~ nest(1000, 1)), "a value is looked for 1000 arrays down");
my ($x, $y) = (nest(100000, 1), nest(100000, 1));
my $r = eval { $x ~~ $y ? "yes" : "no" };
ok(!defined $r && $@ =~ $message, "arrays nested 100,000 deep end with the message") or print "# ", $r // $@, "\n";
$r = eval { 1 ~~ $x ? "yes" : "no" };
ok(!defined $r && $@ =~ $message, "a value looked for 100,000 arrays down ends with the message")
    or print "# ", $r // $@, "\n";
$r = eval { [1, 2] ~~ [1, 3] ? "yes" : "no" };
ok($r eq "no", "smart match works after that") or print "# ", $r // $@, "\n";
done();
