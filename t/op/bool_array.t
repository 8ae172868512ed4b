# An array whose count only a truth test sees (while, until, if, unless, ?:, !, && and || whose value is
# not wanted): empty and non-empty lexical, package and referenced arrays, tied arrays (FETCHSIZE called
# once per test), magical arrays, overloaded and magical references; where the value is wanted it is the
# count as before.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

my @full = (1, 2, 3);
my @empty;
our @gfull = ("a");
our @gempty;
my ($rfull, $rempty) = (\@full, \@empty);

sub tests {
    my ($a, $tag) = @_;
    my $s = "";
    if (@$a) { $s .= "i" }
    unless (@$a) { $s .= "u" }
    $s .= @$a ? "c" : "-";
    $s .= "n" if !@$a;
    @$a && ($s .= "&");
    @$a || ($s .= "|");
    return $s;
}
case("lexical, non-empty", do { my $s = ""; $s .= "i" if @full; $s .= "u" unless @full; $s .= @full ? "c" : "-";
                               $s .= "n" if !@full; @full && ($s .= "&"); @full || ($s .= "|"); $s }, "ic&");
case("lexical, empty", do { my $s = ""; $s .= "i" if @empty; $s .= "u" unless @empty; $s .= @empty ? "c" : "-";
                           $s .= "n" if !@empty; @empty && ($s .= "&"); @empty || ($s .= "|"); $s }, "u-n|");
case("package, non-empty", do { my $s = ""; $s .= "i" if @gfull; $s .= "u" unless @gfull; $s .= @gfull ? "c" : "-";
                               $s .= "n" if !@gfull; @gfull && ($s .= "&"); @gfull || ($s .= "|"); $s }, "ic&");
case("package, empty", do { my $s = ""; $s .= "i" if @gempty; $s .= "u" unless @gempty; $s .= @gempty ? "c" : "-";
                           $s .= "n" if !@gempty; @gempty && ($s .= "&"); @gempty || ($s .= "|"); $s }, "u-n|");
case("through a reference, non-empty", tests($rfull), "ic&");
case("through a reference, empty", tests($rempty), "u-n|");
case("a package array never made", do { my $s = ""; $s .= "i" if @never; $s .= "u" unless @never; $s }, "u");

# loops
my @q = (1 .. 5);
my $n = 0;
while (@q) { pop @q; $n++ }
case("while over a shrinking array", $n, 5);
@q = (1 .. 4);
$n = 0;
until (!@q) { shift @q; $n++ }
case("until over a shrinking array", $n, 4);
@q = (1 .. 3);
$n = 0;
$n++ while shift(@q) && @q;
case("a statement modifier with &&", $n, 2);
@q = (1, 2);
$n = 0;
while (@q && $n < 10) { pop @q; $n++ }
case("while with && of a count", $n, 2);
@q = (1, 2);
$n = 0;
until (!@q || $n > 10) { shift @q; $n++ }
case("until with ||", $n, 2);

# tied arrays: FETCHSIZE answers, once for each test
package Counted;
our $calls = 0;
sub TIEARRAY { my ($class, $size) = @_; bless { size => $size }, $class }
sub FETCHSIZE { $calls++; $_[0]{size} }
sub FETCH { $_[1] }
package main;
for my $size (0, 2) {
    tie my @t, 'Counted', $size;
    $Counted::calls = 0;
    my $s = "";
    $s .= "i" if @t;
    $s .= "u" unless @t;
    $s .= @t ? "c" : "-";
    @t && ($s .= "&");
    $n = 0;
    while (@t) { $n++; last }
    case("tied array of $size: tests", $s, $size ? "ic&" : "u-");
    case("tied array of $size: FETCHSIZE once per test", $Counted::calls, 5);
    tie our @gt, 'Counted', $size;
    $Counted::calls = 0;
    my $g = (@gt ? "y" : "n") . (!@gt ? "n" : "y");
    case("tied package array of $size", "$g $Counted::calls", ($size ? "yy" : "nn") . " 2");
}

# magical arrays
"abc" =~ /(b)/;
case("the match offsets", (@- ? "y" : "n") . (@+ ? "y" : "n"), "yy");
{
    package Base; package Derived; our @ISA;
    package main;
    case("an empty \@ISA", @Derived::ISA ? "y" : "n", "n");
    @Derived::ISA = ('Base');
    case("a set \@ISA", @Derived::ISA ? "y" : "n", "y");
}

# references that need the general dereference
package ArrayLike;
use overload '@{}' => sub { $_[0]{list} }, 'bool' => sub { 1 };
package main;
my $obj = bless { list => [] }, 'ArrayLike';
case("overloaded dereference, empty", @$obj ? "y" : "n", "n");
$obj->{list} = [7];
case("overloaded dereference, non-empty", @$obj ? "y" : "n", "y");
package HoldsRef;
our $fetches = 0;
sub TIESCALAR { bless [$_[1]] }
sub FETCH { $fetches++; $_[0][0] }
package main;
tie my $tref, 'HoldsRef', [1, 2];
case("a tied scalar holding a reference", (@$tref ? "y" : "n") . " $HoldsRef::fetches", "y 1");
{
    no strict 'refs';
    our @named = (1);
    my $name = "named";
    case("an array by name", (@$name ? "y" : "n") . (@{"nothing_here"} ? "y" : "n"), "yn");
}

# where the value is wanted it stays the count
my $v = @empty || 7;
case("|| of an empty array gives its right side", $v, 7);
$v = @full || 7;
case("|| of a full array gives the count", $v, 3);
$v = @empty && 5;
case("&& of an empty array gives the count 0", $v, "0");
$v = @full && 5;
case("&& of a full array gives its right side", $v, 5);
$v = @full ? @full : -1;
case("?: giving the count", $v, 3);
$v = !@empty;
case("! of an empty array", $v, 1);
$v = !@full;
case("! of a full array", $v, "");
sub last_value { @empty && 1 }
case("a sub's last value", scalar(last_value()), "0");
my @l = (@full && @full);
case("&& in list context", "@l", "1 2 3");
$v = (@full && @empty) || "r";
case("nested || of a count", $v, "r");
$v = @$rfull || 0;
case("|| through a reference", $v, 3);

run_cases();
