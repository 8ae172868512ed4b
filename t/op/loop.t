# Loops and their exits: while, until, the three-part for, bare blocks, foreach over lists, arrays and
# ranges; last, next and redo, by the nearest loop and by label.
print "1..31\n";
my $t = 0;

# ---- plain loops
my $i = 0; my $s = "";
while ($i < 5) { $s .= $i; $i++ }
$t++; print "not " unless $s eq "01234"; print "ok $t - while counts\n";
$i = 0; $s = "";
until ($i >= 3) { $s .= $i; $i++ }
$t++; print "not " unless $s eq "012"; print "ok $t - until counts\n";
$s = "";
for (my $j = 0; $j < 6; $j++) { next if $j % 2; $s .= $j }
$t++; print "not " unless $s eq "024"; print "ok $t - three-part for with next\n";
$i = 0; $s = "";
while (1) { $i++; last if $i > 3; $s .= $i }
$t++; print "not " unless "$s/$i" eq "123/4"; print "ok $t - last leaves an endless while\n";
$i = 0; $s = "";
while ($i < 4) { next if $i == 2; $s .= $i } continue { $i++ }
$t++; print "not " unless $s eq "013"; print "ok $t - next runs the continue block\n";
my $k = 0;
{ $k++; redo if $k < 3; }
$t++; print "not " unless $k == 3; print "ok $t - redo repeats a bare block\n";
$s = "";
{ $s .= "a"; last; $s .= "b"; }
$t++; print "not " unless $s eq "a"; print "ok $t - last leaves a bare block\n";

# ---- foreach
$s = "";
for my $x (3, 1, 2) { $s .= $x }
$t++; print "not " unless $s eq "312"; print "ok $t - foreach over a list\n";
my @a = (1, 2, 3);
for (@a) { $_ *= 10 }
$t++; print "not " unless "$a[0] $a[1] $a[2]" eq "10 20 30"; print "ok $t - the loop variable aliases the elements\n";
$s = "";
for my $x (reverse @a) { $s .= "$x," }
$t++; print "not " unless $s eq "30,20,10,"; print "ok $t - reverse walks the array from its end\n";
$s = "";
for my $x (reverse 1, 2, 3) { $s .= $x }
$t++; print "not " unless $s eq "321"; print "ok $t - reverse walks a list from its end\n";
my @e;
$s = "none";
for my $x (@e) { $s = "some" }
$t++; print "not " unless $s eq "none"; print "ok $t - an empty array gives no iteration\n";

# ---- ranges: left bound, right bound, what the loop sees, what is tested
my @cases = (
    1, 4, "1234", "integer range",
    -2, 1, "-2-101", "negative bounds",
    "a", "e", "abcde", "string range",
    "aa", "ad", "aaabacad", "string range of two letters",
    "09", "12", "09101112", "a leading zero makes a string range",
    "9", "12", "9101112", "numeric strings make an integer range",
    3, 1, "", "a range running down is empty",
    "x", undef, "", "an undefined right bound is the empty string",
    9223372036854775806, 9223372036854775807, "92233720368547758069223372036854775807",
        "a range ending at the largest integer stops there",
    -9223372036854775807, -9223372036854775806, "-9223372036854775807-9223372036854775806",
        "bounds just above the smallest integer are allowed",
);
for (my $c = 0; $c < @cases; $c += 4) {
    my $got = "";
    for my $x ($cases[$c] .. $cases[$c + 1]) { $got .= $x }
    $t++; print "not " unless $got eq $cases[$c + 2]; print "ok $t - $cases[$c + 3]\n";
}

# ---- the loop variable afterwards
our $g = "outer";
for $g (1 .. 2) { }
$t++; print "not " unless $g eq "outer"; print "ok $t - a global loop variable gets its value back\n";
my $lex = "lexical";
for $lex (1 .. 2) { }
$t++; print "not " unless $lex eq "lexical"; print "ok $t - a lexical loop variable gets its value back\n";

# ---- labels
$s = "";
OUTER: for my $x (1 .. 3) { for my $y (1 .. 3) { next OUTER if $y == 2; $s .= "$x$y " } }
$t++; print "not " unless $s eq "11 21 31 "; print "ok $t - next with a label continues the outer loop\n";
$s = "";
OUTER: for my $x (1 .. 3) { for my $y (1 .. 3) { last OUTER if $x == 2; $s .= "$x$y " } }
$t++; print "not " unless $s eq "11 12 13 "; print "ok $t - last with a label skips the inner loops\n";
$s = "";
LOOP: for my $x (1 .. 2) { loop: for my $y (1 .. 2) { $s .= "$x$y "; last LOOP } }
$t++; print "not " unless $s eq "11 "; print "ok $t - labels match with their case\n";

# ---- redo
$s = ""; my $n = 0;
for my $x (1 .. 3) { $n++; $s .= $x; redo if $n == 2 }
$t++; print "not " unless $s eq "1223"; print "ok $t - redo repeats the iteration without stepping\n";
my @q = (1, 2, 0, 3); my $qi = 0; $s = ""; $n = 0;
while (my $x = $q[$qi++]) { $s .= $x; $n++; redo if $n == 1 }
$t++; print "not " unless $s eq "112"; print "ok $t - redo in while (my \$x = ...) keeps \$x\n";

# ---- what the body leaves behind
our $v = 0;
$s = "";
for my $x (1 .. 2) { { local $v = 5; next } } continue { $s .= $v }
$t++; print "not " unless $s eq "00"; print "ok $t - next restores what nested scopes localised before the continue block\n";
my @r = (9, do { 1; for my $x (1, 2, 3) { last } }, 8);
$t++; print "not " unless @r == 2; print "ok $t - last from a foreach over a list leaves nothing behind\n";
