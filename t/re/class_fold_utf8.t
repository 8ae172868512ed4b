# Case-insensitive classes on character strings: a member from 128 to 255, or one of a wide range, matches
# the other forms of its Unicode case, as a literal does, and a negated class refuses them. On a byte string those
# members keep their own case only. The places are python3's re's under IGNORECASE, written out.
use Testkit;

sub as_chars { my $s = shift; $s .= "\x{100}"; chop $s; return $s }
my @cases = (
    ["[b\x{e5}]", "\x{c5}", "0-1"],                  ["[b\x{c5}]", "\x{e5}", "0-1"],
    ["[\x{416}\x{e5}]", "\x{c5}", "0-1"],            ["[\x{416}\x{c9}]", "\x{e9}", "0-1"],
    ["x[b\x{e9}]+", "x\x{c9}\x{e9}\x{c9}", "0-4"],   ["[\x{3b1}-\x{3c9}\x{100}b]", "\x{c5}\x{100}", "1-2"],
    ["[\x{e0}-\x{fe}]+", "\x{c0}\x{de}\x{d7}", "0-2"], ["[^\x{e5}]", "\x{c5}", "none"],
    ["[^b\x{e5}]", "\x{c5}z", "1-2"],                ["[\x{b5}x]", "\x{3bc}", "0-1"],
    ["[\x{b5}x]", "\x{39c}", "0-1"],                 ["[\x{ff}x]", "\x{178}", "0-1"],
    ["[\x{e5}x]", "\x{212b}", "0-1"],                ["[\x{c0}-\x{c5}]", "\x{e3}", "0-1"],
    ["[\x{c5}b]{2}", "\x{e5}\x{c5}", "0-2"],         ["(?:z|[\x{e9}b])+", "\x{c9}z\x{e9}", "0-3"],
    # a wide range matches its members' other case too
    ["[\x{391}-\x{3a9}]", "\x{3b1}", "0-1"],           ["[\x{391}-\x{3a9}x]+", "\x{3b1}\x{3c9}\x{391}", "0-3"],
    ["[\x{410}-\x{42f}]", "\x{430}", "0-1"],           ["[\x{100}-\x{100}]", "\x{101}", "0-1"],
    ["[^\x{410}-\x{42f}]", "\x{436}z", "1-2"],         ["[\x{100}-\x{17f}]", "\x{212a}", "none"],
    # the three sigmas stand for each other
    ["[\x{3c2}x]", "\x{3a3}", "0-1"],                   ["[\x{3a3}x]", "\x{3c2}", "0-1"],
    ["[\x{3c3}x]", "\x{3c2}", "0-1"],
);
plan(scalar(@cases) + 2);
for my $c (@cases) {
    my ($p, $s, $want) = @$c;
    my $what = join(".", map { sprintf "%x", ord } split //, $p) . " on " . join(".", map { sprintf "%x", ord } split //, $s);
    is(as_chars($s) =~ /$p/i ? "$-[0]-$+[0]" : "none", $want, "/$what/i");
}
my $bytes = "\x{c5}";
ok($bytes !~ /[b\x{e5}]/i, "a byte string keeps the member's own case");
ok("\x{e5}" =~ /[b\x{e5}]/i, "a byte string matches the member itself");
done();
