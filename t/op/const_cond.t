# Conditions decided at compile time: a bareword or a constant as the test of a loop or a conditional.
# The branch that can never run is dropped; what is left runs as the text says.
print "1..15\n";
my $s;
$s = ""; until (l) { $s .= "body" } $s .= "after";
my $until_bare = $s;
$s = ""; until (l) { $s .= "body" } continue { $s .= "cont" } $s .= "after";
my $until_bare_cont = $s;
$s = ""; LOOP: until (1) { $s .= "body"; last LOOP } $s .= "after";
my $until_one = $s;
$s = ""; while (0) { $s .= "body" } continue { $s .= "cont" } $s .= "after";
my $while_zero = $s;
$s = ""; for (; 0;) { $s .= "body" } $s .= "after";
my $for_zero = $s;
$s = ""; do { $s .= "once" } until l;
my $do_until_bare = $s;
$s = ""; do { $s .= "once" } until 1;
my $do_until_one = $s;
$s = ""; do { $s .= "once" } while 0;
my $do_while_zero = $s;
$s = ""; $s .= "body" until l; $s .= "after";
my $stmt_until_bare = $s;
$s = ""; if (l) { $s .= "then" } else { $s .= "else" }
my $if_bare = $s;
$s = ""; unless (l) { $s .= "then" } else { $s .= "else" }
my $unless_bare = $s;
$s = ""; if (0) { $s .= "a" } elsif (l) { $s .= "b" } else { $s .= "c" }
my $elsif_bare = $s;
my $cond_bare = l ? "yes" : "no";
$s = ""; l && ($s .= "and"); l || ($s .= "or");
my $logical_bare = $s;
$s = ""; 0 and $s .= "and"; 1 or $s .= "or"; 1 and $s .= "and1"; 0 or $s .= "or0";
my $logical_const = $s;

my @cases = (
    $until_bare, "after", "until a bareword runs no body",
    $until_bare_cont, "after", "until a bareword runs neither body nor continue block",
    $until_one, "after", "a labelled until 1 runs no body",
    $while_zero, "after", "while 0 runs neither body nor continue block",
    $for_zero, "after", "a three-part for with a false test runs no body",
    $do_until_bare, "once", "do BLOCK until a bareword runs the block once",
    $do_until_one, "once", "do BLOCK until 1 runs the block once",
    $do_while_zero, "once", "do BLOCK while 0 runs the block once",
    $stmt_until_bare, "after", "a statement until a bareword never runs",
    $if_bare, "then", "if a bareword takes the then branch",
    $unless_bare, "else", "unless a bareword takes the else branch",
    $elsif_bare, "b", "elsif a bareword takes its branch",
    $cond_bare, "yes", "a bareword before ?: picks the first value",
    $logical_bare, "and", "a bareword before && runs the right side, before || does not",
    $logical_const, "and1or0", "constants before and/or run the right side only when it decides",
);
my $t = 0;
for (my $c = 0; $c < @cases; $c += 3) {
    $t++; print "not " unless $cases[$c] eq $cases[$c + 1]; print "ok $t - $cases[$c + 2]\n";
}
