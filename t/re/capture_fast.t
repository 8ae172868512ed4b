# The match variables read as numbers and as strings: arithmetic on $1.. gives what it gives on a plain
# copy of the capture (exact integers included), the capture's text stays as matched, a tied value is
# fetched once per read, and the warnings of non-numeric and unset captures keep their texts.
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# Each operator on the capture of the whole text, beside the same operator on a plain copy of it: X stands
# for the operand, read as $1 in one sub (which sees the caller's match) and as the argument in the other.
my @ops = map {
    my $x = $_;
    (my $on_capture = $x) =~ s/X/\$1/g;
    (my $on_copy = $x) =~ s/X/\$_[0]/g;
    [$x, eval "sub { no warnings; $on_capture }", eval "sub { no warnings; $on_copy }"];
} "X + 0", "X - 1", "1 - X", "X * 3", "X * 987654321", "X / 4", "X ** 2", "my \$acc = 5; \$acc += X; \$acc",
    "my \$acc = 5; \$acc -= X; \$acc", "X * X";
for my $text ("2024", "007", "-12", "+7", " 12 ", "12\n", "0 but true", "inf", "-inf", "nan", "2.5", "1.5e3", "-0.0",
    "123456789", "9007199254740993", "9223372036854775807", "9223372036854775808", "18446744073709551615",
    "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "99999999999999999999", "12abc", "abc",
    "") {
    (my $shown = $text) =~ s/\n/\\n/g;
    $text =~ /^(.*)$/s or die;
    for my $op (@ops) {
        my ($what, $on_capture, $on_copy) = @$op;
        is($on_capture->(), $on_copy->("$1"), "$what on the capture \"$shown\" as on a copy");
    }
}

# Exact results that only the integer reading of a capture gives.
"123456789 987654321" =~ /(\d+) (\d+)/;
is($1 * $2, "121932631112635269", "a product of two captures is exact");
"9007199254740993" =~ /(\d+)/;
is($1 + 0, "9007199254740993", "an integer capture past the float's precision stays exact");
is($1 - 1, "9007199254740992", "and so does a difference");
"-0" =~ /(.*)/;
is($1 * 1, "-0", "a negative zero capture still reads as the float it is");

# The capture's text after numeric use, and the string uses.
"007-08" =~ /(\d+)-(\d+)/;
my $sum = $1 + $2;
my %h;
$h{$1}++;
is("$sum|$1|" . join(",", keys %h), "15|007|007", "numeric use leaves the text; a hash key is the text");
is(sprintf("%d %s %.1f %03d", $1, $1, $2, $2), "7 007 8.0 008", "sprintf reads the capture both ways");
is(join(",", $1 == 7 ? "eq" : "ne", $1 < 10 ? "lt" : "ge", $1 <=> 8, $1 eq "007" ? "seq" : "sne", $2 > $1 ? "gt" : "le"),
    "eq,lt,-1,seq,gt", "comparisons");
"2024-06-15" =~ /(\d{4})-(\d\d)-(\d\d)/;
is($1 * 10000 + $2 * 100 + $3, 20240615, "a date's groups summed as a number");

# Which match the variables read.
"ab12" =~ /(\d+)/;
"xyz" =~ /(\d+)/;
is($1 + 1, 13, "after a failed match, the last successful one");
my $inner;
"5" =~ /(\d)/;
{
    "9" =~ /(\d)/;
    $inner = $1 * 2;
}
is("$inner " . $1 * 2, "18 10", "an inner scope's match, then the outer one again");
"41" =~ /(\d+)/;
my $kept = $1;
"8" =~ /(\d)/;
is(($kept + 1) . " " . ($1 + 1), "42 9", "a capture stored before the match changed");
my @seen;
while ("1 22 333" =~ /(\d+)/g) { push @seen, $1 * 2 }
is("@seen", "2 44 666", "each step of a /g loop");
"x" =~ /(x)(y)?/;
{
    no warnings;
    is($2 + 1, 1, "a group that did not take part reads as 0");
}

# UTF-8 subjects.
"\x{100}42\x{101}" =~ /(\d+)/;
is($1 + 1, 43, "digits captured from a UTF-8 subject");
"\x{100}-17" =~ /(-\d+)/;
is($1 * 2, -34, "a signed capture from a UTF-8 subject");

# Tied and overloaded neighbours.
{
    package Counted;
    our $fetches = 0;
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { ${$_[0]} = $_[1] }
}
{
    package Num;
    use overload '+' => sub { "plus(" . $_[1] . ")" }, '*' => sub { "times(" . $_[1] . ")" }, '""' => sub { "num" };
    sub new { bless {}, shift }
}
"30" =~ /(\d+)/;
for my $v ("6", 6, "2.5", "123456789") {
    tie my $t, 'Counted', $v;
    my @got;
    for my $f (sub { $t * $1 }, sub { $1 + $t }, sub { $t - 1 }, sub { my $acc = 1; $acc += $t; $acc }, sub { $t ** 2 },
        sub { $t / 2 }) {
        $Counted::fetches = 0;
        my $r = $f->();
        push @got, "$r:$Counted::fetches";
    }
    my $copy = $v;
    is("@got", join(" ", map { "$_:1" } $copy * 30, 30 + $copy, $copy - 1, 1 + $copy, $copy**2, $copy / 2),
        "a tied operand \"$v\" is fetched once and reads as its value");
}
for my $v ("7", "-2.5", "abc", "-abc", "\x{100}x", "") {
    tie my $t, 'Counted', $v;
    my @got;
    no warnings;
    for my $f (sub { -$t }, sub { abs $t }, sub { int $t }) {
        $Counted::fetches = 0;
        my $r = $f->();
        push @got, "$r:$Counted::fetches";
    }
    my $copy = $v;
    (my $shown = $v) =~ s/([^ -~])/sprintf("\\x{%x}", ord $1)/ge;
    is("@got", join(" ", map { "$_:1" } -$copy, abs $copy, int $copy), "negation, abs and int fetch a tied \"$shown\" once");
}
tie my $big, 'Counted', "9007199254740993";
is($big + 0, "9007199254740993", "a tied integer string past the float's precision stays exact");
my $obj = Num->new;
is(($obj + $1) . " " . ($1 * $obj), "plus(30) times(30)", "an overloaded neighbour gets the capture");

# The warnings keep their texts.
{
    use warnings;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(.*) at / ? $1 : $_[0] };
    "abc 12x" =~ /(\w+) (\w+)/;
    my $r = $1 * 2 + $2;
    "a" =~ /(a)(b)?/;
    $r += $2 * 1;
    my $s = 5;
    $s += $2;
    "0 but true" =~ /(.*)/;
    $r = $1 + 1;
    is(join("|", @w), join("|", 'Argument "abc" isn\'t numeric in multiplication (*)',
        'Argument "12x" isn\'t numeric in addition (+)', 'Use of uninitialized value $2 in multiplication (*)',
        'Use of uninitialized value $2 in addition (+)'), "warnings name the captures once each");
}

# Under taint checks the arithmetic on a tainted capture is tainted.
my $child = <<'CHILD';
sub tainted { my $v = shift; !eval { eval("#" . substr($v, 0, 0)); 1 } }
"34" =~ /(\d+)/;
print join(" ", $1 * 2, tainted($1 * 2) ? 1 : 0), "\n";
my $pat = "(\\d+)" . substr($ENV{PATH}, 0, 0);
"12" =~ /$pat/;
print join(" ", $1 * 2, tainted($1 * 2) ? 1 : 0, tainted($1 + 1) ? 1 : 0, tainted($1) ? 1 : 0), "\n";
CHILD
open(my $fh, "-|", $^X, "-T", "-e", $child) or die "can't run $^X: $!";
my @got = <$fh>;
close $fh;
chomp @got;
is(join("|", @got), "68 0|24 1 1 1", "a tainted pattern's capture taints the result, a clean one does not");

done();
