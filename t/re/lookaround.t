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
    # a leading lookahead that can hold on nothing tells nothing of the first character, and its .* does
    # not anchor the pattern at line starts
    [sub { /(?=a?)./ && got() }, "c", "<c>", "an optional lookahead before any character"],
    [sub { /(?=a?-?)./x && got() }, "c_", "<c>", "a lookahead of optional parts under /x"],
    [sub { /(?=\.?\A)a*\ba/ms && got() }, "aca0", "<a>", "a lookahead holding an anchor after an optional"],
    [sub { /(?=.*)x/ && got() }, "ax", "<x>", "a lookahead's .* does not anchor"],
    [sub { /(?=.*)x/s && got() }, "ax", "<x>", "nor under /s"],
    [sub { /(?=.*B{0,2})(\.?((?<=.\ )))/ms && pos_of() }, ".c_-1 a_.c\n", "6", "a lookahead's .* then a lookbehind"],
    [sub { /(?=a+)ab/ && pos_of() }, "aab", "1", "a lookahead's + lets no failed start skip the run"],
);
done();
