# A match counted by a list assignment to an empty list (`$n = () = /PAT/g`, `$w += () = ...`, and the same in
# void context): the count is the length of the list the match gives, and the match leaves pos(), the match
# variables and the captures as the list form leaves them.
do "./fixtures/table.tn" or die "fixtures: $@ $!";

sub show { defined $_[0] ? $_[0] : "u" }

# What the match leaves behind: pos of the subject, the last match and its first group.
sub after { join ",", show(pos($_[0])), show($&), show($1) }

# Each pattern is compiled into three subs over the same subject: the counted form, the counted form added
# to a total, and the list whose length is the count.
my @cases = (
    ['\S+', "one two  three", 3],
    ['\S+', "", 0],
    ['\S+', "   ", 0],
    ['x*', "axxb", 4],
    ['', "abc", 4],
    ['\b', "ab cd", 4],
    ['(?=b)', "abab", 2],
    ['(a)|b', "abab", 4],
    ['(\w)(\d)?', "a1b", 4],
    ['(\w)(\d)?', "", 0],
    ['\Ga', "aaba", 2],
    ['a|', "bab", 4],
    ['(?:)', "", 1],
    ['\d+', "12 345 6", 3],
    ['\x{100}.', "a\x{100}b\x{100}\x{101}", 2],
    ['.', "\x{263a}\x{263b}", 2],
    ['(?i)AB', "abAbaB", 3],
    ['^', "a\nb\n", 1],
    ['(?m)^', "a\nb\n", 2],
);
for my $c (@cases) {
    my ($pat, $subject, $want) = @$c;
    my $counted = eval "sub { my \$n = () = \$_[0] =~ /$pat/g; \$n }" or die $@;
    my $added = eval "sub { my \$w = 10; \$w += () = \$_[0] =~ /$pat/g; \$w - 10 }" or die $@;
    my $void = eval "sub { () = \$_[0] =~ /$pat/g; 1 }" or die $@;
    my $listed = eval "sub { my \@l = \$_[0] =~ /$pat/g; scalar \@l }" or die $@;
    (my $shown = $subject) =~ s/([^ -~])/sprintf("\\x{%x}", ord $1)/ge;
    my @s = ($subject) x 4;
    my @got = ($counted->($s[0]), after($s[0]), $added->($s[1]), after($s[1]), $void->($s[2]), after($s[2]));
    my @list = ($listed->($s[3]), after($s[3]));
    is("@got", "$list[0] $list[1] $list[0] $list[1] 1 $list[1]", "/$pat/g on \"$shown\": counted as listed");
    is($got[0], $want, "/$pat/g on \"$shown\": $want matches");
}

# pos() set before the match: without /c the count starts where \G says, and pos is reset after.
{
    my $s = "aaaa";
    pos($s) = 2;
    my $n = () = $s =~ /\Ga/g;
    my $t = "aaaa";
    pos($t) = 2;
    my @l = $t =~ /\Ga/g;
    is(join(",", $n, show(pos($s))), join(",", scalar(@l), show(pos($t))), "a count from a pos() set before");
    pos($s) = 1;
    $n = () = $s =~ /a/gc;
    pos($t) = 1;
    @l = $t =~ /a/gc;
    is(join(",", $n, show(pos($s))), join(",", scalar(@l), show(pos($t))), "with /c, pos stays at the last match");
}

# $_ as the subject, and in a loop over lines as the words job reads them.
{
    my ($w, $lines) = (0, 0);
    for ("a bb ccc\n", "\n", "  d  \n", "e f g h i\n") {
        $lines++;
        $w += () = /\S+/g;
    }
    is("$lines $w", "4 9", "words of lines counted through \$_");
}

# A count in scalar context is the number of elements: groups count one each, set or not.
{
    my $n = () = "a1b2c" =~ /([a-z])(\d)?/g;
    is($n, 6, "each match counts all its groups");
    my $m = () = "abc" =~ /(x)?/g;
    is($m, 4, "a group that never matches still counts");
    "zz" =~ /(z)/;
    $m = () = "abc" =~ /(q)/g;
    is("$m $1", "0 z", "no match: the count is 0 and the captures stay those of the last match");
    $m = () = "abc" =~ /(b)(c)/g;
    is("$m $1 $2", "2 b c", "the captures of the last counted match");
}

# Tied and magical subjects are read once, as by the list form.
{
    package Once;
    our $fetches = 0;
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { ${$_[0]} = $_[1] }
}
{
    tie my $t, 'Once', "x y z";
    $Once::fetches = 0;
    my $n = () = $t =~ /\w/g;
    is("$n $Once::fetches", "3 1", "a tied subject is fetched once");
}

# A match without /g counts its groups, or 1 for none, or 0 for a failure.
{
    my @g = map { my $n = () = "abc" =~ $_; $n } qr/(a)(b)/, qr/b/, qr/q/, qr/(q)?/;
    is("@g", "2 1 0 1", "matches without /g");
}

done();
