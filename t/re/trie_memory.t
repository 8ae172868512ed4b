# A failing search through a loop over an alternation that compiles to a trie visits the trie a number of
# times that grows with the square of the subject; each visit's list of accepted words must be reused, not
# kept until the statement ends. Each size runs in a child of its own, which reports its peak memory.
use Testkit;

sub peak_kb {
    my ($pattern, $subject_code) = @_;
    my $code = 'my $s = ' . $subject_code . '; my $m = $s =~ /' . $pattern . '/ ? 1 : 0; '
             . 'open(my $st, "<", "/proc/self/status") or die; '
             . 'while (<$st>) { print "$m $1\n" if /^VmHWM:\s+(\d+)/ }';
    my $out = `$^X -e '$code'`;
    return $out =~ /^(\d) (\d+)$/ ? [$1, $2] : [undef, undef];
}

my @cases = (
    ['(a|b)*c\d', '("ab" x %d) . "cz"', "a captured alternation of characters"],
    ['(?:ab|ba|bb)*c\d', '("ab" x %d) . "cz"', "an alternation of words"],
    ['(a|ab|abc)*x\d', '("abc" x %d) . "xz"', "words that are prefixes of each other"],
);
for my $c (@cases) {
    my ($pattern, $subject, $what) = @$c;
    my $small = peak_kb($pattern, sprintf($subject, 200));
    my $large = peak_kb($pattern, sprintf($subject, 800));
    is($small->[0] . $large->[0], "00", "$what: the search fails");
    ok(defined $large->[1] && $large->[1] - $small->[1] < 20000,
       "$what: memory stays flat as the subject grows ($small->[1] KB, then $large->[1] KB)");
}
done();
