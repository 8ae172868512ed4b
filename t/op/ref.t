# References: nested anonymous structures and autovivification, exists and delete on nested elements,
# the type names of referents, code references called in each form, symbolic names, glob references,
# and a reference's string and number naming the same referent.
use Testkit;
plan(33);

# Autovivification through a chain of subscripts.
my %h;
$h{a}{b}[2] = 1;
ok(ref($h{a}) eq "HASH" && ref($h{a}{b}) eq "ARRAY" && @{$h{a}{b}} == 3 && !defined($h{a}{b}[0]),
    "an assignment through missing levels creates each one");
my $u;
$u->[1]{k} = "v";
ok(ref($u) eq "ARRAY" && ref($u->[1]) eq "HASH" && $u->[1]{k} eq "v" && @$u == 2,
    "an undefined scalar becomes the outer reference");
my $viv;
my $read = $viv->{a};
ok(ref($viv) eq "HASH" && !exists($viv->{a}), "reading through an undefined scalar vivifies only the container");
my %cnt;
my $last = $#{$cnt{list}};
ok($last == -1 && ref($cnt{list}) eq "ARRAY", "the last index of a missing array vivifies it");

# exists and delete on nested elements.
ok(exists($h{a}{b}) && !exists($h{a}{c}), "exists on a nested hash element");
ok(!exists($h{x}{y}) && exists($h{x}) && ref($h{x}) eq "HASH" && !exists($h{x}{y}),
    "exists vivifies the levels above but never the element it asks about");
ok(exists($h{a}{b}[2]) && !exists($h{a}{b}[5]) && @{$h{a}{b}} == 3, "exists on a nested array element does not extend it");
my $gone = delete $h{a}{b};
ok(ref($gone) eq "ARRAY" && $gone->[2] == 1 && !exists($h{a}{b}) && exists($h{a}), "delete of a nested element returns it");
my $nest = [[1, 2], [3, [4, 5, 6]]];
my $d = delete $nest->[1][1][2];
ok($d == 6 && @{$nest->[1][1]} == 2, "delete of the last nested array element shortens that array");
delete $nest->[1][1][0];
ok(!exists($nest->[1][1][0]) && @{$nest->[1][1]} == 2, "delete of an inner nested element leaves a hole");
ok($nest->[1][1][1] == 5 && $$nest[1]->[1]->[1] == 5 && ${$nest->[0]}[1] == 2 && ${${$nest}[1]}[0] == 3,
    "arrow, brace and sigil forms reach the same nested element");

# The type name of each kind of referent.
my $x;
our @garr = (1, 2, 3);
my @names = (
    [\$x, "SCALAR"], [\\$x, "REF"], [[], "ARRAY"], [{}, "HASH"], [sub { 1 }, "CODE"],
    [\*garr, "GLOB"], [\1, "SCALAR"], [\undef, "SCALAR"], [\v1.2, "VSTRING"], [\&ok, "CODE"],
    [\$h{a}, "REF"], [\$#garr, "SCALAR"], [bless([], "Some::Class"), "Some::Class"],
);
my $bad = "";
for my $case (@names) { my $got = ref($case->[0]); $bad = $bad . " $case->[1]:$got" if $got ne $case->[1]; }
ok($bad eq "", "ref gives the kind of each referent$bad");
my $plain = ref(42);
ok(defined($plain) && $plain eq "" && !ref("ARRAY"), "ref of a plain value is the empty string, not undef");

# Code references.
sub tag { "tag:" . $_[0] . ":" . scalar(@_) }
my $f = \&tag;
ok(&$f(1) eq "tag:1:1" && $f->(2) eq "tag:2:1" && &{$f}(3, 4) eq "tag:3:2", "a code reference called with & and ->");
sub relay { &$f } sub relay_empty { &$f() }
ok(relay(5, 6) eq "tag:5:2" && relay_empty(5, 6) eq "tag::0", "&\$f without parentheses passes on the caller's \@_");
sub set_first { $_[0] = "changed" }
my $arg = "orig";
my $setter = \&set_first;
$setter->($arg);
ok($arg eq "changed", "arguments through a code reference are aliases");
ok(sub { "now:$_[0]" }->(7) eq "now:7", "an anonymous sub called where it is made");
sub make_counter { my $n = $_[0]; return sub { $n = $n + 1; $n } }
my $c1 = make_counter(10);
my $c2 = make_counter(20);
$c1->();
ok($c1->() == 12 && $c2->() == 21 && $c1 != $c2, "each closure has its own captured variable");

# Symbolic names.
my $name = "tag";
ok(&{"tag"}(8) eq "tag:8:1" && &$name(9) eq "tag:9:1" && &{"main::tag"}(1) eq "tag:1:1" && "tag"->(2) eq "tag:2:1",
    "a sub called through its name as a string");
${"sym_scalar"} = 3;
@{"sym_array"} = (1, 2);
${"sym_hash"}{k} = 9;
ok($main::sym_scalar == 3 && @main::sym_array == 2 && $main::sym_hash{k} == 9, "variables named by strings are package variables");
ok(defined(&$name) && !exists(&{"no_such_sub"}) && !defined(&{"no_such_sub_either"}),
    "defined and exists on subs named by strings");
my $stub = \&{"made_by_reference"};
ok(ref($stub) eq "CODE" && exists(&made_by_reference) && !defined(&made_by_reference),
    "a reference to a sub of an unknown name declares it without a body");

# Glob references and glob elements.
my $g = \*garr;
ok(@{*$g} == 3 && ${*$g}[1] == 2 && *{$g}{ARRAY}->[2] == 3, "a glob reference reaches the glob's array");
ok(*$g{NAME} eq "garr" && *$g{PACKAGE} eq "main" && *garr{GLOB} == $g, "glob elements NAME, PACKAGE and GLOB");
ok(ref(*garr{ARRAY}) eq "ARRAY" && *tag{CODE}->(4) eq "tag:4:1" && ref(*garr{SCALAR}) eq "SCALAR"
    && !defined(*garr{HASH}) && !defined(*garr{NO_SUCH_ELEMENT}), "glob elements for each slot; an empty slot or unknown name is undef");
our @only_array = (1, 2);
our %only_hash = (a => 1);
my $top = $#only_array;
my @slice = @only_hash{"a"};
ok($top == 1 && $slice[0] == 1 && !defined(*only_array{HASH}) && !defined(*only_hash{ARRAY}),
    "the last index of an our array and a slice of an our hash fill no other slot of their globs");
our $target = 1;
our %thash = (k => "v");
*alias = \$target;
*alias = \%thash;
*alias = \&tag;
$main::alias = 5;
ok($target == 5 && $main::alias{k} eq "v" && alias(1) eq "tag:1:1", "assigning references to a glob fills its slots");

# A reference's string and number both name its referent.
my $r1 = [1];
my $r2 = $r1;
my $r3 = [1];
ok($r1 == $r2 && "$r1" eq "$r2" && $r1 != $r3 && "$r1" ne "$r3" && 0 + $r1 == $r1, "the same referent, the same string and number");
my @pair = (1, 2);
ok(\$pair[0] == \$pair[0] && \$pair[0] != \$pair[1] && \$x == \$x, "references taken twice to one element are equal");
my @refs = \(@pair);
${$refs[1]} = 9;
my @two = \(my $p, my $q);
ok(@refs == 2 && $pair[1] == 9 && @two == 2 && ref($two[0]) eq "SCALAR", "a reference to a list is a list of references");
sub hex_digits {
    my $n = $_[0];
    my $s = "";
    my @digit = (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, "a", "b", "c", "d", "e", "f");
    while ($n > 0) { $s = $digit[$n % 16] . $s; $n = int($n / 16); }
    $s;
}
my $wrong = "";
for my $r ([], {}, \$x, \\$x, sub { 1 }, \*garr, bless({}, "Some::Class")) {
    my $kind = ref($r) eq "Some::Class" ? "Some::Class=HASH" : ref($r);
    my $want = $kind . "(0x" . hex_digits(0 + $r) . ")";
    $wrong = $wrong . " $r" if "$r" ne $want;
}
ok($wrong eq "", "a reference's string shows its kind and, in hexadecimal, its number$wrong");

# each over nested hashes: each hash has its own iterator.
my %outer = (a => {x => 1, y => 2}, b => {z => 4});
my ($pairs, $sum) = (0, 0);
while (my ($k, $inner) = each %outer) {
    while (my ($k2, $v2) = each %$inner) { $pairs = $pairs + 1; $sum = $sum + $v2; }
}
ok($pairs == 3 && $sum == 7, "each on an inner hash does not disturb the outer iteration");
my $seen = 0;
while (my ($k, $v) = each %outer) { delete $outer{$k}; $seen = $seen + 1; }
ok($seen == 2 && !%outer, "deleting the entry each just returned does not break the iteration");
done();
