# Alternations of single characters compile to one class: every result (match, offsets, captures, //g
# positions, /i over the fold cases, UTF-8 subjects) must be what the same alternation gives when it is
# compiled as branches. The reference form opens each group with an empty comment, which changes nothing
# a match can see but keeps the alternation from being made a class.
use Testkit;

my @patterns = (
    '(?:a|b)*', '(?:a|b)+c', '^(?:a|b|c)$', '(a|b)', '(a|b)+', '(a|b)*?b', 'x(?:a|b){2,3}y', '(?:a|a)',
    '(?:a|-)+', '(?:-|a)+', '(?:\.|,)+', '(?:\||\))', '(?:_|9|Z)+', '(?:!|%|@)', '(?:=|:)', '(?: |#)',
    '(?i)(?:a|B)+', '(?i:(x|Y))', '(?:k|x)', '(?i)(?:k|x)', '(?i)(?:s|t)+', '(?i)(?:e|\x{e9})',
    '(?:\x{3c3}|x)', '(?|a|b)', '(?:a|b)(?=c)', '(?<!a)(?:b|c)', '((?:a|b))\1', '(?<n>a|b)\k<n>',
    '(?:a|b)++b', '(?>(?:a|b)*)', 'a(?:c|d)|ab',
);
my @subjects = ('', 'a', 'b', 'ab', 'abc', 'bbac', 'xaby', 'xababy', 'a-b-', '-a', '.,.', '|)', '_9Z', '!%@',
                '=:', ' #', 'ABab', 'xY', 'K', "\x{212A}", 'k', "\x{17F}", 'Sst', "\x{e9}E\x{c9}", "\x{3a3}\x{3c3}",
                'aab', 'aabb', 'bc', 'ac');

sub results {
    my ($re, $s) = @_;
    my @out;
    if (my @c = $s =~ $re) {
        push @out, "m[@-|@+|" . join(",", map { defined $_ ? $_ : 'u' } @c) . "]";
    } else {
        push @out, "nomatch";
    }
    my @pos;
    while ($s =~ /$re/g) {
        push @pos, pos($s) . ":" . $-[0];
        last if @pos > 50;
    }
    push @out, "g[@pos]";
    return join(" ", @out);
}

my ($checked, @wrong) = (0);
for my $p (@patterns) {
    (my $ref = $p) =~ s/(\((?:\?(?:[:|>]|i:|<\w+>))?)(?=[^()]*\|)/$1(?#)/g;
    die "no reference form for $p" if $ref eq $p;
    for my $flags ('', 'i') {
        my $re = $flags ? qr/(?i)$p/ : qr/$p/;
        my $rr = $flags ? qr/(?i)$ref/ : qr/$ref/;
        for my $s (@subjects, map { my $u = $_ . "\x{100}"; chop $u; $u } @subjects) {
            my ($got, $want) = (results($re, $s), results($rr, $s));
            $checked++;
            push @wrong, "/$p/$flags on '$s': $got, want $want" if $got ne $want;
        }
    }
}
ok($checked > 1000, "the table was run ($checked cases)");
is(join("\n", @wrong), "", "each alternation of single characters matches as its branches do");

# Results that hold whatever the compiled form, written out.
my @fixed = (
    ['aXbab' =~ /((?:a|b)+)$/ ? $1 : 'none', 'bab', 'a loop of the class and its capture'],
    [join(",", 'abcab' =~ /(a|b)/g), 'a,b,a,b', 'a capturing group over //g'],
    [("\x{212A}" =~ /^(?:k|x)$/i) ? 1 : 0, 1, 'the Kelvin sign folds to k under /i'],
    [("\x{17F}" =~ /^(?:s|x)$/i) ? 1 : 0, 1, 'the long s folds to s under /i'],
    [("AbBa" =~ /^(?:a|b)+$/i) ? 1 : 0, 1, '/i folds the class'],
    [join(",", map { defined $_ ? $_ : 'u' } "ba" =~ /(?:(a)|b)+/), 'a', 'a capture inside an alternative is no class'],
    [("a" =~ /^(?:a|)$/) ? 1 : 0, 1, 'an empty alternative is no class'],
);
is($_->[0], $_->[1], $_->[2]) for @fixed;
done();
