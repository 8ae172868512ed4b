# Patterns whose classes or study a script gets wrong: the compile error or warning it sees, with the marker.
my @bad = (
    ['x[z-a]', 'Invalid [] range "z-a" in regex; marked by <-- HERE in m/x[z-a <-- HERE ]/'],
    ['[[:foo:]]', 'POSIX class [:foo:] unknown in regex; marked by <-- HERE in m/[[:foo:] <-- HERE ]/'],
    ['[[=a=]]', 'POSIX syntax [= =] is reserved for future extensions in regex; marked by <-- HERE in m/[[=a=] <-- HERE ]/'],
    ['[\x{41]', 'Missing right brace on \x{} in regex; marked by <-- HERE in m/[\x <-- HERE {41]/'],
    ['[\p{ }]', 'Empty \p{} in regex; marked by <-- HERE in m/[\p <-- HERE { }]/'],
    ['(?<=a|bc)x', 'Variable length lookbehind not implemented in regex m/(?<=a|bc)x/'],
);
my @warned = (
    ['[\d-z]', 'False [] range "\d-" in regex; marked by <-- HERE in m/[\d- <-- HERE z]/'],
    ['[a-\d]', 'False [] range "a-\d" in regex; marked by <-- HERE in m/[a-\d <-- HERE ]/'],
    ['[:alpha:]', 'POSIX syntax [: :] belongs inside character classes in regex; marked by <-- HERE in m/[:alpha:] <-- HERE /'],
    ['[\q]', 'Unrecognized escape \q in character class passed through in regex; marked by <-- HERE in m/[\q <-- HERE ]/'],
    ['(?:^){2}a', 'Quantifier unexpected on zero-length expression in regex; marked by <-- HERE in m/(?:^){2}a <-- HERE /'],
);
my @quiet = ('[a-z\d]', '(^){2}a', '(?:^)?a', '[[:alpha]');
use Testkit;
plan(@bad + @warned + @quiet);
my $w;
local $SIG{__WARN__} = sub { $w .= $_[0] };
for my $case (@bad) {
    my ($pat, $msg) = @$case;
    my $ok = eval "0 and m/$pat/; 1";
    ok(!$ok && index($@, $msg) == 0, "$pat fails to compile");
}
for my $case (@warned) {
    my ($pat, $msg) = @$case;
    $w = "";
    my $ok = eval "use warnings; 0 and m/$pat/; 1";
    ok($ok && index($w, $msg) == 0, "$pat warns");
}
for my $pat (@quiet) {
    $w = "";
    my $ok = eval "use warnings; 0 and m/$pat/; 1";
    ok($ok && $w eq "", "$pat compiles without a word");
}
done();
