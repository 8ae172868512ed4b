# given, when, default, break and continue, and the smart match by the kinds of its operands
use feature "switch";

package Overloaded;
sub new { my ($class, $v) = @_; return bless { v => $v }, $class }
*{"Overloaded::()"} = sub {};
*{"Overloaded::(~~"} = sub { my ($self, $other, $swapped) = @_; return "$self->{v}:$other:" . ($swapped ? "swapped" : "plain") };
$Overloaded::OVERLOAD{dummy} = 1;
package Plain;
sub new { return bless {}, shift }
package main;

my $undef;
my @self_a = (1, 2); push @self_a, \@self_a;
my @self_b = (1, 2); push @self_b, \@self_b;
my $plain = Plain->new;
my $calls = 0;
my @match = (
    # left, right, expected truth, what
    [sub { $undef ~~ [1, undef] }, 1, "undef against an array holding undef"],
    [sub { $undef ~~ [1, 2] }, 0, "undef against an array of defined values"],
    [sub { $undef ~~ $undef }, 1, "undef against undef"],
    [sub { 1 ~~ $undef }, 0, "a defined value against undef"],
    [sub { $undef ~~ { a => 1 } }, 0, "undef against a hash"],
    [sub { "1.0" ~~ 1 }, 1, "a numeric string against a number compares numerically"],
    [sub { 1 ~~ "1.0" }, 1, "a number against a numeric string too"],
    [sub { "1.0" ~~ "1" }, 0, "two strings compare as strings"],
    [sub { "abc" ~~ "abc" }, 1, "equal strings"],
    [sub { "abc" ~~ "abd" }, 0, "different strings"],
    [sub { { a => 1, b => 2 } ~~ { b => 3, a => 4 } }, 1, "hashes with the same keys and other values"],
    [sub { { a => 1 } ~~ { a => 1, b => 2 } }, 0, "hashes with different keys"],
    [sub { { a => 1, c => 2 } ~~ { a => 1, b => 2 } }, 0, "hashes with as many but different keys"],
    [sub { [qw(x b)] ~~ { a => 1, b => 2 } }, 1, "an array against a hash: any element a key"],
    [sub { { a => 1 } ~~ [qw(x a)] }, 1, "a hash against an array: any element a key"],
    [sub { { a => 1 } ~~ [qw(x y)] }, 0, "a hash against an array without a key"],
    [sub { "b" ~~ { a => 1, b => 2 } }, 1, "a string that is a key of the hash"],
    [sub { "z" ~~ { a => 1 } }, 0, "a string that is no key"],
    [sub { [1, [2, 3]] ~~ [1, [2, 3]] }, 1, "nested arrays element by element"],
    [sub { [1, 2] ~~ [1, 3] }, 0, "arrays with a different element"],
    [sub { [1, 2] ~~ [1, 2, 3] }, 0, "arrays of different length"],
    [sub { [1, undef] ~~ [1, undef] }, 1, "undefined elements match"],
    [sub { \@self_a ~~ \@self_a }, 1, "an array holding itself against itself"],
    [sub { \@self_a ~~ \@self_b }, 0, "arrays holding themselves end without endless recursion"],
    [sub { 2 ~~ [1, 2, 3] }, 1, "a value in an array"],
    [sub { 4 ~~ [1, 2, 3] }, 0, "a value not in an array"],
    [sub { "b" ~~ [["a"], "b"] }, 1, "a value against each element in turn"],
    [sub { 3 ~~ sub { $_[0] > 2 } }, 1, "a sub called with the value"],
    [sub { 1 ~~ sub { $_[0] > 2 } }, 0, "a sub returning false"],
    [sub { 1 ~~ sub { return } }, 0, "a sub returning nothing is false"],
    [sub { [1, 2, 3] ~~ sub { $_[0] > 0 } }, 1, "a sub true for every element"],
    [sub { [1, -2, 3] ~~ sub { $calls++; $_[0] > 0 } }, 0, "a sub false for one element"],
    [sub { $calls == 3 }, 1, "every element is tried after a false result"],
    [sub { [] ~~ sub { 0 } }, 1, "a sub against an empty array"],
    [sub { { a => 1, b => 2 } ~~ sub { $_[0] ne "" } }, 1, "a sub true for every key"],
    [sub { { a => 1 } ~~ sub { $_[0] eq "b" } }, 0, "a sub false for a key"],
    [sub { {} ~~ sub { 0 } }, 1, "a sub against an empty hash"],
    [sub { $plain ~~ "$plain" }, 1, "an object on the left compares as a string"],
    [sub { $plain ~~ { "$plain" => 1 } }, 1, "an object on the left is a key as a string"],
);
my @results = (
    [sub { my $r = 5 ~~ sub { "x$_[0]" }; $r }, "x5", "a sub's own result is the result"],
    [sub { my $o = Overloaded->new(7); my $r = $o ~~ "q"; $r }, "7:q:plain", "an overloaded object on the left answers first"],
    [sub { my $o = Overloaded->new(7); my $r = "q" ~~ $o; $r }, "7:q:swapped", "overloading of the right operand"],
    [sub { my $o = Overloaded->new(7); my $r = $o ~~ [1]; $r }, "1", "an overloaded object against each element"],
);
sub trace {
    my ($value) = @_;
    my $t = "";
    given ($value) {
        when (1) { $t .= "one" }
        when ([2, 3]) { $t .= "two-or-three;"; continue }
        when (3) { $t .= "three" }
        when ($_ eq "b") { $t .= "b;"; break; $t .= "never" }
        when ({ k => 1 }) { $t .= "key" }
        when (sub { $_[0] eq "c" }) { $t .= "code" }
        default { $t .= "default($_)" }
    }
    return $t;
}
my @given = (
    [1, "one", "a matching when leaves the given"],
    [2, "two-or-three;default(2)", "continue goes on after the when block"],
    [3, "two-or-three;three", "continue reaches the next matching when"],
    ["b", "b;", "break leaves the given at once"],
    ["k", "key", "when against a hash"],
    ["c", "code", "when against a sub"],
    ["z", "default(z)", "default runs when nothing matched"],
);
sub loop_trace {
    my $t = "";
    for (@_) {
        when (2) { $t .= "two;" }
        when ([3, 4]) { $t .= "$_;" }
        $t .= "plain $_;";
    }
    return $t;
}
sub dies {
    my ($code) = @_;
    return eval { $code->(); 1 } ? "lived" : substr($@, 0, index($@, " at "));
}
my @dies = (
    [sub { for (1) { break } }, "Can't \"break\" in a loop topicalizer", "an explicit break in a foreach"],
    [sub { break }, "Can't \"break\" outside a given block", "break outside any given"],
    [sub { continue; }, "Can't \"continue\" outside a when block", "continue outside any when"],
    [sub { for my $x (1) { when ($x == 1) { 1 } } }, "Can't use when() outside a topicalizer",
     "a when in a loop over a lexical"],
    [sub { my $r = 1 ~~ $plain }, "Smart matching a non-overloaded object breaks encapsulation",
     "an object without overloading on the right"],
);
sub global_topic { return $_ }
my @topics = (
    [sub { local $_ = "outer"; my $in; given ("inner") { $in = $_ } "$in,$_" }, "inner,outer",
     "given's topic is its own: the global \$_ keeps its value"],
    [sub { local $_ = "outer"; my $in; given ("inner") { $in = global_topic() } $in }, "outer",
     "a sub called inside a given sees the global \$_"],
    [sub { my $t = ""; given (1) { given (2) { when (2) { $t = "inner $_" } } $t .= ", outer $_" } $t },
     "inner 2, outer 1", "a given inside a given has a topic of its own"],
    [sub { my $t = ""; for my $i (1, 2) { given ($i) { when (1) { $t .= "a" } default { $t .= "b" } } $t .= ";" } $t },
     "a;b;", "leaving a given goes on in the loop around it"],
    [sub { my $x = "copy"; given ($x) { $_ .= "ed" } $x }, "copy", "the topic is a copy of the value"],
    [sub { my @a = (1, 2); my %h = (k => 1); my $t = "";
           for my $v (2, "k", 5) { given ($v) { when (@a) { $t .= "array;" } when (%h) { $t .= "hash;" } default { $t .= "none;" } } }
           $t }, "array;hash;none;", "when against an array or a hash variable matches its contents"],
    [sub { my @a = (1, 2); my $t = "none"; given (@a) { when ([1, 2]) { $t = "whole" } } $t }, "whole",
     "given of an array takes a reference to it"],
);
print "1..", @match + @results + @given + @topics + 3 + @dies, "\n";
my $n = 0;
sub check { my ($ok, $what) = @_; $n++; print $ok ? "" : "not ", "ok $n - $what\n" }
for my $c (@match) {
    my ($code, $want, $what) = @$c;
    check(($code->() ? 1 : 0) == $want, $what);
}
for my $c (@results, @topics) {
    my ($code, $want, $what) = @$c;
    my $got = $code->();
    check($got eq $want, "$what (got $got)");
}
for my $c (@given) {
    my ($value, $want, $what) = @$c;
    my $got = trace($value);
    check($got eq $want, "$what (got $got)");
}
my $got = loop_trace(1, 2, 3);
check($got eq "plain 1;two;3;", "a when in a foreach over \$_ goes on with the next element (got $got)");
my $count = 0;
given (7) { $count++ when 7; $count += 10 }
check($count == 1, "a statement-modifier when leaves the given too (count $count)");
my $after = "";
given (1) { when (2) { $after = "wrong" } }
$after .= "after";
check($after eq "after", "a given with no matching when runs nothing");
for my $c (@dies) {
    my ($code, $want, $what) = @$c;
    my $got = dies($code);
    check($got eq $want, "$what (got $got)");
}
