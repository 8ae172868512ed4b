# Declarations as scripts see them: my lists, our aliases across packages, local on whole variables and
# on elements, lexical scoping and shadowing, forward declarations and prototypes, redefinition, packages,
# typeglob assignment and __PACKAGE__.
use Testkit;
plan(40);

# A list of declarations: scalars take one value each, an array or hash takes the rest.
my ($a1, @b1) = (1, 2, 3);
ok($a1 == 1 && scalar(@b1) == 2 && $b1[1] == 3, "my (\$a, \@b) = list");
my ($k1, $k2, %h1) = (1, 2, x => 3, y => 4);
ok($k2 == 2 && $h1{x} == 3 && $h1{y} == 4, "my (\$a, \$b, %h) = list");
my ($short1, $short2) = (5);
ok($short1 == 5 && !defined($short2), "a declared scalar without a value is undefined");
my (undef, $second) = (7, 8);
ok($second == 8, "undef in a declaration list skips a value");
my $count = (my ($c1, $c2) = (4, 5, 6));
ok($count == 3 && $c1 == 4 && $c2 == 5, "a declaring list assignment in scalar context counts the right side");

# Scoping: an inner declaration hides the outer one until its block ends.
my $x = 1;
{ my $x = 2; $x = $x + 10; ok($x == 12, "the inner variable"); }
ok($x == 1, "the outer variable is untouched by the inner one");
if ((my $cond = 5) > 1) { ok($cond == 5, "a variable declared in a condition is seen in its block"); }
my $seen = "";
for (my $i = 0; $i < 3; $i++) { $seen = $seen . $i; }
ok($seen eq "012", "a variable declared in a for's first clause");
my $ref = do { my $inner = 7; \$inner };
ok($$ref == 7, "a lexical outlives its block while a reference holds it");

# our: a lexically scoped name for the package variable of the package where it was declared.
our $ov = "main's";
package Other;
main::ok($ov eq "main's", "our is seen across a package statement");
our $ov = "other's";
package main;
ok($main::ov eq "main's" && $Other::ov eq "other's", "each our names its own package's variable");
ok($ov eq "other's", "the latest our in scope wins");
our @oa = (1, 2);
our %oh = (k => "v");
ok($main::oa[1] == 2 && $main::oh{k} eq "v", "our arrays and hashes are the package's");

# local: a new value for a package variable until the enclosing block or sub ends.
our $g = "global";
sub show_g { $g }
sub with_local { local $g = "local"; show_g() }
ok(with_local() eq "local" && $g eq "global", "local is seen by called subs and restored when the sub returns");
{ local $g; ok(!defined($g), "local without a value leaves the variable undefined"); }
ok($g eq "global", "restored at block exit");
my $steps = "";
for my $n (1, 2) { local $g = $n * 10; $steps = $steps . $g; }
ok($steps eq "1020" && $g eq "global", "restored at the end of each loop iteration");
our @la = (1, 2, 3);
our %lh = (a => 1);
sub local_aggregates { local @la = (9); local %lh = (z => 2); scalar(@la) . $lh{z} . (exists $lh{a} ? "a" : "-") }
ok(local_aggregates() eq "12-" && scalar(@la) == 3 && $lh{a} == 1, "local on whole arrays and hashes");
sub local_elems { local $lh{a} = 5; local $la[1] = 8; local $lh{fresh} = 1; "$lh{a}$la[1]" }
ok(local_elems() eq "58" && $lh{a} == 1 && $la[1] == 2, "local on elements restores their values");
ok(!exists $lh{fresh}, "a localized element that did not exist is deleted again");

# Forward declarations and prototypes.
sub one_arg($);
my @l = (one_arg 1, 2);
ok(scalar(@l) == 2 && $l[0] == 1, "a (\$) declaration makes the name a unary operator before its definition");
sub one_arg($) { $_[0] }
ok(prototype("one_arg") eq "\$" && prototype(\&one_arg) eq "\$", "prototype by name and by reference");
ok(&one_arg(4, 5, 6) == 4, "an & call ignores the prototype");
sub two_args($$) { "$_[0]|$_[1]" }
my @three = (7, 8, 9);
ok(two_args(@three, 1) eq "3|1", "a \$ slot puts an array in scalar context");
sub stub_only;
ok(!defined(&stub_only) && exists(&stub_only) && !exists(&never_declared), "a forward declaration exists but is not defined");

# A second definition replaces the first, for calls written before it as well as after.
my $early = redef();
sub redef { "first" }
sub redef { "second" }
ok($early eq "second" && redef() eq "second", "the last definition of a sub is the one called");

# package and __PACKAGE__.
package Counter;
our $made = "Counter";
sub pkg { __PACKAGE__ . ":" . $made }
package main;
ok(Counter::pkg() eq "Counter:Counter" && __PACKAGE__ eq "main", "__PACKAGE__ is the package being compiled");

# Typeglob assignment: a code reference defines a sub, other references alias one slot.
*made_by_glob = sub { "glob:" . $_[0] };
*Counter::alias = \&made_by_glob;
ok(made_by_glob(1) eq "glob:1" && Counter::alias(2) eq "glob:2", "code references assigned to globs are callable subs");
our $target = "t";
*also = \$target;
our $also;
$also = "through the alias";
ok($target eq "through the alias", "a scalar reference assigned to a glob aliases the scalar slot");

# The new variable is not yet visible in its own initializer.
my $init = 1;
{ my $init = $init + 1; ok($init == 2, "my \$x = \$x reads the outer \$x"); }

# local in recursion: each level restores its caller's value.
our $depth = 0;
sub deepest { my $n = $_[0]; local $depth = $depth + 1; $n ? deepest($n - 1) : $depth }
ok(deepest(4) == 5 && $depth == 0, "nested locals unwind level by level");

# local on a glob replaces the sub for the dynamic extent.
sub greet { "orig" }
sub call_greet { greet() }
my $during;
{ local *greet = sub { "temp" }; $during = call_greet(); }
ok($during eq "temp" && call_greet() eq "orig", "local *name = sub { } is undone at block exit");

# A glob assigned to a glob aliases every slot.
our $whole = 1;
our @whole = (2);
*twin = *whole;
our ($twin, @twin);
ok($twin == 1 && $twin[0] == 2, "glob to glob aliases scalar and array");

# A package statement inside a block lasts to the end of the block.
{ package InBlock; sub where { __PACKAGE__ } }
ok(__PACKAGE__ eq "main" && InBlock::where() eq "InBlock", "the package reverts at block end");

# undef of a sub leaves it declared but not defined.
sub to_undef { 1 }
undef &to_undef;
ok(!defined(&to_undef) && exists(&to_undef), "undef &name empties the sub");

# Elements of lexical aggregates can be localized too.
my %lex_h = (a => 1);
my @lex_a = (1, 2);
sub local_lex_elems { local $lex_h{a} = 7; local $lex_a[0] = 8; $lex_h{a} . $lex_a[0] }
ok(local_lex_elems() eq "78" && $lex_h{a} == 1 && $lex_a[0] == 1, "local on elements of lexical hashes and arrays");

# A conditional as the target of an assignment picks the variable to assign.
my ($pick_a, $pick_b, @pick_l, @pick_m);
my $which = 0;
($which ? $pick_a : $pick_b) = 5;
($which ? @pick_l : @pick_m) = (1, 2);
ok(!defined($pick_a) && $pick_b == 5 && scalar(@pick_l) == 0 && scalar(@pick_m) == 2, "assignment to a conditional");

# A qualified sub name defines the sub in that package, but its body is compiled in the current one.
sub Elsewhere::named_here { __PACKAGE__ }
package Nested::Name;
sub ::at_top { __PACKAGE__ }
package main;
ok(Elsewhere::named_here() eq "main", "a sub named into another package runs in the package it was written in");
ok(at_top() eq "Nested::Name" && main::at_top() eq "Nested::Name", "::name defines a sub of main");
done();
