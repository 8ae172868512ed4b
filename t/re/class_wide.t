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
# A negated class after an optional part, in a pattern with wide characters: every place where the class
# admits the character is a start, wide characters included.
my $subject = "1\x{1c5}\x{150}F";
my @walks = ("(?:0(?:\x{ff}|\x{1c4}))?[^ ]", "(?:0(?:a|\x{1c4}))?[^ ]", "(?:0(?:\x{100}|\x{1c4}))?[^a]",
             "((\\A)0{2,}?(\x{ff}|\x{1c4})+?)*?[^ ]", "(?:x\x{100})?[^ b]");
plan(@cases + @walks);
for my $c (@cases) {
    my ($p, $s, $want) = @$c;
    my $what = join(".", map { sprintf "%x", ord } split //, $p) . " on " . join(".", map { sprintf "%x", ord } split //, $s);
    is($s =~ /$p/ ? "$-[0]-$+[0]" : "none", $want, "/$what/");
}
for my $p (@walks) {
    my @starts;
    push @starts, $-[0] while $subject =~ /$p/g;
    is("@starts", "0 1 2 3", "//g of " . join(".", map { sprintf "%x", ord } split //, $p));
}
done();
