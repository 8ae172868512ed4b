# The same patterns against byte and UTF-8 subjects: characters, not bytes, are matched and counted
# in a UTF-8 subject, whether the pattern is UTF-8 or not
do "./fixtures/table.tn" or die "fixtures: $@ $!";

sub wide { my $s = shift; utf8::upgrade($s); $s }
# The start and end of the match.
sub span { "$-[0]-$+[0]" }

my $bytes = "caf\x{e9}!";
my $chars = wide($bytes);
match_table(
    [sub { /f(.)!/ && got() }, $bytes, "<f\x{e9}!>(\x{e9})", "one byte for the dot in a byte subject"],
    [sub { /f(.)!/ && got() }, $chars, "<f\x{e9}!>(\x{e9})", "one character for the dot in a UTF-8 subject"],
    [sub { /\x{e9}/ && span() }, $bytes, "3-4", "a byte literal against a byte subject"],
    [sub { /\x{e9}/ && span() }, $chars, "3-4", "a byte literal against a UTF-8 subject, counted in characters"],
    [sub { /\x{e9}!\x{100}?/ && span() }, $bytes, "3-5", "a UTF-8 pattern against a byte subject"],
    [sub { /^.{5}$/ && got() }, $chars, "<caf\x{e9}!>", "five characters in the UTF-8 subject"],
    [sub { /^.{5}$/ && got() }, "\x{100}\x{101}\x{102}\x{103}\x{104}", "<\x{100}\x{101}\x{102}\x{103}\x{104}>", "five wide characters"],
    [sub { /^.{6}$/ && got() }, "\x{100}\x{101}\x{102}\x{103}\x{104}", "no", "which are not six"],
    [sub { /\x{263a}+/ && span() }, "ab\x{263a}\x{263a}c", "2-4", "a wide literal repeated"],
    [sub { /[\x{263a}\x{e9}]+/ && span() }, "a\x{e9}\x{263a}b", "1-3", "a class of wide and Latin-1 characters"],
    [sub { /(.)\1/ && got() }, "a\x{263a}\x{263a}", "<\x{263a}\x{263a}>(\x{263a})", "a backreference to a wide character"],
    [sub { /b\C/ && length($&) }, "abc", 2, "\\C takes one byte of a byte subject"],
    [sub { /(?<=\x{263a})./ && got() }, "\x{263a}\x{263b}", "<\x{263b}>", "a lookbehind past a three-byte character"],
    [sub { /.\z/ && got() }, "a\x{10348}", "<\x{10348}>", "the dot takes a four-byte character"],
    [sub { /\x{10348}/ && span() }, "ab\x{10348}c", "2-3", "a four-byte literal"],
    [sub { /[^a]+/ && got() }, "a\x{10348}\x{e9}a", "<\x{10348}\x{e9}>", "a negated class takes wide characters whole"],
    [sub { /\w+/ && got() }, wide("\x{e9}t\x{e9}"), "<\x{e9}t\x{e9}>", "\\w takes 0xE9 in a UTF-8 subject"],
    [sub { /\w+/ && got() }, "\x{e9}t\x{e9}", "<t>", "but not in a byte subject"],
    [sub { use bytes; /^.{2}$/ && 1 }, "\x{100}", 1, "under the bytes pragma a wide character is its bytes"],
);
done();
