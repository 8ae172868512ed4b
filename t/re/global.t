# /g in list and scalar context: every match, pos() after each, its reset on failure and its keeping
# under /c, \G, and zero-length matches that must move on
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# The positions a scalar /g loop stops at, then pos() after the loop.
sub positions { my @p; push @p, pos() while $_[0]->(); join(",", @p) . ";" . (defined pos() ? pos() : "u") }

match_table(
    [sub { join ",", /\d/g }, "a1b2c3", "1,2,3", "list /g without groups gives every match"],
    [sub { join ",", /(\w)(\d)/g }, "a1b2c3", "a,1,b,2,c,3", "list /g gives every group of every match"],
    [sub { join ",", map { defined $_ ? $_ : "u" } /(a)|(b)/g }, "ab", "a,u,u,b", "unset groups are undef in the list"],
    [sub { scalar(() = /x/g) }, "abc", 0, "list /g without a match gives nothing"],
    [sub { positions(sub { /\d/g }) }, "a1b22", "2,4,5;u", "scalar /g moves pos on and resets it at the end"],
    [sub { /\d/g; /\d/g; /x/g; defined pos() ? pos() : "u" }, "1a2", "u", "a failed scalar /g resets pos"],
    [sub { /\d/g; /\d/g; /x/gc; pos() }, "1a2", 3, "a failed scalar /gc keeps pos"],
    [sub { /a/g; /\Ga/g && pos() }, "aab", 2, "\\G continues where pos stands"],
    [sub { /a/g; /a/g; /\Ga/g ? "matched" : defined pos() ? pos() : "u" }, "aab", "u", "\\G does not look further"],
    [sub { pos($_) = 2; /\G./g && got() }, "abcd", "<c>", "\\G at a pos that was assigned"],
    [sub { pos($_) = 1; /\G(.)/ && got() }, "abcd", "<b>(b)", "\\G without /g uses pos too"],
    [sub { pos($_) = 1; /\G(.)/; pos() }, "abcd", 1, "a match without /g leaves pos as it is"],
    [sub { pos($_) = 1; join ",", /\G(\w)/g }, "abc d", "b,c", "list /g with \\G stops at the first gap"],
    [sub { my @r; while (/\G(?:(\d)|(\w))/gc) { push @r, defined $1 ? "d$1" : "w$2" } join ",", @r, pos() }, "a1b", "wa,d1,wb,3", "a tokenizer loop with \\G and /gc"],
    [sub { join "|", /x*/g }, "ab", "||", "zero-length matches at every position"],
    [sub { join "|", /a*?/g }, "aaa", "|a||a||a|", "a zero-length match is followed by one that moves on"],
    [sub { join "|", /(?=(\w))/g }, "abc", "a|b|c", "a lookahead under /g moves on one character at a time"],
    [sub { positions(sub { /x*/g }) }, "ab", "0,1,2;u", "scalar /g moves past each zero-length match"],
    [sub { /\b/g; /\b/g; pos() }, "ab cd", 2, "the second zero-length match is at the next place"],
    [sub { scalar(() = /(?:^|,)/g) }, "a,b,c", 3, "matches at the start and after each comma"],
    [sub { my $n = 0; $n++ while /\x{100}/g; "$n;" . (defined pos() ? pos() : "u") }, "\x{100}a\x{100}", "2;u", "scalar /g over a UTF-8 subject"],
    [sub { /\x{100}/g; pos() }, "a\x{100}b", 2, "pos counts characters in a UTF-8 subject"],
    [sub { pos($_) = 2; /\G(.)/ && got() }, "\x{100}\x{101}\x{102}", "<\x{102}>(\x{102})", "an assigned pos in characters"],
);
done();
