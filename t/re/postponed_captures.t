# The outer pattern's captures survive an inner pattern's failed attempt: after a (??{ }) group fails and
# the matcher backtracks into the outer pattern, the groups the outer pattern matches again are its own,
# and so are the counts of its last matched and last closed groups.
do "./fixtures/table.tn" or die "fixtures: $@ $!";

our ($seen, $tries);
# The groups named a, b, c and w of the last match.
sub named { join ",", map { "$_=$+{$_}" } grep { defined $+{$_} } qw(a b c w) }

match_table(
    [sub { /^(\w+)(??{ "x" })$/ && got() }, "abcx", "<abcx>(abc)", "a failed (??{ }) then backtracking"],
    [sub { /^(\w+)(??{ "x" })$/ && $+ }, "abcx", "abc", "the last matched group after it"],
    [sub { /^(\w+)(??{ "x" })$/ && $^N }, "abcx", "abc", "the last closed group after it"],
    [sub { /^(\w+)(??{ "x" })$/ && "$-[1]-$+[1]" }, "abcx", "0-3", "its offsets"],
    [sub { /^((\w)(\w+))(??{ "x" })$/ && got() }, "abcx", "<abcx>(abc)(a)(bc)", "nested groups"],
    [sub { /^(a)(\w+)(??{ "x" })(\w*)$/ && got() }, "abcxx", "<abcxx>(a)(bcx)()", "a group before and after"],
    [sub { /^(?:(\w+)(??{ "z" })|(\w+)(??{ "x" }))$/ && got() }, "abcx", "<abcx>(u)(abc)",
     "a failed alternative with its own (??{ })"],
    [sub { /^(\w+?)(??{ "(c)x" })$/ && got() }, "abcx", "<abcx>(ab)", "an inner pattern with a group of its own"],
    [sub { /^(\w+)(??{ "(x)(y)" })$/ && got() }, "abxy", "<abxy>(ab)", "an inner pattern whose groups matched"],
    [sub { /^(\w+)(??{ "x(?!y)" })(\w*)$/ && got() }, "abxyx", "<abxyx>(abxy)()", "an inner lookahead that fails"],
    [sub { /^(\w+?)(??{ "(x|xy)" })z$/ && got() }, "abxyz", "<abxyz>(ab)",
     "backtracking into the inner pattern when what follows it fails"],
    [sub { /^(a)(\w+?)(??{ "(((x)))|(((x)))y" })z$/ && got() . $+ }, "abxyz", "<abxyz>(a)(b)b",
     "and into an inner pattern of more groups"],
    [sub { /^(\w)+(??{ "x" })$/ && got() }, "abcx", "<abcx>(c)", "a repeated group"],
    [sub { /^(?:(\w)(??{ "[b-d]" }))+$/ && got() }, "abcd", "<abcd>(c)", "(??{ }) inside a loop"],
    [sub { use matchkit 'eval'; /^(\w+)(??{ "(??{ 'x' })" })$/ && got() }, "abcx", "<abcx>(abc)",
     "a (??{ }) inside the inner one"],
    [sub { /^(?<w>\w+)(??{ "x" })$/ && named() }, "abcx", "w=abc", "a named group"],
    [sub { /^(?<a>\w)(?<b>\w+)(??{ "x" })(?<c>x)?$/ && named() }, "abcx", "a=a,b=bc", "named groups"],
    [sub { /^(?<w>\w+)(??{ "(?<w>x)" })$/ && named() }, "abcx", "w=abc",
     "a named group of the same name in the inner pattern"],
    [sub { $seen = ""; /^(\w+)(??{ "x" })(?{ $seen = $1 })$/ && "$seen " . got() }, "abcx", "abc <abcx>(abc)",
     "a code block after it sees the group"],
    [sub { $tries = 0; /^(\w+)(?{ $tries++ })(??{ "x" })$/ && "$tries " . got() }, "abcx", "2 <abcx>(abc)",
     "a code block before it"],
    [sub { /^(\w+)(?(?{ 1 })(??{ "x" })|y)$/ && got() }, "abcx", "<abcx>(abc)", "in a condition by a code block"],
    [sub { /^(\w+)(??{ "x" })$/ && got() }, "abc", "no", "no match leaves no match"],
);

# A pattern made again on each attempt: the inner patterns left behind are freed while the match goes on.
match_table(
    [sub { my $i = 0; /^(\w+)(??{ $i++ ? "z" : "q" })$/ && got() }, "abcz", "<abcz>(abc)",
     "a different inner pattern on the second attempt"],
    [sub { /^(\w+)(\w)(??{ "$2$2" })$/ && got() }, "abccc", "<abccc>(ab)(c)", "an inner pattern built from a group"],
);
done();
