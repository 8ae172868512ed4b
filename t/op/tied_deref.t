# An element taken through a tied scalar's reference outlives the next FETCH in the same statement: the
# FETCH may replace the reference, and the aggregate it named must not be freed under the element.
use Testkit;
plan(3);

package Fresh;
my $count = 0;
sub TIESCALAR { bless {}, shift }
sub FETCH { my $kind = ${ $_[0] }{kind} // "hash"; $count++; $kind eq "array" ? ["a$count"] : { k => "v$count" } }

package main;
tie my $ts, 'Fresh';
my $s = $ts->{k} . $ts->{k};
ok($s eq "v1v2", "two hash elements through one tied scalar in one statement") or print "# got $s\n";
(tied $ts)->{kind} = "array";
my $t = $ts->[0] . $ts->[0];
ok($t eq "a3a4", "two array elements through one tied scalar in one statement") or print "# got $t\n";
(tied $ts)->{kind} = "hash";
my $u = join ",", map { $ts->{k} } 1 .. 3;
ok($u eq "v5,v6,v7", "elements through a tied scalar inside map") or print "# got $u\n";
done();
