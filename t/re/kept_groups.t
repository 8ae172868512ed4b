# A failed match of the pattern that made the current groups leaves them as they were: with few groups and with
# more than sixteen, after a plain match and at the end of a /g loop. Each failing subject gets past the
# search for the pattern's fixed text, so that the attempt itself fails.
use Testkit;

my @tries = ("abcdefghijklmnopqrs7", "abcdefghijklmnopqrsx");
my @seen;
for my $subject (@tries) {
    my $ok = $subject =~ /(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)(r)(s)(\d)/;
    push @seen, ($ok ? "yes" : "no") . ":" . join("", map { defined $$_ ? $$_ : "u" } 1 .. 20);
}
is($seen[0], "yes:abcdefghijklmnopqrs7", "twenty groups set by a match");
is($seen[1], "no:abcdefghijklmnopqrs7", "a failed match of the same pattern keeps all twenty");

@seen = ();
for my $subject ("x1y2", "zz") {
    my $ok = $subject =~ /(\w)(\d)/;
    push @seen, ($ok ? "yes" : "no") . ":$1$2:$&";
}
is($seen[0], "yes:x1:x1", "two groups set by a match");
is($seen[1], "no:x1:x1", "a failed match keeps the groups and the whole match");

my $text = "2024-01-02 and 2025-11-30 or 2026-12-3x";
my $n = 0;
$n++ while $text =~ /(\d{4})-(\d\d)-(\d\d)/g;
is("$n:$1:$2:$3", "2:2025:11:30", "the end of a /g loop leaves the groups of its last match");

my $s = "k" . join("", "a" .. "r") . "1k" . join("", "A" .. "R") . "2k" . join("", "a" .. "r") . "x";
$n = 0;
$n++ while $s =~ /k(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)\d/g;
is("$n:$1:$18", "2:A:R", "the end of a /g loop with eighteen groups");

done();
