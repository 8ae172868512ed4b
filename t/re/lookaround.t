# Lookahead and lookbehind, positive and negative, with captures inside and at the ends of the subject
do "./fixtures/table.tn" or die "fixtures: $@ $!";

my $wide = "\x{100}a\x{101}b";
# Where the match starts.
sub pos_of { $-[0] }

match_table(
    [sub { /a(?=b)/ && got() }, "acab", "<a>", "a lookahead"],
    [sub { /a(?!b)/ && pos_of() }, "abac", 2, "a negative lookahead"],
    [sub { /(?<=c)a/ && pos_of() }, "bacad", 3, "a lookbehind"],
    [sub { /(?<!c)a/ && pos_of() }, "caba", 3, "a negative lookbehind"],
    [sub { /(?<=a)b/ && got() }, "b", "no", "a lookbehind at the start fails"],
    [sub { /(?<!a)b/ && got() }, "b", "<b>", "a negative lookbehind at the start succeeds"],
    [sub { /b(?!.)/ && got() }, "ab", "<b>", "a negative lookahead at the end"],
    [sub { /(?<=ab|cd)e/ && pos_of() }, "cde", 2, "a lookbehind of alternatives of one length"],
    [sub { /(?<=\d{2})x/ && pos_of() }, "1x22x", 4, "a counted lookbehind"],
    [sub { /(?=(a+))a/ && got() }, "aaa", "<a>(aaa)", "a capture inside a lookahead"],
    [sub { /(?=(\w+))\w\1/ && got() }, "abab", "no", "a lookahead does not consume what it captured"],
    [sub { /(?<=(a))b/ && got() }, "ab", "<b>(a)", "a capture inside a lookbehind"],
    [sub { /^(?!.*x).*$/ && got() }, "abc", "<abc>", "a negative lookahead over the whole subject"],
    [sub { /^(?!.*x).*$/ && got() }, "abxc", "no", "which fails when the text is there"],
    [sub { /(?!(a))b/ && got() }, "b", "<b>(u)", "a group inside a negative lookahead stays unset"],
    [sub { /(?=a)(?=.b)../ && got() }, "xab", "<ab>", "two lookaheads at one place"],
    [sub { /(?<=\x{100})a/ && got() }, $wide, "<a>", "a lookbehind over a wide character"],
    [sub { /(?<=a)\x{101}/ && got() }, $wide, "<\x{101}>", "a lookbehind before a wide character"],
    [sub { /(?<!\x{101})b/ && got() }, $wide, "no", "a negative lookbehind over a wide character"],
    [sub { /(?<=\x{100}a\x{101})b/ && got() }, $wide, "<b>", "a lookbehind of three characters in a UTF-8 subject"],
    [sub { /a\Kb/ && got() }, "ab", "<b>", "\\K leaves out what came before it"],
);
done();
