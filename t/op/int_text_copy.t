# A copy of an integer whose string is its cached decimal text reads back as its original: everything a
# program can read of the copy must be what it reads of the original, for integers of every size and sign,
# and a value whose text is not the integer's own (leading zeros, signs, blanks, UTF-8, a dual value) keeps
# its text in the copy.
use Testkit;

sub seen {
    my ($v) = @_;
    no warnings;
    return join("|", "$v", $v + 0, length($v), utf8::is_utf8($v) ? 1 : 0, $v | 0, $v & "1",
                defined($v) ? 1 : 0, $v == 0 ? 1 : 0, $v x 2, sprintf("%s/%d/%.1f", $v, $v, $v));
}

my @values = (0, 1, -1, 7, 10, 42, -42, 1000000, 2147483647, -2147483648, 4294967296,
              9223372036854775807, -9223372036854775807 - 1, 18446744073709551615, 9007199254740993);
my @texts = ('007', '+5', ' 5', '5 ', '-0', '00', '1_000', '0x10', '12abc', "\x{663}", '3.0');
my @wrong;
for my $v (@values) {
    my $x = $v;
    my $text = "$x";                 # caches the text in $x
    my $copy = $x;
    my %h;
    $h{k} = $x;
    my @a = ($x);
    for my $c ([$copy, 'a scalar'], [$h{k}, 'a hash element'], [$a[0], 'an array element']) {
        push @wrong, "$v in $c->[1]: " . seen($c->[0]) . " want " . seen($x) if seen($c->[0]) ne seen($x);
    }
    push @wrong, "$v: the text changed" if "$copy" ne $text;
}
for my $t (@texts) {
    my $x = $t;
    { no warnings; my $n = $x + 0; }   # caches a number beside the text
    my $copy = $x;
    push @wrong, "'$t': " . seen($copy) . " want " . seen($x) if seen($copy) ne seen($x);
    push @wrong, "'$t' lost its text" if "$copy" ne $t;
}
my $u = "5";
utf8::upgrade($u);
{ my $n = $u + 0; }
my $uc = $u;
push @wrong, "a UTF-8 integer text lost its flag" unless utf8::is_utf8($uc);
is(join("\n", @wrong), "", "a copy reads back as its original");

my $i = 12;
my $s = "$i";
my $c = $i;
$c .= "3";
is("$c $i", "123 12", "appending to the copy leaves the original");
$c = $i;
$c++;
is("$c $i", "13 12", "incrementing the copy is numeric");
$c = $i;
is(($c ^ "ab"), (12 ^ "ab"), "a bitwise string op on the copy is numeric, as on the original");
my %big;
$big{"k$_"} = $_ for 1 .. 1000;
my $sum = 0;
$sum += length $big{"k$_"} for 1 .. 1000;
is($sum, 2893, "hash values copied from a loop variable read back their text");
done();
