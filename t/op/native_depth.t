# Native code calling back into scripts (sort comparisons, tie methods, overloaded operators) nests as deep
# as the native stack holds: far deeper than a thousand levels on the usual stack, and a recursion without
# end stops with the recursion message instead of overflowing the stack.
no warnings 'recursion';
use Testkit;
plan(8);
my $message = qr/^Deep recursion: more than (\d+) nested calls from native code into scripts at /;

# a comparison that sorts again, to a given depth or without end
my $deepest = 0;
sub sorts { my ($k, $n) = @_; $deepest = $k if $k > $deepest; return 1 if $k >= $n;
            my @x = sort { sorts($k + 1, $n); $a <=> $b } 2, 1; "@x" eq "1 2" }
ok(eval { sorts(0, 5000) } && $deepest == 5000, "a sort comparison nests 5000 sorts") or print "# $@\n";

package Chain;
sub TIESCALAR { my ($class, $n) = @_; bless [$n], $class }
sub FETCH { my $n = $_[0][0]; return 0 if $n == 0; tie my $next, "Chain", $n - 1; $next + 1 }
package main;
tie my $chain, "Chain", 3000;
ok((eval { $chain } // "died: $@") == 3000, "tie methods reading tied values nest 3000 deep");

package Str;
use overload '""' => sub { my $n = $_[0][0]; return "" if $n == 0; my $o = bless [$n - 1], "Str"; "x$o" };
package main;
my $s = eval { "" . bless [2000], "Str" } // "";
ok(length($s) == 2000, "overloaded stringification nests 2000 deep") or print "# $@\n";

# without end: each ends in its eval with the message, and the program goes on
my ($levels, $err) = (0);
sub sorts_forever { $levels++; my @x = sort { sorts_forever(); $a <=> $b } 2, 1; 1 }
eval { sorts_forever() };
$err = $@;
ok($err =~ $message && $1 > 1000, "a comparison that sorts without end stops with the message") or print "# $err\n";
ok($1 == $levels, "the message counts the nested calls") or print "# $1 vs $levels\n";

package Loop;
sub TIESCALAR { bless [] }
sub FETCH { tie my $next, "Loop"; $next }
package main;
tie my $loop, "Loop";
eval { my $v = $loop };
ok($@ =~ $message, "a tie method that reads its own kind without end stops with the message") or print "# $@\n";

package Self;
use overload 'bool' => sub { $_[0] ? 1 : 0 };
package main;
eval { my $o = bless [], "Self"; my $v = $o ? 1 : 0 };
ok($@ =~ $message, "an overloaded bool that tests itself stops with the message") or print "# $@\n";

# code compiled where the native stack is nearly used up: deep nesting is refused there, not a crash
my $nested = "my \$x = " . ("[" x 9000) . "1" . ("]" x 9000) . "; 1";
my ($at, $compiled) = (0);
sub sorts_then_compile { $at++; my $ok = eval { my @x = sort { sorts_then_compile(); $a <=> $b } 2, 1; 1 };
                         if (!$ok && !defined $compiled) { $compiled = eval($nested) ? "ran" : $@ } 1 }
sorts_then_compile();
ok($compiled eq "ran" || $compiled =~ /^Too deeply nested code at /, "deeply nested code compiled at the deepest level")
    or print "# $compiled\n";
done();
