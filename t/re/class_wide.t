# Classes with members above 255 on character strings. A class lists its wide members in the order they are
# written, not in ascending order, so every member must be found whichever comes first; and a member stands
# for itself only. The places are
# python3's re's, written out.
use Testkit;

my @cases = (
    ["[\x{300}\x{100}]", "\x{100}", "0-1"],
    ["[\x{3b1}-\x{3c9}\x{100}]", "\x{100}", "0-1"],
    ["[\x{3b1}-\x{3c9}\x{ff}-\x{100}]", "a\x{100}", "1-2"],
    ["[\x{300}-\x{301}\x{100}z]", "\x{100}", "0-1"],
    ["[\x{416}\x{3b1}-\x{3c9}\x{101}\x{100}]+", "\x{101}\x{100}\x{3b2}\x{416}", "0-4"],
    ["[^\x{300}\x{100}]", "\x{100}\x{300}x", "2-3"],
    ["x[\x{2000}\x{400}\x{200}]{2}", "x\x{200}\x{400}", "0-3"],
    # without /i the sigmas are three characters
    ["[\x{3a3}]", "\x{3c3}", "none"],
    ["[\x{3c2}]", "\x{3c3}", "none"],
    ["[\x{3c2}x]", "\x{3a3}", "none"],
    ["[\x{3a3}x]", "a\x{3a3}", "1-2"],
);
plan(scalar @cases);
for my $c (@cases) {
    my ($p, $s, $want) = @$c;
    my $what = join(".", map { sprintf "%x", ord } split //, $p) . " on " . join(".", map { sprintf "%x", ord } split //, $s);
    is($s =~ /$p/ ? "$-[0]-$+[0]" : "none", $want, "/$what/");
}
done();
