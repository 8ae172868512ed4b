# A case-insensitive literal after a quantifier on a character string. The quantifier tries what follows only
# where the next character can begin the literal; a character with more than two case forms (the titlecase
# digraphs, the sigmas, the Kelvin sign, the long s, the micro sign) must count as a start as well. The
# places are python3's re's under IGNORECASE, written out.
use Testkit;

sub as_chars { my $s = shift; $s .= "\x{100}"; chop $s; return $s }
my @cases = (
    [".?\x{1c5}", "\x{e9}\x{1c5}", "0-2"],   [".?\x{1c6}", "\x{e9}\x{1c5}", "0-2"],
    ["a?\x{1c4}", "\x{1c5}", "0-1"],         ["(?:a|b)?\x{1c5}", "b\x{1c4}", "0-2"],
    ["x*k", "\x{212a}", "0-1"],              [".?K", "a\x{212a}", "0-2"],
    ["b+s", "bb\x{17f}", "0-3"],             [".?\x{3c3}", "a\x{3c2}", "0-2"],
    ["a*?\x{b5}", "a\x{3bc}", "0-2"],        [".?\x{1c8}", "\x{1c7}", "0-1"],
    ["x?\x{3b8}", "\x{3d1}", "0-1"],         ["(a)?\x{1c5}z", "a\x{1c6}z", "0-3"],
    ["(?:ab)*\x{1c5}", "ab\x{1c4}", "0-3"],  ["(ab)+\x{1c6}", "abab\x{1c5}", "0-5"],
    [".?\x{1c5}", "\x{e9}\x{e9}", "none"],
);
plan(2 * @cases);
for my $c (@cases) {
    my ($p, $s, $want) = @$c;
    my $what = join(".", map { sprintf "%x", ord } split //, $p) . " on " . join(".", map { sprintf "%x", ord } split //, $s);
    my $got = as_chars($s) =~ /$p/i ? "$-[0]-$+[0]" : "none";
    is($got, $want, "/$what/i");
    my ($subject, @g) = (as_chars($s));
    push @g, "$-[0]-$+[0]" while $subject =~ /$p/gi;
    is(join(",", @g) || "none", $want, "/$what/gi");
}
done();
