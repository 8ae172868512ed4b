# A scalar //g of a pure literal is a substring search from pos: the positions, offsets, pos after the
# last failure and the current match must be those of the general matcher, which the same literal followed
# by an empty lookahead still runs.
use Testkit;

do "./fixtures/walk_g.tn" or die "fixtures: $@ $!";

my @literals = ('ca', 'a', 'aa', 'abcab', 'xyz', ' ', '.', "\x{e9}", 'caca', 'longer literal here');
my @subjects = ('', 'ca', 'cacaca', 'xcaxxca', 'aaaaa', 'abcabcab', 'abcabcabcab', 'no match at all', ' . . ',
                "\x{e9}t\x{e9}", 'cacacaca', 'a longer literal here and a longer literal here', 'c');
my ($checked, @wrong) = (0);
for my $lit (@literals) {
    my $fast = qr/\Q$lit\E/;
    my $slow = qr/\Q$lit\E(?=)/;
    for my $s (@subjects, map { my $u = $_ . "\x{100}"; chop $u; $u } @subjects) {
        for my $start (undef, 0, 1, 3, length $s) {
            "x" =~ /x/;    # a known current match before each walk
            my $got = walk($s, $fast, $start);
            "x" =~ /x/;
            my $want = walk($s, $slow, $start);
            $checked++;
            push @wrong, "/$lit/ on '$s' from " . ($start // 'u') . ": $got, want $want" if $got ne $want;
        }
    }
}
ok($checked > 500, "the table was run ($checked cases)");
is(join("\n", @wrong), "", "each scalar //g walk of a literal is the general matcher's");

my $s = "xcaxxcay";
my @pos;
push @pos, pos($s) while $s =~ /ca/g;
is("@pos", "3 7", "the positions after each match");
ok(!defined pos($s), "pos is reset by the failure that ends the loop");
$s =~ /ca/g;
is(substr($s, $-[0], $+[0] - $-[0]), "ca", "the match is the current one");
is("$-[0] $+[0]", "1 3", "and for \@- and \@+");
pos($s) = 4;
ok(($s =~ /ca/g) && pos($s) == 7, "a search starts at a pos set by assignment");
pos($s) = 4;
ok(!($s =~ /q/gc) && pos($s) == 4, "a failure under /c keeps pos");
my $short = "c";
pos($short) = 1;
ok(!($short =~ /ca/g) && pos($short) == 1, "a subject shorter than the literal leaves pos as it was");
$s = "aXbXc";
my $n = 0;
$n++ while $s =~ /X/g;
is($n, 2, "a loop counts every match");
$s = "ab";
$s =~ /b/g;
ok(!($s =~ /a/g), "a search from pos does not look back");
ok(defined($s =~ /a/g) && pos($s) == 1, "after the failure it starts again from the beginning");
done();
