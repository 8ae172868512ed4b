# The match variables: $&, $`, $', @-, @+, %+ and %-, and the captures that a failed match leaves as
# the last successful one set them
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# Each entry of an array, "u" for an undefined one.
sub list { join ",", map { defined $_ ? $_ : "u" } @_ }

match_table(
    [sub { /b(c)/ && "$`|$&|$'" }, "abcd", "a|bc|d", "the texts before, of and after the match"],
    [sub { /^/ && "$`|$&|$'" }, "ab", "||ab", "an empty match at the start"],
    [sub { /b(c)(x)?/ && list(@-) . ";" . list(@+) }, "abcd", "1,2;3,3,u", "\@- stops at the last group that matched, \@+ does not"],
    [sub { /b(x)?(c)/ && list(@-) . ";" . list(@+) }, "abcd", "1,u,2;3,u,3", "a group left unset inside \@- and \@+"],
    [sub { /(a)(b)?/ && "$#- $#+" }, "ac", "1 2", "\$#- counts the groups that matched, \$#+ every group"],
    [sub { /\x{101}(.)/ && list(@-) . ";" . list(@+) }, "\x{100}\x{101}\x{102}", "1,2;3,3", "offsets in characters in a UTF-8 subject"],
    [sub { /(?<a>x)(?<b>y)?/ && join(",", map { "$_=" . (defined $+{$_} ? $+{$_} : "u") } sort(keys(%+))) }, "xz", "a=x", "%+ holds the names that matched"],
    [sub { /(?<n>a)|(?<n>b)/ && list(@{$-{n}}) }, "b", "u,b", "%- holds every group of a name"],
    [sub { /(?<n>a)(?<n>b)/ && "$+{n}," . list(@{$-{n}}) }, "ab", "a,a,b", "%+ gives the first group of a name that matched"],
    [sub { /(?<n>x)?(?<n>b)/ && $+{n} }, "b", "b", "%+ passes over an unset group of the name"],
    [sub { /(a)/; /(x)/; "$1|$&" }, "ab", "a|a", "a failed match keeps the captures of the last successful one"],
    [sub { /(a)(b)/; /(x)|(b)/; list($1, $2) }, "ab", "u,b", "a successful match replaces all of them"],
    [sub { /(a)/; { /(b)/ } $1 }, "ab", "a", "captures return to the outer match after a block"],
    [sub { /(a)/; my $f = sub { /(b)/; $1 }; $f->() . $1 }, "ab", "ba", "and after a sub call"],
    [sub { my @r; while (/(\w)/g) { /(x)/; push @r, $1 } join ",", @r }, "ab", "a,b", "a failed match inside a /g loop leaves the loop's captures"],
    [sub { /(a)x|c/ && list($1) . ";" . list(@-) }, "ac", "u;1", "a failed attempt does not leave its groups behind"],
    [sub { my $s = $_; $s =~ /(b)/; $s = "zzz"; "$1|$&|$`" }, "abc", "b|b|a", "the captures survive a change of the subject"],
);
done();
