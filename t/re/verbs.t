# The backtracking verbs: (*PRUNE), (*SKIP), (*FAIL), (*ACCEPT), (*COMMIT), and the names that
# (*MARK) leaves in $REGMARK and $REGERROR
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# Where the match starts, and what it matched.
sub at { "$-[0]:$&" }

match_table(
    [sub { /aa(*PRUNE)x|a./ && at() }, "aab", "1:ab", "(*PRUNE) fails the start it was passed at, not the next one"],
    [sub { /aa(*SKIP)x|a./ && got() }, "aab", "no", "(*SKIP) moves the next start to where it was passed"],
    [sub { /aa(*SKIP)x|b/ && at() }, "aab", "2:b", "the attempt after (*SKIP) starts at its position"],
    [sub { /a+(*PRUNE)ab|a+/ && got() }, "aaab", "no", "(*PRUNE) stops the alternative after it too"],
    [sub { /a+ab|a+/ && got() }, "aaab", "<aaab>", "and without it the match gives back"],
    [sub { /aa(*COMMIT)x|ab/ && got() }, "aab", "no", "(*COMMIT) fails the whole match"],
    [sub { /aa(*COMMIT)b/ && got() }, "aab", "<aab>", "(*COMMIT) passed and never backtracked into"],
    [sub { /x(*COMMIT)y|a/ && got() }, "ab", "<a>", "(*COMMIT) not reached does nothing"],
    [sub { /a(*FAIL)|b/ && got() }, "ab", "<b>", "(*FAIL) fails its alternative"],
    [sub { /a(*F)|b/ && got() }, "ab", "<b>", "(*F)"],
    [sub { /(?:a(*FAIL))?b/ && got() }, "ab", "<b>", "(*FAIL) inside an optional group"],
    [sub { /a(*ACCEPT)b/ && got() }, "ac", "<a>", "(*ACCEPT) ends the match where it stands"],
    [sub { /(a(*ACCEPT)b)c/ && got() }, "ax", "<a>(a)", "(*ACCEPT) closes the open group"],
    [sub { /(a)(?:b(*ACCEPT)|c)d/ && got() }, "abx", "<ab>(a)", "(*ACCEPT) inside an alternation"],
    [sub { /^(a(*ACCEPT)b|c)(?1)$/ && got() }, "ca", "<ca>(c)", "(*ACCEPT) inside a recursion returns from it"],
    [sub { join "", /a(*SKIP)(*FAIL)|./g }, "abca", "bc", "(*SKIP)(*FAIL) passes over what it matched"],
    [sub { /(*MARK:one)a|(*MARK:two)b/ && $REGMARK }, "b", "two", "\$REGMARK names the mark of the match"],
    [sub { /a(*PRUNE:p)\d/ ? "matched" : "$REGERROR,$REGMARK" }, "ab", "p,", "\$REGERROR names the verb that failed the match"],
    [sub { /a(*PRUNE)\d/ ? "matched" : "$REGERROR,$REGMARK" }, "ab", "1,", "\$REGERROR is true after a failure past no name"],
    [sub { /a(*MARK:m)b/ ? "$REGERROR,$REGMARK" : "failed" }, "ab", ",m", "a success clears \$REGERROR"],
    [sub { /a(*MARK:m)b(*SKIP:m)x|b./ && at() }, "abc", "1:bc", "(*SKIP:name) moves the next start to one before its mark"],
    [sub { /a(*MARK:m)b(*SKIP)x|b./ && got() }, "abc", "no", "where an unnamed (*SKIP) moves it past"],
    [sub { /a(*MARK:m)b(*SKIP:n)x|b./ && at() }, "abc", "1:bc", "(*SKIP:name) without its mark does nothing"],
    [sub { /(?:a(*THEN)x|ab)/ && got() }, "ab", "<ab>", "(*THEN) goes on with the next alternative"],
);
done();
