# Interpolated strings built in one step, and plain scalar assignments to lexicals, at the edges where the
# general ops must take over: undefined, tied and overloaded pieces, UTF-8 mixed with bytes, a target that is
# also a piece, a target holding a reference or a tie.
use warnings;
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

my @w;
local $SIG{__WARN__} = sub { push @w, $_[0] };

# numbers are formatted straight into the result
my ($i, $neg, $u, $min, $f, $third) = (42, -17, 18446744073709551615, -9223372036854775808, 2.5, 1 / 3);
my $sum = 0.1 + 0.2;
for my $c (["integers", "i=$i n=$neg", "i=42 n=-17"],
           ["unsigned and the smallest integer", "$u $min", "18446744073709551615 -9223372036854775808"],
           ["floats", "$f|$third|$sum", "2.5|0.333333333333333|0.3"],
           ["a number that was a string", "<$i>" . ($i + 0), "<42>42"]) {
    case(@$c);
}
my $n = 7;
my $ns = "n$n";
$n++;
case("an integer piece stays a number", "$ns " . ($n * 2) . " $n", "n7 16 8");

# UTF-8 and bytes
my ($bytes, $wide, $ascii) = ("caf\xe9", "\x{263a}", "plain");
my $mixed = "$bytes $wide$n";
case("a byte piece is upgraded beside a UTF-8 one", join(",", length $mixed, ord substr($mixed, 3, 1), ord substr($mixed, 5, 1)),
     "7,233,9786");
case("the result is UTF-8", utf8::is_utf8($mixed) ? 1 : 0, 1);
my $only_bytes = "$bytes$ascii";
case("bytes only stay bytes", join(",", length $only_bytes, utf8::is_utf8($only_bytes) ? 1 : 0), "9,0");
my $wide_first = "$wide-$bytes";
case("UTF-8 first, bytes after", join(",", length $wide_first, ord substr($wide_first, 5)), "6,233");
{
    use bytes;
    my $as_bytes = "$wide$bytes";
    case("under the bytes pragma the pieces are bytes", length $as_bytes, 7);
}

# undefined pieces warn as the concatenation does
my $undef;
@w = ();
my $with_undef = "a $undef b";
case("an undefined piece reads as empty", $with_undef, "a  b");
case("and warns with its name", scalar(@w) == 1 && $w[0] =~ /^Use of uninitialized value \$undef in concatenation \(\.\) or string at / ? 1 : "@w", 1);
@w = ();
my $self_undef;
$self_undef = "$self_undef x";
case("an undefined target that is the first piece", $self_undef, " x");
case("is taken as empty without a warning, as the general append does", scalar(@w), 0);

# tied and overloaded pieces
{
    package Counter;
    sub TIESCALAR { my $v = $_[1]; bless { v => $v, fetches => 0, stores => [] } }
    sub FETCH { my $s = shift; $s->{fetches}++; $s->{v} }
    sub STORE { my $s = shift; push @{ $s->{stores} }, $_[0]; $s->{v} = $_[0] }
}
my $tied_obj = tie my $tied, 'Counter', "T";
my $from_tied = "<$tied|$n>";
case("a tied piece is fetched once", "$from_tied $tied_obj->{fetches}", "<T|8> 1");
my $stored_obj = tie my $tied_target, 'Counter', "old";
$tied_target = "new$n";
case("a tied target stores the whole string", join(",", @{ $stored_obj->{stores} }), "new8");
my $chain_obj = tie my $tied_chain, 'Counter', "";
$tied_chain = "a$n b$i";
case("a tied target of a longer string", join(",", @{ $chain_obj->{stores} }), "a8 b42");
{
    package Str;
    use overload '""' => sub { "S(" . $_[0]{v} . ")" }, fallback => 1;
    package Cat;
    use overload '.' => sub { my ($a, $b, $swap) = @_; $swap ? "[$b+C]" : "[C+$b]" };
}
my $str = bless { v => 1 }, 'Str';
my $cat = bless {}, 'Cat';
case("a piece with string conversion", "x $str y", "x S(1) y");
case("a piece with its own concatenation", "x $cat", "[x +C]");
case("concatenation on the left", "$cat y", "[C+ y]");

# the target is also a piece
my $t = "ab";
$t = "$t x";
case("the target first", $t, "ab x");
$t = "y $t";
case("the target later", $t, "y ab x");
$t = "$t$t";
case("the target twice", $t, "y ab xy ab x");
my $num_target = 12;
$num_target = "$num_target!";
case("a number target first", $num_target, "12!");
my $byte_target = "\xe9";
$byte_target = "$byte_target$wide";
case("a byte target first, UTF-8 after", join(",", length $byte_target, ord $byte_target, utf8::is_utf8($byte_target) ? 1 : 0), "2,233,1");

# long strings and the target's previous contents
my $long = "z" x 100000;
my $longer = "<$long|$long>";
case("long pieces", join(",", length $longer, substr($longer, 0, 2), substr($longer, -2)), "200003,<z,z>");
my $prev = "q" x 5000;
$prev = "s$n";
case("a long previous string is replaced", $prev, "s8");
my $prev_num = 3.25;
$prev_num = "p$n";
case("a previous number is replaced", $prev_num . "|" . ($prev_num eq "p8" ? 1 : 0), "p8|1");
my @log;
{
    package Noted;
    sub new { bless {}, shift }
    sub DESTROY { push @log, "destroyed" }
}
my $holder = Noted->new;
$holder = "h$n";
push @log, "after";
case("a reference in the target goes at the assignment", "@log $holder", "destroyed after h8");
@log = ();
my $holder2 = Noted->new;
$holder2 = "a$n b$i";
push @log, "after";
case("the same for a longer string", "@log $holder2", "destroyed after a8 b42");

# three lexicals, a hash key and a string assigned to an existing lexical
my ($p, $q, $r) = ("P", 2, "R");
my $x = "keep";
$x = $p . $q . $r;
case("a chain of lexicals", $x, "P2R");
$x = $x . $q . $r;
case("the target inside a chain", $x, "P2R2R");
my %h;
for my $k (1 .. 3) { $h{"key$k"} = $k * 10 }
case("keys built by interpolation", join(",", map { "$_=$h{$_}" } sort keys %h), "key1=10,key2=20,key3=30");
my $appended = "a";
$appended .= "b$n";
case("an interpolation appended", $appended, "ab8");

# in a loop: each step's variable is its own
my @refs;
my @closures;
for my $k (1 .. 3) {
    my $s = "item $k of $n";
    push @refs, \$s;
    push @closures, sub { $s };
}
case("each step's string is its own", join(",", map { $$_ } @refs), "item 1 of 8,item 2 of 8,item 3 of 8");
case("closures keep theirs", join(",", map { $_->() } @closures), "item 1 of 8,item 2 of 8,item 3 of 8");
my @built;
for my $k (1 .. 3) {
    my $s = "$k";
    $s = "$s$s";
    push @built, $s;
}
case("the step's target reused", "@built", "11 22 33");
sub wrapped { my $v = shift; "<$v>" }
case("as a sub's result", join("", map { wrapped($_) } 1, "b"), "<1><b>");
my $value;
case("as an assignment's value", ($value = "v$n") . "|$value", "v8|v8");

# plain scalar assignments to lexicals
my $from_const = 5;
my $from_lex = $from_const;
$from_const = 6;
case("a copy, not an alias", "$from_lex $from_const", "5 6");
my $counted = tie my $source, 'Counter', "src";
my $copied = $source;
case("a tied source is fetched once", "$copied $counted->{fetches}", "src 1");
my $dest_obj = tie my $dest, 'Counter', "";
$dest = $from_lex;
$dest = 9;
case("a tied target stores", join(",", @{ $dest_obj->{stores} }), "5,9");
my $undef_copy = $undef;
case("an undefined value is copied silently", defined($undef_copy) ? 1 : 0, 0);
@log = ();
my $ref_holder = Noted->new;
$ref_holder = 1;
push @log, "after";
case("a reference overwritten by a constant goes at once", "@log", "destroyed after");
my $obj = Noted->new;
@log = ();
my $second = $obj;
undef $obj;
push @log, "between";
$second = $from_lex;
case("the last holder's copy frees it", "@log", "between destroyed");
case("an assignment's value", (my $assigned = 4) + 1, 5);
my $ro_err = eval { for my $c (1) { $c = 2 } 1 } ? "" : $@;
case("a read-only target", $ro_err =~ /^Modification of a read-only value attempted/ ? 1 : $ro_err, 1);
my @steps;
for my $k (1 .. 3) { my $v = $k; push @steps, \$v }
case("each step's copy is its own", join(",", map { $$_ } @steps), "1,2,3");

run_cases();
