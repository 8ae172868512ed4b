# Expressions assigned to: the conditional operator, assignments and assignment operators used as
# variables, swaps through list assignment, slices, local on elements and slices, references to lists,
# and lvalue subs.
use Testkit;
plan(7);
# Runs a table of [name, got, want] and reports the rows that differ in one test.
sub table {
    my ($what, @rows) = @_;
    my $bad = "";
    for my $r (@rows) { $bad .= " [$r->[0]: got '$r->[1]', want '$r->[2]']" unless $r->[1] eq $r->[2] }
    ok($bad eq "", $what . $bad);
}
sub shape { my $s = ""; my $first = 1; for my $v (@_) { $s .= "," unless $first; $first = 0; $s .= defined($v) ? $v : "u" } $s }

# ---- the conditional operator assigns to the branch it picks
my ($ca, $cb) = (0, 0);
my $k = 1;
($k ? $ca : $cb) = 5;
my $after_true = "$ca $cb";
$k = 0;
($k ? $ca : $cb) = 6;
my $after_false = "$ca $cb";
($ca, $cb) = (0, 0);
$k = 1;
++($k ? $ca : $cb);
($k ? $ca : $cb) += 10;
my $ref = \($k ? $ca : $cb);
$$ref .= "!";
my @ta = (1, 2);
my @tb = (3);
(($k ? @ta : @tb)) = (8, 9, 10);
my $picked_array = shape(@ta) . "|" . shape(@tb);
table("?: as a variable",
    [ "a true condition picks the first",  $after_true,   "5 0" ],
    [ "a false condition picks the second", $after_false, "5 6" ],
    [ "incremented, assigned with +=, referenced", "$ca $cb", "11! 0" ],
    [ "arrays in list assignment",         $picked_array, "8,9,10|3" ],
);

# ---- an assignment is the variable assigned
my $t = 5;
(my $u = $t) += 2;
my $v = 1;
($v = 5)++;
my $s = "x";
($s .= "y") .= "z";
my $m = 1;
($m += 2) *= 3;
my $z = 0;
($z ||= 3) += 1;
my $y = 2;
($y &&= 4) *= 2;
my $d;
($d //= 5) .= "d";
my $keep = 7;
($keep ||= 100) += 1;
my $zz = 0;
my $from_or = ($zz ||= 3);
my ($c1, $c2, $c3);
$c1 = $c2 = $c3 = 7;
my ($e, $f) = (1, 3);
$e += $f *= 2;
table("assignments and assignment operators yield their variable",
    [ "a copy changed after assignment",   "$t $u",   "5 7" ],
    [ "post-increment of an assignment",   $v,        "6" ],
    [ ".= of .=",                          $s,        "xyz" ],
    [ "*= of +=",                          $m,        "9" ],
    [ "||= on a false value, then +=",     $z,        "4" ],
    [ "&&= on a true value, then *=",      $y,        "8" ],
    [ "//= on undef, then .=",             $d,        "5d" ],
    [ "||= keeps a true value",            $keep,     "8" ],
    [ "the value of ||=",                  $from_or,  "3" ],
    [ "chained assignment",                "$c1$c2$c3", "777" ],
    [ "an operator assignment's value",    "$e $f",   "7 6" ],
);

# ---- list assignment copies the right side before it assigns
my ($p, $q) = (1, 2);
($p, $q) = ($q, $p);
my @sw = (1, 2, 3);
@sw[0, 2] = @sw[2, 0];
my @d2 = (1, 2);
@d2 = ($d2[1], $d2[0]);
my @pre = (1, 2);
@pre = (0, @pre);
my %hs = (a => 1, b => 2);
@hs{'a', 'b'} = @hs{'b', 'a'};
my %he = (a => 1, b => 2);
($he{a}, $he{b}) = ($he{b}, $he{a});
my %grow = (a => 1);
%grow = (%grow, b => 2);
table("swaps and self-assignment",
    [ "two scalars",                       "$p $q",           "2 1" ],
    [ "array slice ends",                  shape(@sw),        "3,2,1" ],
    [ "an array from its own elements",    shape(@d2),        "2,1" ],
    [ "an array from a list holding it",   shape(@pre),       "0,1,2" ],
    [ "hash slice",                        "$hs{a}$hs{b}",    "21" ],
    [ "hash elements",                     "$he{a}$he{b}",    "21" ],
    [ "a hash from itself and more",       scalar(keys %grow) . " $grow{a}$grow{b}", "2 12" ],
);

# ---- slices and elements as targets
my @a = (10, 20, 30);
@a[1, 4] = ("x", "y");
my $grown = scalar(@a) . " $a[1] $a[4] " . shape($a[3]);
my %h;
@h{'a', 'b', 'c'} = (1, 2);
my $hsl = "$h{a}$h{b} " . (exists $h{c} ? "exists" : "absent") . " " . shape($h{c});
my @b = (1, 2, 3);
$#b = 0;
my $shrunk = shape(@b);
$#b++;
my $regrown = scalar(@b);
my @sl = (1, 2, 3);
my ($s1, $s2) = @sl[1, 2];
my ($l1, $l2) = (1, 2, 3)[2, 0];
my %auto;
$auto{a}{b} = 1;
my $aref;
$aref->[2] = 1;
my @loop = (1, 2, 3);
for my $el (@loop) { $el *= 2 }
table("slices, elements and last indices as targets",
    [ "an array slice past the end grows the array", $grown, "5 x y u" ],
    [ "a hash slice with fewer values",    $hsl,                  "12 exists u" ],
    [ "assigning the last index shrinks",  $shrunk,               "1" ],
    [ "incrementing the last index grows", $regrown,              "2" ],
    [ "an array slice on the right",       "$s1$s2",              "23" ],
    [ "a list slice on the right",         "$l1$l2",              "31" ],
    [ "a nested element makes its hash",   ref($auto{a}),         "HASH" ],
    [ "an element through undef makes the array", scalar(@$aref), "3" ],
    [ "a loop variable is the element",    shape(@loop),          "2,4,6" ],
);

# ---- local on elements, slices and lists of globals
our @ga = (1, 2, 3);
our %gh = (a => 1, b => 2, c => 3, n => { b => 1 });
our ($g1, $g2) = (1, 2);
sub second { $ga[1] }
my ($in_elem, $in_neg, $in_far, $in_slice, $in_new, $in_nested, $in_list);
{ local $ga[1] = 9; $in_elem = second() }
{ local $ga[-1] = 7; $in_neg = $ga[2] }
{ local $ga[5] = 1; $in_far = scalar(@ga) }
{ local @gh{'a', 'b'} = (8, 9); $in_slice = "$gh{a}$gh{b}$gh{c}" }
{ local $gh{new} = 2; $in_new = $gh{new} }
{ local $gh{n}{b} = 2; $in_nested = $gh{n}{b} }
{ local ($g1, $g2) = (5, 6); $in_list = "$g1$g2" }
our $gs = 5;
my ($own_scalar, $own_array, $own_hash, $own_elem);
{ local $gs = $gs + 1; $own_scalar = $gs }
{ local @ga = (@ga, 4); $own_array = scalar(@ga) }
{ local %gh = (%gh, z => 1); $own_hash = scalar(keys %gh) }
{ local $ga[0] = $ga[0] * 10; $own_elem = $ga[0] }
table("local on elements and slices is undone at the end of the block",
    [ "an element, seen by a sub",         "$in_elem " . second(),                 "9 2" ],
    [ "a negative subscript",              "$in_neg $ga[2]",                       "7 3" ],
    [ "an element past the end",           "$in_far " . scalar(@ga),               "6 3" ],
    [ "a hash slice",                      "$in_slice $gh{a}$gh{b}$gh{c}",         "893 123" ],
    [ "a new key is deleted again",        "$in_new " . (exists $gh{new} ? "y" : "n"), "2 n" ],
    [ "an element of a nested hash",       "$in_nested $gh{n}{b}",                 "2 1" ],
    [ "a list of globals",                 "$in_list $g1$g2",                      "56 12" ],
    [ "a scalar from its own old value",   "$own_scalar $gs",                      "6 5" ],
    [ "an array from its own old elements", "$own_array " . scalar(@ga),          "4 3" ],
    [ "a hash from its own old pairs",     "$own_hash " . scalar(keys %gh),        "5 4" ],
    [ "an element from its own old value", "$own_elem $ga[0]",                     "10 1" ],
);
my @la_loc = (1, 2);
my %lh_loc = (k => 1);
my $hr = { x => 1 };
my $ar = [1];
my ($in_lex, $in_lex_slice, $in_ref, $in_aref);
{ local $la_loc[0] = 5; local $lh_loc{k} = 6; local $lh_loc{n} = 1; $in_lex = "$la_loc[0] $lh_loc{k} $lh_loc{n}" }
{ local @la_loc[0, 1] = (7, 8); $in_lex_slice = "$la_loc[0]$la_loc[1]" }
{ local $hr->{x} = 2; local $hr->{y} = 3; $in_ref = "$hr->{x}$hr->{y}" }
{ local $ar->[3] = 1; $in_aref = scalar(@$ar) }
table("local on elements of lexical and referenced containers",
    [ "elements of lexicals",              "$in_lex|$la_loc[0] $lh_loc{k} " . (exists $lh_loc{n} ? "y" : "n"), "5 6 1|1 1 n" ],
    [ "a slice of a lexical array",        "$in_lex_slice $la_loc[0]$la_loc[1]", "78 12" ],
    [ "elements through a hash reference", "$in_ref $hr->{x} " . (exists $hr->{y} ? "y" : "n"), "23 1 n" ],
    [ "an element past the end through a reference", "$in_aref " . scalar(@$ar), "4 1" ],
);

# ---- references to lists, and lvalue subs
my @ra = (1, 2, 3);
my @elem_refs = \(@ra);
${$elem_refs[0]} = 5;
my @mixed = \(@ra, my $lone);
my @decl = \(my $x1, my $x2);
${$decl[1]} = 4;
my $new_ref = \my @fresh;
my $gx = 1;
my @la = (1, 2);
sub lv :lvalue { $gx }
sub lv_elem :lvalue { $la[1] }
sub lv_cond :lvalue { $_[0] ? $gx : $la[0] }
lv() = 5;
lv_elem()++;
lv_cond(0) = 9;
table("references to lists and lvalue subs",
    [ "\\ of a parenthesised array: one per element", scalar(@elem_refs) . " $ra[0]", "3 5" ],
    [ "\\ of a list with an array: the array itself", scalar(@mixed) . " " . ref($mixed[0]), "2 ARRAY" ],
    [ "\\ of declarations",                $x2,             "4" ],
    [ "\\ of a declared array",            ref($new_ref),   "ARRAY" ],
    [ "an lvalue sub's scalar",            $gx,             "5" ],
    [ "an lvalue sub's element",           $la[1],          "3" ],
    [ "an lvalue sub's ?:",                $la[0],          "9" ],
);
done();
