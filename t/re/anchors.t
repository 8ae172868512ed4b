# Anchors: ^ and $ with and without /m, \A, \z and \Z, and the dot with and without /s
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# Where a match starts, or "no".
sub at { $_[0] ? $-[0] : "no" }

match_table(
    [sub { /^b/ && got() }, "a\nb", "no", "^ without /m only at the start"],
    [sub { /^b/m && got() }, "a\nb", "<b>", "^ with /m after a newline"],
    [sub { at(/^a/m) }, "c\na", 2, "^ with /m finds a line start past the first"],
    [sub { /^a/ && got() }, "ca", "no", "^ without /m does not look further"],
    [sub { /^$/m && got() }, "\n", "<>", "an empty line at the start"],
    [sub { at(/^$/m) }, "a\n\nb", 2, "an empty line inside"],
    [sub { /^\n/m && got() }, "ab\n", "no", "^ with /m is not after the final newline"],
    [sub { /a$/ && got() }, "a\n", "<a>", "\$ before a final newline"],
    [sub { /a$/ && got() }, "a\nb", "no", "\$ without /m not before an inner newline"],
    [sub { /a$/m && got() }, "a\nb", "<a>", "\$ with /m before an inner newline"],
    [sub { at(/$/) }, "ab\n", 2, "\$ alone stops before the final newline"],
    [sub { /a$/ && got() }, "a\n\n", "no", "\$ is not before the first of two final newlines"],
    [sub { /c$/ && got() }, "bc", "<c>", "a literal before \$ at the very end"],
    [sub { /x?bc$/ && got() }, "xbc", "<xbc>", "a literal at a floating offset before \$ at the very end"],
    [sub { /(x)?(?(1)a|b)c$/ && got() }, "bc", "<bc>(u)", "a literal after a condition before \$ at the very end"],
    [sub { /x?bc$/ && got() }, "xbc\n", "<xbc>", "a literal at a floating offset before \$ and a final newline"],
    [sub { /x?bc$/ && got() }, "xbcd", "no", "a literal before \$ with more after it"],
    [sub { /c$/m && got() }, "bc", "<c>", "a literal before a /m \$ at the very end"],
    [sub { /bc\Z/ && got() }, "abc", "<bc>", "a literal before \\Z at the very end"],
    [sub { my $s = $_; study($s); $s =~ /bc$/ && got() }, "xbc", "<bc>", "a literal before \$ at the end of a studied subject"],
    [sub { my $s = $_; study($s); $s =~ /x?bc$/ && got() }, "xxbc", "<xbc>", "a floating literal before \$ at the end of a studied subject"],
    [sub { /\x{101}$/ && got() }, "\x{100}\x{101}", "<\x{101}>", "a wide literal before \$ at the very end"],
    [sub { /a\z/ && got() }, "a\n", "no", "\\z only at the very end"],
    [sub { at(/\z/) }, "ab\n", 3, "\\z alone is the very end"],
    [sub { /a\Z/ && got() }, "a\n", "<a>", "\\Z before a final newline"],
    [sub { /a\Z/ && got() }, "a\n\n", "no", "\\Z not before two newlines"],
    [sub { /a\Z/m && got() }, "a\nb", "no", "\\Z is not changed by /m"],
    [sub { /\Ab/m && got() }, "a\nb", "no", "\\A is not changed by /m"],
    [sub { /\Aa/ && got() }, "ab", "<a>", "\\A at the start"],
    [sub { /a.b/ && got() }, "a\nb", "no", "the dot does not match a newline"],
    [sub { /a.b/s && got() }, "a\nb", "<a\nb>", "the dot matches a newline under /s"],
    [sub { /(?s)a.b/ && got() }, "a\nb", "<a\nb>", "an inline /s"],
    [sub { /(?s:a.)./ && got() }, "a\n\n", "no", "an inline /s reaches only its group"],
    [sub { /.*a/ && got() }, "b\nxa", "<xa>", "a leading .* starts on each line"],
    [sub { /.*\z/s && got() }, "b\nxa", "<b\nxa>", "a leading .* under /s takes everything"],
    [sub { join ",", /^(\w+)$/mg }, "ab\ncd\n", "ab,cd", "every line under /mg"],
    [sub { join ",", map { length } /^/mg }, "a\nb\n", "0,0", "^ with /m not after the final newline under /g"],
    [sub { /^[ab]/m && got() }, "x\na", "<a>", "^ under /m before a class: the last line is its last character"],
    [sub { /^[ab]$/m && got() }, "xy\nb", "<b>", "^ and \$ under /m around a class at the very end"],
);
done();
