# A copy of a value that is both a number and a string is stored as its original is: an integer that was
# read as a string and a string that was read as a number carry the same flags and are both stored as
# strings, and so are their copies (by scalar assignment, into a hash or an array, through a sub's
# arguments and result). A plain integer and its copies are stored as integers. What the thawed values do
# (string or numeric bitwise operators, ++) follows.
use Storable qw(freeze nfreeze thaw);
use Testkit;

sub integer_first { my $v = $_[0] + 0; my $s = "$v"; return \$v }
sub string_first { my $v = "$_[0]"; { no warnings; my $n = $v + 0; } return \$v }
sub plain_integer { my $v = $_[0] + 0; return \$v }
sub plain_string { my $v = "$_[0]"; return \$v }
sub passed { return $_[0] }

# The kinds of copies a program makes of a value.
my @copies = (
    ['a scalar', sub { my $c = ${$_[0]}; \$c }],
    ['a hash value', sub { my %h; $h{k} = ${$_[0]}; \$h{k} }],
    ['an array element', sub { my @a = (${$_[0]}); \$a[0] }],
    ['a list assignment', sub { my ($c) = (${$_[0]}); \$c }],
    ['a sub\'s result', sub { my $c = passed(${$_[0]}); \$c }],
    ['a loop variable', sub { my $c; $c = $_ for ${$_[0]}; \$c }],
);

my @kinds = (
    ['an integer read as a string', \&integer_first, 'string'],
    ['a string read as a number', \&string_first, 'string'],
    ['a plain integer', \&plain_integer, 'integer'],
    ['a plain string', \&plain_string, 'string'],
);

# How a frozen scalar says what it is: Storable's own thawed value, read by operators that tell strings
# from numbers.
sub behaviour {
    my ($ref) = @_;
    my $t = ${ thaw(freeze($ref)) };
    my $u = $t;
    $u++;
    no warnings;
    return join('|', $t ^ "AB", $t | "0", $u);
}

my @wrong;
for my $k (@kinds) {
    my ($kind, $make, $as) = @$k;
    for my $v (42, -7, 1000000, 9, 1234567890123) {
        my $orig = $make->($v);
        my $frozen = freeze($orig);
        my $net = nfreeze($orig);
        for my $c (@copies) {
            my ($how, $copy) = @$c;
            my $r = $copy->($orig);
            push @wrong, "$kind $v in $how: frozen differently" if freeze($r) ne $frozen;
            push @wrong, "$kind $v in $how: frozen in network order differently" if nfreeze($r) ne $net;
            push @wrong, "$kind $v in $how: thawed differently" if behaviour($r) ne behaviour($orig);
            push @wrong, "$kind $v in $how: the copy reads back as " . $$r if $$r ne "$v";
        }
        my $is_string = freeze($orig) eq freeze(\"$v");
        push @wrong, "$kind $v stored as " . ($is_string ? 'a string' : 'an integer')
            if $is_string != ($as eq 'string');
    }
}
is(join("\n", @wrong), '', 'copies are stored as their originals');

# The operators themselves on copies, without Storable: a string read as a number is a number to the
# bitwise operators, as the integer read as a string is.
my $s = "12";
{ no warnings; my $n = $s + 0; }
my $i = 12;
my $t = "$i";
my ($cs, $ci) = ($s, $i);
{
    no warnings;
    is(join(',', $cs | "3", $ci | "3", $cs ^ "ab", $ci ^ "ab"),
       join(',', $s | "3", $i | "3", $s ^ "ab", $i ^ "ab"), 'bitwise operators on copies');
}
my $z = "az";
{ no warnings; my $n = $z + 0; }
my $cz = $z;
$cz++;
is($cz, 1, 'a copy of a non-numeric string read as a number increments as a number');
my $az = "az";
my $caz = $az;
$caz++;
is($caz, 'ba', 'a copy of a plain string increments as a string');
done();
