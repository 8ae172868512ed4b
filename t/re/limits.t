# Patterns that would backtrack exponentially end, on short and on long subjects; a recursion a million
# levels deep runs on the matcher's own stack, and recursion that does not move ends with its message
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# A match that takes longer than the alarm allows dies with "timeout" once it ends (signals wait for
# the match), so a slow match fails its case instead of passing late.
$SIG{ALRM} = sub { die "timeout\n" };
sub bounded {
    my ($code) = @_;
    alarm 60;
    my $r = $code->();
    alarm 0;
    $r;
}

for my $n (30, 50, 5000) {
    my $a = "a" x $n;
    my $words = "ab " x $n;
    match_table(
        [sub { bounded(sub { /(a|a)*b/ && got() }) }, $a, "no", "(a|a)*b against $n a's"],
        [sub { bounded(sub { /(a|a)*b/ && got() }) }, "${a}b", "<${a}b>(a)", "(a|a)*b against $n a's and a b"],
        [sub { bounded(sub { /^(a|a)*b/ && got() }) }, "$a!b", "no", "^(a|a)*b against $n a's, a bang and a b"],
        [sub { bounded(sub { /^(a|aa)*c/ && got() }) }, "$a!c", "no", "^(a|aa)*c against $n a's"],
        [sub { bounded(sub { /^(a*)*c/ && got() }) }, "$a!c", "no", "^(a*)*c against $n a's"],
        [sub { bounded(sub { /^(a+)+c/ && got() }) }, "$a!c", "no", "^(a+)+c against $n a's"],
        [sub { bounded(sub { /^((a+)*)*c/ && got() }) }, "$a!c", "no", "^((a+)*)*c against $n a's"],
        [sub { bounded(sub { /^(?:a|(a))*c/ && got() }) }, "$a!c", "no", "a loop with a group in one alternative against $n a's"],
        [sub { bounded(sub { /^(?:a|a|a)*?c/ && got() }) }, "$a!c", "no", "a lazy loop of three equal alternatives against $n a's"],
        [sub { bounded(sub { /^(?:(?=a)a|a)*c/ && got() }) }, "$a!c", "no", "a loop with a lookahead inside against $n a's"],
        [sub { bounded(sub { /(a|aa)*c$/ && $-[0] }) }, "$a!c", $n + 1, "an unanchored loop tried from every start against $n a's"],
        [sub { bounded(sub { /^(\w+\s?)*$/ && got() }) }, "$words!", "no", "^(\\w+\\s?)*\$ against $n words and a bang"],
    );
}

# A general loop goes on past 32766 iterations, warning once per match when regexp warnings are on;
# a counted one stops at its maximum.
my @warned;
$SIG{__WARN__} = sub { push @warned, $_[0] };
my $long = "a" x 40000;
{
    use warnings;
    is(($long =~ /^(?:a|bb)*$/ ? "matched" : "no") . " " . scalar(@warned), "matched 1", "a greedy loop of 40000 iterations");
    is($warned[0] =~ /^Complex regular subexpression recursion limit \(32766\) exceeded at / ? 1 : $warned[0], 1,
       "its warning");
    is(("${long}b" =~ /^(a|bb)*b$/ ? length($1) : "no") . " " . scalar(@warned), "1 2", "warned again by the next match");
    is(($long =~ /^(?:a|bb)*?$/ ? "matched" : "no"), "matched", "a lazy loop of 40000 iterations");
    is(($long =~ /^(?:a|bb){2,32766}$/ ? "matched" : "no"), "no", "a counted loop stops at its maximum");
    is((substr($long, 0, 32766) =~ /^(?:a|bb){2,32766}$/ ? "matched" : "no"), "matched", "which it may reach");
}
@warned = ();
is(($long =~ /^(?:a|bb)*$/ ? "matched" : "no") . " " . scalar(@warned), "matched 0", "no warning without regexp warnings");

# Recursion that consumes a character per level nests as deep as the subject is long.
my $deep = 1000000;
my $balanced = ("a" x $deep) . ("b" x $deep);
is(bounded(sub { $balanced =~ /^(a(?1)?b)$/ ? length($1) : "no" }), 2 * $deep, "a recursion $deep levels deep");
is(bounded(sub { "${balanced}b" =~ /^(a(?1)?b)$/ ? "matched" : "no" }), "no", "which fails when one b is too many");
my $nested = ("(" x 100000) . (")" x 100000);
is(bounded(sub { $nested =~ /^(\((?1)*\))$/ ? length($1) : "no" }), 200000, "nested parentheses 100000 deep");

# Recursion that does not move ends with a message.
sub died { my ($code) = @_; eval { $code->(); 1 } ? "no error" : $@ =~ /^(.*? in regex)/ ? $1 : $@ }
is(died(sub { "a" =~ /(?R)/ }), "Infinite recursion in regex", "(?R) at once");
is(died(sub { "ab" =~ /a(?R)?b|(?R)/ }), "Infinite recursion in regex", "(?R) in an alternative that has not moved");
is(died(sub { "xyz" =~ /(a|(?2))(b|(?1))/ }),
   "Pattern subroutine nesting without pos change exceeded limit in regex", "two groups calling each other");

# Quantified groups nested deeper than the compiler's measure of a pattern's complexity can count, each
# level doubling it: the measure stops at its largest value, and the pattern compiles and matches.
for my $form ("(?:x%s)*y", "(x%s)+y", "(?:x%s){1,3}y", "(?:x%s|c)*?y") {
    for my $depth (31, 40, 64) {
        my $p = "a";
        $p = sprintf($form, $p) for 1 .. $depth;
        my $subject = "x" x $depth . "a" . "y" x $depth;
        is(bounded(sub { $subject =~ /^$p$/ ? "matched" : "no" }), "matched", "$depth levels of $form");
    }
}
done();
