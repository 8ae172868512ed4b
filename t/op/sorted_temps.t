# The values sort and grep return from a list of temporaries can be stored themselves by a list assignment
# instead of copies: everything a program can see of the results is what it saw with copies. Each case
# builds its list from map or a call, so the values are temporaries, and checks that the results are
# independent values with the right contents however the block or comparator touched them.
use Testkit;

sub texts { return map { "t$_" } @_ }

my @cases = (
    ['sort numbers', sub { my @b = sort { $a <=> $b } map { $_ * 3 % 7 } 1 .. 6; "@b" }, '1 2 3 4 5 6'],
    ['sort strings', sub { my @b = sort map { "s$_" } 3, 1, 2; "@b" }, 's1 s2 s3'],
    ['sort reversed', sub { my @b = reverse sort { $a <=> $b } map { $_ + 0 } 2, 3, 1; "@b" }, '3 2 1'],
    ['sort of a call', sub { my @b = sort { $b cmp $a } texts(1 .. 3); "@b" }, 't3 t2 t1'],
    ['grep kept', sub { my @b = grep { /[13]/ } texts(1 .. 4); "@b" }, 't1 t3'],
    ['grep of sort', sub { my @b = grep { $_ ne 't2' } sort { $a cmp $b } texts(3, 2, 1); "@b" }, 't1 t3'],
    ['sort of grep', sub { my @b = sort { $b cmp $a } grep { 1 } texts(1, 3, 2); "@b" }, 't3 t2 t1'],
    ['a value twice, sorted: two values', sub {
        my @b = sort((texts(1)) x 2);
        $b[0] .= 'x';
        "@b";
    }, 't1x t1'],
    ['a value twice, grepped: two values', sub {
        my @b = grep { 1 } (texts(1)) x 2;
        $b[1] .= 'y';
        "@b";
    }, 't1 t1y'],
    ['a value twice into scalars', sub { my ($x, $y) = grep { 1 } (texts(5)) x 2; "$x $y" }, 't5 t5'],
    ['the comparator keeps references', sub {
        my @seen;
        my @b = sort { push @seen, \$a, \$b; $a cmp $b } texts(2, 1);
        ${$_} = 'changed' for @seen;
        "@b";
    }, 't1 t2'],
    ['the grep block keeps references', sub {
        my @seen;
        my @b = grep { push @seen, \$_; 1 } texts(1, 2);
        ${$_} .= '!' for @seen;
        "@b|" . join(' ', map { $$_ } @seen);
    }, 't1 t2|t1! t2!'],
    ['the grep block copies the item', sub {
        my @copies;
        my @b = grep { my $c = $_; push @copies, $c; 1 } map { "long text $_" x 20 } 1, 2;
        join('|', length($b[0]), length($b[1]), length($copies[0]), $b[1] eq $copies[1] ? 1 : 0);
    }, '220|220|220|1'],
    ['the comparator copies $a and $b', sub {
        my @b = sort { my ($x, $y) = ($a, $b); $x cmp $y } map { "v$_" x 30 } 2, 1;
        join('|', map { length } @b);
    }, '60|60'],
    ['the grep block changes the item', sub { my @b = grep { s/t/u/ } texts(1, 2); "@b" }, 'u1 u2'],
    ['foreach over sorted temporaries', sub {
        my $all = '';
        for (sort { $a cmp $b } texts(2, 1)) { $_ .= '.'; $all .= $_ }
        $all;
    }, 't1.t2.'],
    ['returned from a sub', sub {
        my $f = sub { return sort { $a <=> $b } map { $_ * 2 } 3, 1, 2 };
        my @b = $f->();
        $b[0]++;
        "@b";
    }, '3 4 6'],
    ['a nested grep in the comparator', sub {
        my @b = sort { scalar(grep { $_ eq $a } 't1') <=> scalar(grep { $_ eq $b } 't1') or $a cmp $b } texts(3, 1, 2);
        "@b";
    }, 't2 t3 t1'],
    ['results then into a hash', sub {
        my %h = grep { 1 } map { ("k$_", "v$_") } 1, 2;
        join(',', map { "$_=$h{$_}" } sort keys %h);
    }, 'k1=v1,k2=v2'],
    ['one value for two keys of a hash', sub {
        my ($v) = texts(9);
        my %h = map { ($_, $v . '') } 'a', 'b';
        $h{a} .= '!';
        "$h{a} $h{b}";
    }, 't9! t9'],
    ['a value twice into a hash: two values', sub {
        my %h = (texts(1), 'x', 'y', 'z');
        my %g = ('p', (texts(2)) x 2);
        %g = ((texts(3)) x 4);
        $h{t1} .= '1';
        join(',', map { "$_=$h{$_}" } sort keys %h) . '|' . join(',', %g);
    }, 't1=x1,y=z|t3,t3'],
    ['a repeated key of a hash keeps the last value', sub {
        my %h = map { ('k', "v$_") } 1 .. 3;
        my @pairs = (%h = map { ($_ % 2, "w$_") } 1 .. 4);
        "$h{0} $h{1} $h{k}|@pairs";
    }, 'w4 w3 |1 w3 0 w4'],
    ['hash values are the hash\'s own', sub {
        my %h = map { ($_, $_ * 2) } 1 .. 3;
        $h{$_}++ for keys %h;
        my %g = map { ($_, $_ * 2) } 1 .. 3;
        join(',', map { "$h{$_}/$g{$_}" } sort keys %h);
    }, '3/2,5/4,7/6'],
);
plan(scalar @cases + 2);
for my $c (@cases) {
    my ($name, $code, $want) = @$c;
    is($code->(), $want, $name);
}

# The sorted or kept values stay independent of each other and of later temporaries.
my @b = sort { $a <=> $b } map { $_ + 1 } 1 .. 100;
my @c = grep { $_ % 2 } map { $_ + 1 } 1 .. 100;
$_ *= 10 for @b;
my @d = map { $_ + 1 } 1 .. 100;
is(join(',', @b[0, 1, 99], @c[0, 1, 49]), '20,30,1010,3,5,101', 'stored values are the arrays\' own');
is(join(',', @d[0, 99]), '2,101', 'and later temporaries are new ones');
done();
