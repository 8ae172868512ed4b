do "./fixtures/table.tn" or die "fixtures: $@ $!";

match_table(
    [sub { /a b c/x && got() }, "abc", "<abc>", "/x drops spaces"],
    [sub { /a b c/ && got() }, "abc", "no", "without /x the spaces are literal"],
    [sub { /a\ b/x && got() }, "a b", "<a b>", "an escaped space stays under /x"],
    [sub { /a[ ]b/x && got() }, "a b", "<a b>", "a space in a class stays under /x"],
    [sub { /a # a comment
             b/x && got() }, "ab", "<ab>", "a comment runs to the end of the line"],
    [sub { /a\#b/x && got() }, "a#b", "<a#b>", "an escaped hash is literal"],
    [sub { /a[#]b/x && got() }, "a#b", "<a#b>", "a hash in a class is literal"],
    [sub { /a(?#note)b/ && got() }, "ab", "<ab>", "an inline comment"],
    [sub { /(?x) a b /&& got() }, "ab", "<ab>", "an inline /x"],
    [sub { /(?x: a b ) c/ && got() }, "ab c", "<ab c>", "an inline /x for one group"],
    [sub { /a{2, 3}/x && got() }, "aaa", "no", "a count with a space is not a count under /x"],
    [sub { / ( a ) + /x && got() }, "aa", "<aa>(a)", "spaces around groups and quantifiers"],
    [sub { /a\tb/x && got() }, "a\tb", "<a\tb>", "an escaped tab"],
    [sub { /a	b/x && got() }, "ab", "<ab>", "a tab is white space under /x"],
);
done();
