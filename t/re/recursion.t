# Recursion into the whole pattern and into groups by number, relative number and name, and conditions
# on groups, names, recursion and lookaround
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# The message of a die, up to " in regex".
sub died { $_[0] =~ /^(.*? in regex)/ ? $1 : $_[0] }

match_table(
    [sub { /\((?:[^()]++|(?R))*\)/ && got() }, "x(a(b)c(d(e)))y", "<(a(b)c(d(e)))>", "(?R) matches nested parentheses"],
    [sub { /^\((?:[^()]|(?R))*\)$/ && got() }, "(a(b)", "no", "unbalanced parentheses do not match"],
    [sub { /^(a(?1)?b)$/ && got() }, "aaabbb", "<aaabbb>(aaabbb)", "(?1) recurses into its own group"],
    [sub { /^(a(?1)?b)$/ && got() }, "aaabb", "no", "an unbalanced count fails"],
    [sub { /^(a(?-1)?b)$/ && got() }, "aabb", "<aabb>(aabb)", "(?-1) is the group just opened"],
    [sub { /(?+1)(b)/ && got() }, "ab bb", "<bb>(b)", "(?+1) calls the next group"],
    [sub { /^(?<p>a(?&p)?b)$/ && got() }, "aabb", "<aabb>(aabb)", "(?&name)"],
    [sub { /^(?<p>a(?P>p)?b)$/ && got() }, "aabb", "<aabb>(aabb)", "(?P>name)"],
    [sub { /^((.)(?1)\2|.?)$/ && got() }, "racecar", "<racecar>(racecar)(r)", "a palindrome"],
    [sub { /^((.)(?1)\2|.?)$/ && got() }, "racecars", "no", "not a palindrome"],
    [sub { /(a)(?1)/ && got() }, "aa", "<aa>(a)", "a recursion leaves the caller's groups as they were"],
    [sub { /((a)|b)(?1)/ && got() }, "ab", "<ab>(a)(a)", "the groups set inside a recursion are dropped"],
    [sub { /^(?:(\d)|x)(?1)$/ && got() }, "x5", "<x5>(u)", "a recursion into a group that never matched at the top"],
    [sub { /(?(DEFINE)(?<word>[a-z]+))(?&word) (?&word)/ && got() }, "is it so", "<is it>(u)", "groups defined for calls only"],
    [sub { died(eval { /((?1))/; 1 } ? "" : $@) }, "x", "Infinite recursion in regex", "a group that calls itself at once"],
    [sub { died(eval { /(a|(?2))(b|(?1))/; 1 } ? "" : $@) }, "xy",
     "Pattern subroutine nesting without pos change exceeded limit in regex", "two groups that call each other without moving"],
    [sub { /(?:a|b(?R))\x07\xb3/ && got() }, "ba\x07\xb3\x07\xb3", "<ba\x07\xb3\x07\xb3>", "(?R) inside an alternation of literals"],
    [sub { /(?:a|b(?R))b/ && got() }, "xbab", "<ab>", "(?R) inside an alternation of literals, retried"],
    [sub { /(a)?(?(1)b|c)/ && got() }, "c", "<c>(u)", "(?(1)...) takes the no branch for an unset group"],
    [sub { /(a)?(?(1)b|c)/ && got() }, "ab", "<ab>(a)", "and the yes branch for a set one"],
    [sub { /^(a)?(?(1)b)$/ && got() }, "", "<>(u)", "a condition without a no branch"],
    [sub { /(?<n>a)?(?(<n>)b|c)/ && got() }, "ab", "<ab>(a)", "(?(<name>)...)"],
    [sub { /(?<n>a)?(?('n')b|c)/ && got() }, "xc", "<c>(u)", "(?('name')...)"],
    [sub { /^(?(?=a)ab|cd)$/ && got() }, "cd", "<cd>", "a lookahead condition, failing"],
    [sub { /^(?(?=a)ab|cd)$/ && got() }, "ab", "<ab>", "a lookahead condition, holding"],
    [sub { /^(?(?<=x)a|b)/ && got() }, "b", "<b>", "a lookbehind condition at the start"],
    [sub { /^(?(?!a)b|a)/ && got() }, "a", "<a>", "a negative lookahead condition"],
    [sub { /^(a(?(R)b|c(?1)))$/ && got() }, "acab", "<acab>(acab)", "(?(R)...) is true inside a recursion"],
    [sub { /^(a(?(R1)b|c(?1)))$/ && got() }, "acab", "<acab>(acab)", "(?(R1)...) is true inside a recursion into group 1"],
    [sub { /^(?<g>a(?(R&g)b|c(?&g)))$/ && got() }, "acab", "<acab>(acab)", "(?(R&name)...)"],
    [sub { /^(x)?(?(1)(a)|(b))c$/ && got() }, "bc", "<bc>(u)(u)(b)", "the groups of the branch not taken stay unset"],
);
done();
