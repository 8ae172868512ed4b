# A //g of a lone repeated class (x* or x+ of a class of bytes, or of an alternation of single characters)
# on a byte string is a scan of bytes from pos, in scalar context and when only the matches are counted:
# the positions, offsets, pos after the last failure, the counts and the current match must be those of
# the general matcher, which the same pattern followed by an empty lookahead still runs.
use Testkit;

do "./fixtures/walk_g.tn" or die "fixtures: $@ $!";

# Counted in list context from a pos, then the current match and pos; then once more from where one scalar
# match left pos (after a zero-length match the next may not be empty there).
sub count {
    my ($s, $re, $start) = @_;
    pos($s) = $start if defined $start;
    my $n = () = $s =~ /$re/g;
    my @out = ($n, defined pos($s) ? pos($s) : 'u', defined $-[0] ? "$-[0],$+[0]" : 'u');
    pos($s) = $start if defined $start;
    if ($s =~ /$re/g) {
        my $m = () = $s =~ /$re/g;
        push @out, "then $m", defined $-[0] ? "$-[0],$+[0]" : 'u';
    }
    return join(" ", @out);
}

my @patterns = ('[abc]+', '(?:a|b|c)+', '[ab]*', '(?:a|b)*', '\S+', '\s*', '\d+', '\w*', '\W+', 'a+', 'b*',
                '[a-c]+', '[^x]+', '[ab]+?', '(?i)[AB]+', '[\x{e9}b]*');
my @subjects = ('', 'a', 'x', 'ab', 'abcab xyab ', 'xxabxx', 'aaaa', "ab\tc  12 3ab", 'no', ' . . ',
                "\x{e9}b\x{e9}", "b\n\nb", 'ba' x 20, "\xa0\x85 a");
my ($checked, @wrong) = (0);
for my $pat (@patterns) {
    my $fast = qr/$pat/;
    my $slow = qr/$pat(?=)/;
    for my $s (@subjects, map { my $u = $_ . "\x{100}"; chop $u; $u } @subjects) {
        for my $start (undef, 0, 1, 3, length $s, length($s) + 2) {
            "x" =~ /x/;    # a known current match before each walk
            my $got = walk($s, $fast, $start) . " | " . count($s, $fast, $start);
            "x" =~ /x/;
            my $want = walk($s, $slow, $start) . " | " . count($s, $slow, $start);
            $checked++;
            push @wrong, "/$pat/ on '$s' from " . ($start // 'u') . ": $got, want $want" if $got ne $want;
        }
    }
}
ok($checked > 1000, "the table was run ($checked cases)");
is(join("\n", @wrong), "", "each //g walk and count of a repeated class is the general matcher's");

my $s = "abcab xyab ";
my @pos;
push @pos, pos($s) while $s =~ /[ab]*/g;
is("@pos", "2 2 5 5 6 7 10 10 11", "a zero-length match advances the next search by one byte");
ok(!defined pos($s), "pos is reset by the failure that ends the loop");
$s =~ /(?:a|b|c)+/g;
$s =~ /(?:a|b|c)+/g;
is("$-[0] $+[0] " . pos($s), "8 10 10", "\@-, \@+ and pos after the second match");
ok(!($s =~ /\d+/g), "a failing search");
is("$-[0] $+[0]", "8 10", "leaves the last match current");
pos($s) = 6;
ok(!($s =~ /\d+/gc) && pos($s) == 6, "a failure under /c keeps pos");
pos($s) = 6;
ok(($s =~ /\G[xy]+/g) && "$-[0] $+[0]" eq "6 8", "\\G anchors the search at pos");
my $n = () = "a1 b22 c333" =~ /\d+/g;
is($n, 3, "a count in list context");
is("$-[0] $+[0]", "8 11", "and its last match is current");
my $words = 0;
$words += () = /\S+/g for ("one two  three", "", "  four ", "five\tsix");
is($words, 6, "words counted line by line");
$s = "ab ab";
pos($s) = 1;
my @all = $s =~ /[ab]+/g;
is("@all", "b ab", "a list of matches from pos");

# A subject with get magic is read through its magic on every search.
sub Counting::TIESCALAR { my $v = $_[1]; bless \$v, 'Counting' }
sub Counting::FETCH { $main::fetches++; ${$_[0]} }
our $fetches = 0;
tie my $tied, 'Counting', "ab ab ab";
$n = 0;
$n++ while $tied =~ /[ab]+/g;
is($n, 3, "a tied subject is matched");
ok($fetches >= 3, "and fetched for each search");
$fetches = 0;
$n = () = $tied =~ /\w+/g;
is("$n $fetches", "3 1", "a count fetches a tied subject once");

# Character strings take the general path and count characters.
$s = "\x{100}ab\x{101}ab";
@pos = ();
push @pos, "$-[0]-$+[0]" while $s =~ /[ab]+/g;
is("@pos", "1-3 4-6", "offsets of a character string are characters");
$n = () = $s =~ /[ab]*/g;
is($n, 5, "and a count of a character string");
done();
