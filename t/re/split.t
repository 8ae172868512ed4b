# split: patterns and the shortcut forms (' ', / /, /^/, //, a fixed string), limits, captured separators,
# leading and trailing empty fields, an array as the target, the count in scalar context, UTF-8 strings
BEGIN { unshift @INC, "../lib/fixtures" }
my @cases;
sub check { my ($got, $want, $what) = @_; push @cases, [$what, $got, $want] }
sub show { join "|", map { defined $_ ? "<$_>" : "U" } @_ }

my $comma = ",";
my $pair = '(\w)=';
my $fold = qr/X/i;
my @table = (
    # [code, expected fields, what]
    [sub { split /,/, "a,b,c" }, "<a>|<b>|<c>", "a fixed separator"],
    [sub { split /,+/, "a,,b,,,c" }, "<a>|<b>|<c>", "a separator of several characters"],
    [sub { split /\d/, "a1b22c" }, "<a>|<b>|<>|<c>", "a pattern, with an empty field between two matches"],
    [sub { split /x/i, "aXbxc" }, "<a>|<b>|<c>", "a pattern under /i"],
    [sub { split /ab/, "1ab2ab3" }, "<1>|<2>|<3>", "a fixed string of two characters"],
    [sub { split /,/, ",a,b" }, "<>|<a>|<b>", "a leading empty field is kept"],
    [sub { split /,/, "a,b,,," }, "<a>|<b>", "trailing empty fields are dropped"],
    [sub { split /,/, "a,b,,,", -1 }, "<a>|<b>|<>|<>|<>", "a negative limit keeps them"],
    [sub { split /,/, ",,," }, "", "only separators give the empty list"],
    [sub { split /,/, ",,,", -1 }, "<>|<>|<>|<>", "and every field with a negative limit"],
    [sub { split /,/, "" }, "", "the empty string gives the empty list"],
    [sub { split /,/, "a,b,c,d", 2 }, "<a>|<b,c,d>", "limit 2 gives two fields"],
    [sub { split /,/, "a,b,c,d", 3 }, "<a>|<b>|<c,d>", "limit 3 gives three"],
    [sub { split /,/, "a,b,c", 1 }, "<a,b,c>", "limit 1 gives the whole string"],
    [sub { split /,/, "a,b,,", 10 }, "<a>|<b>|<>|<>", "a positive limit keeps trailing empty fields"],
    [sub { split /,/, "a,b", 10 }, "<a>|<b>", "a limit beyond the fields"],
    [sub { split /x*/, "axxb" }, "<a>|<b>", "a pattern that may match empty"],
    [sub { split /(?=b)/, "abab" }, "<a>|<ba>|<b>", "a look-ahead splits before each b"],
    [sub { split /(?=a)/, "abca" }, "<abc>|<a>", "a zero-width match at the start makes no leading field"],
    [sub { split /,?/, ",ab" }, "<>|<a>|<b>", "a match of one character at the start does"],
    [sub { split /(,)/, "a,b,c" }, "<a>|<,>|<b>|<,>|<c>", "a group puts the separators in the list"],
    [sub { split /(-)|(,)/, "a-b,c" }, "<a>|<->|U|<b>|U|<,>|<c>", "a group that did not take part is undef"],
    [sub { split /(,)/, "a,b,c", 2 }, "<a>|<,>|<b,c>", "groups with a limit"],
    [sub { split /(,)/, "a,b,", }, "<a>|<,>|<b>|<,>", "a trailing empty field after a group is dropped"],
    [sub { split ' ', "  a b\t\n c  " }, "<a>|<b>|<c>", "' ' skips leading white space and splits at runs"],
    [sub { split ' ', "  a  b", 1 }, "<a  b>", "' ' with limit 1 still skips the leading white space"],
    [sub { split ' ', "a\x0bb" }, "<a\x0bb>", "a vertical tab is no white space"],
    [sub { split ' ', "   " }, "", "' ' on white space only"],
    [sub { split / /, " a  b" }, "<>|<a>|<>|<b>", "/ / splits at each single space"],
    [sub { split /\s+/, " a b" }, "<>|<a>|<b>", "/\\s+/ keeps the leading empty field"],
    [sub { split }, "<d>|<e>", "no arguments: \$_ split at white space"],
    [sub { split /^/, "a\nb\nc" }, "<a\n>|<b\n>|<c>", "/^/ splits after each newline"],
    [sub { split /^/, "a\nb\n" }, "<a\n>|<b\n>", "a last line with its newline"],
    [sub { split /^/, "a\nb\nc\n", 2 }, "<a\n>|<b\nc\n>", "/^/ with a limit"],
    [sub { split //, "abc" }, "<a>|<b>|<c>", "the empty pattern gives the characters"],
    [sub { split //, "abc", 2 }, "<a>|<bc>", "the characters with a limit"],
    [sub { split //, "" }, "", "the characters of nothing"],
    [sub { split $comma, "a,b" }, "<a>|<b>", "a pattern compiled from a variable"],
    [sub { split /$pair/, "a=1b=2" }, "<>|<a>|<1>|<b>|<2>", "an interpolated pattern with a group"],
    [sub { split $fold, "axbXc" }, "<a>|<b>|<c>", "a qr object"],
    [sub { split /\x{2003}/, "a\x{2003}b" }, "<a>|<b>", "a UTF-8 separator"],
    [sub { split //, "\x{263a}\x{263b}" }, "<\x{263a}>|<\x{263b}>", "UTF-8 characters, whole"],
    [sub { split /b/, "\x{263a}b\x{263b}" }, "<\x{263a}>|<\x{263b}>", "a byte separator in a UTF-8 string"],
    [sub { split ' ', "a\x{2003}b\x{a0}c" }, "<a>|<b>|<c>", "white space of UTF-8 strings"],
    [sub { split ' ', "a\xa0b" }, "<a\xa0b>", "not of byte strings"],
    [sub { split /(\x{263a})/, "1\x{263a}2" }, "<1>|<\x{263a}>|<2>", "a UTF-8 group"],
);
my $nothing = "";
push @table,
    [sub { "zz" =~ /z/; split /$nothing/, "abc" }, "<a>|<b>|<c>", "an empty interpolated pattern gives the characters"],
    [sub { split /\G,/, "a,b" }, "<a,b>", "\\G stays at the start of the string"];
$_ = "d e";
for my $t (@table) {
    my ($code, $want, $what) = @$t;
    check(show($code->()), $want, $what);
}

# /o keeps the first separator.
{
    my @got;
    for my $sep (",", ";") { push @got, show(split /$sep/o, "a,b;c") }
    check("@got", "<a>|<b;c> <a>|<b;c>", "/o compiles the separator once");
}

# UTF-8 fields are UTF-8 strings.
{
    my @chars = split //, "\x{263a}b";
    check(join(",", map { length } @chars), "1,1", "each UTF-8 field is one character long");
    check(utf8::is_utf8($chars[1]) ? 1 : 0, 1, "and flagged UTF-8");
}

# Scalar context gives the count the list form would give.
for my $s ("a,b", ",a,,", "", ",,", "a", "a,,b,,") {
    my $n = split /,/, $s;
    my @l = split /,/, $s;
    my $g = split /(,)/, $s;
    my @lg = split /(,)/, $s;
    check("$n $g", scalar(@l) . " " . scalar(@lg), "the count of fields of '$s'");
}
for my $s ("  a b ", "", "ab", "a\nb\n") {
    my @forms = (scalar(my @w = split ' ', $s), scalar(my @c = split //, $s), scalar(my @n = split /^/, $s));
    my $w = split ' ', $s;
    my $c = split //, $s;
    my $n = split /^/, $s;
    my $shown = join '\n', split /\n/, $s, -1;
    check("$w $c $n", "@forms", "the count of the shortcut forms of '$shown'");
}

# An array as the target: split stores into it.
{
    our @target = ("old", "values", "here");
    @target = split /,/, "p,q";
    check(show(@target), "<p>|<q>", "assigning to an array replaces its elements");
    my $count = (@target = split /,/, "x,y,z,,");
    check("$count " . show(@target), "3 <x>|<y>|<z>", "the assignment's count");
    my @copy = (@target = split /,/, "m,n");
    check(show(@copy) . " " . show(@target), "<m>|<n> <m>|<n>", "in list context the array's elements");
    @target = split /(a)|(b)/, "1a2";
    check(scalar(@target) . " " . show(@target), "4 <1>|<a>|U|<2>", "an unset group stored as undef");
    $target[2] = "set";
    check(show(@target), "<1>|<a>|<set>|<2>", "whose element can be assigned");
    @target = split /,/, "";
    check(scalar(@target), 0, "nothing to split leaves the array empty");
    @target = split //, "abc", 2;
    check(show(@target), "<a>|<bc>", "a limit with an array target");
    @target = split /,/, "a,b,,,";
    push @target, "c";
    check(show(@target), "<a>|<b>|<c>", "the array's length follows the fields kept");
}

# A die inside the pattern, while the fields are being built in the array: the argument stack is the
# program's own again afterwards, and the array keeps the fields made so far.
{
    our @partial = (1, 2, 3);
    my $calls = 0;
    eval { @partial = split /,(?{ die "stop\n" if ++$calls == 2 })/, "x,y,z" };
    check($@, "stop\n", "the die reaches the eval");
    check(show(@partial), "<x>", "the array holds the field made before it");
    my @after = map { $_ * 2 } 1, 2, 3;
    check("@after", "2 4 6", "the stack works after it");
    @partial = split /,/, "p,q";
    check(show(@partial), "<p>|<q>", "and so does the next split into the array");
}

# A tied array as the target: cleared, then given all fields in one PUSH.
package Recorder;
our @log;
sub TIEARRAY { bless { a => [] }, shift }
sub FETCH { $_[0]{a}[$_[1]] }
sub STORE { $_[0]{a}[$_[1]] = $_[2] }
sub FETCHSIZE { scalar @{ $_[0]{a} } }
sub STORESIZE { $#{ $_[0]{a} } = $_[1] - 1 }
sub EXTEND { }
sub CLEAR { push @log, "CLEAR"; @{ $_[0]{a} } = () }
sub PUSH { my $self = shift; push @log, "PUSH @_"; push @{ $self->{a} }, @_ }
package main;
{
    our @tied;
    tie @tied, 'Recorder';
    @tied = split /,/, "1,2,3,,";
    check("@Recorder::log", "CLEAR PUSH 1 2 3", "a tied array is cleared and pushed to once");
    check(show(@tied), "<1>|<2>|<3>", "and holds the fields");
    my $n = (@tied = split /,/, "4,5");
    check("$n " . show(@tied), "2 <4>|<5>", "the count of a split into a tied array");
    my @back = (@tied = split /,/, "6,7");
    check(show(@back), "<6>|<7>", "in list context the tied array's elements");
    untie @tied;
}

# Warnings.
{
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    use warnings;
    my $undef;
    my @none = split /,/, $undef;
    check(scalar(@none) . " " . ($warnings[0] =~ /^Use of uninitialized value \$undef in split at / ? 1 : 0),
          "0 1", "an undefined string warns and gives nothing");
    @warnings = ();
    eval q{ my @x = split /,/g, "a,b"; 1 } or die $@;
    check($warnings[0] =~ /^Use of \/g modifier is meaningless in split at / ? 1 : 0, 1, "/g is meaningless");
}

require CaseTable;
CaseTable::run(@cases);
