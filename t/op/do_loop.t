# do BLOCK while/until runs its block once before the first test, whatever the condition is; a
# statement modifier loop on a plain statement tests first; do BLOCK if/unless is no loop at all.
my @cases = (
    # code, result of $j
    ['my $j = 5; do { $j++ } until $j > 0; $j',           6, 'do-until, true at once, runs once'],
    ['my $j = 5; do { $j++ } until $j > 7; $j',           8, 'do-until repeats until true'],
    ['my $j = 5; do { $j++ } while $j < 0; $j',           6, 'do-while, false at once, runs once'],
    ['my $j = 5; do { $j++ } while $j < 9; $j',           9, 'do-while repeats while true'],
    ['my $j = 5; do { $j++ } until 1; $j',                6, 'do-until constant true runs once'],
    ['my $j = 5; do { $j++ } while 0; $j',                6, 'do-while constant false runs once'],
    ['my $j = 5; eval { do { $j++; die "\n" if $j > 7 } while 1 }; $j', 8, 'do-while constant true repeats'],
    ['my $j = 5; do { $j++ } until !($j < 99); $j',      99, 'do-until of a negation'],
    ['my $j = 5; do { $j++ } while !($j > 0); $j',        6, 'do-while of a negation, false at once'],
    ['my $j = 5; my $x = 1; do { $j++ } until $x; $j',    6, 'do-until of a variable'],
    ['my $j = 5; my $x; do { $j++ } while $x; $j',        6, 'do-while of a variable'],
    ['my $j = 5; do { $j++ } until $j > 0 && $j < 9; $j', 6, 'do-until of an and'],
    ['my $j = 5; do { $j++ } until $j > 0 || 0; $j',      6, 'do-until of an or'],
    ['my $j = 5; do { $j++ } while $j < 0 || $j > 9; $j', 6, 'do-while of an or'],
    ['my $j = 5; do { $j++ } unless $j > 0; $j',          5, 'do-unless is no loop'],
    ['my $j = 5; do { $j++ } if $j < 0; $j',              5, 'do-if is no loop'],
    ['my $j = 5; $j++ until $j > 0; $j',                  5, 'statement until tests first'],
    ['my $j = 5; $j++ while $j < 0; $j',                  5, 'statement while tests first'],
    ['my $j = 5; $j++ until $j > 7; $j',                  8, 'statement until repeats'],
);
print "1.." . scalar(@cases) . "\n";
my $t = 0;
for my $c (@cases) {
    my ($code, $want, $what) = @$c;
    my $got = eval $code;
    $got = "died: $@" if $@;
    $t++;
    print "not " unless defined $got && $got eq $want;
    print "ok $t - $what\n";
    print "# got ", (defined $got ? $got : 'undef'), ", want $want\n" unless defined $got && $got eq $want;
}
