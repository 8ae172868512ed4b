# An element of a lexical array read as a value, `$lexarray[$lex]` and `$lexarray[EXPR]`, takes a plain
# element at once. Each form is run on a lexical array and index and written so that nothing is fused (the
# same array built as a global and the index read as a global), over a table of arrays (plain, sparse, empty,
# tied, with a tied element, with undefined and deleted elements) and of index values (inside, past either end,
# beyond the 32-bit range, fractional, strings, undef, a reference, an overloaded object, a tied global); the
# two must agree in every result's value and flags, in every warning and death, and in the index and the
# array afterwards, with warnings on and off.
use Testkit;
use Valueshape;

{
    package Ov;
    use overload '0+' => sub { ${$_[0]} }, '""' => sub { "Ov" . ${$_[0]} }, fallback => 1;
    sub new { my ($class, $v) = @_; bless \$v, $class }
}
{
    package Counted;
    our ($fetches, $stores) = (0, 0);
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { $stores++; ${$_[0]} = $_[1] }
}
{
    package TiedArr;
    our $fetches = 0;
    sub TIEARRAY { my ($class, @v) = @_; bless [@v], $class }
    sub FETCH { $fetches++; $_[0][$_[1]] }
    sub STORE { $_[0][$_[1]] = $_[2] }
    sub FETCHSIZE { scalar @{$_[0]} }
    sub STORESIZE { $#{$_[0]} = $_[1] - 1 }
    sub EXTEND { }
    sub CLEAR { @{$_[0]} = () }
    sub EXISTS { exists $_[0][$_[1]] }
    sub DELETE { delete $_[0][$_[1]] }
}

my @indexes = (
    ['0', 0], ['1', 1], ['2', 2], ['4', 4], ['5', 5], ['-1', -1], ['-2', -2], ['-6', -6], ['2**31', 2147483648],
    ['2**32 + 1', 4294967297], ['the largest integer', 9223372036854775807],
    ['the smallest integer', -9223372036854775808], ['the largest unsigned integer', 18446744073709551615],
    ['1.5', 1.5], ['-0.5', -0.5], ['"1"', "1"], ['"1abc"', "1abc"], ['"abc"', "abc"], ['""', ""],
    ['undef', undef], ['a reference', \1], ['an overloaded object', Ov->new(1)], ['a tied global', 'tied'],
);
my @arrays = (
    ['plain', '@AR = (10, 20, 30, "x", 2.5)'],
    ['sparse', '$#AR = 4; $AR[1] = 20; $AR[3] = undef'],
    ['empty', '@AR = ()'],
    ['tied', 'tie @AR, "TiedArr", 10, 20, 30'],
    ['with a tied element', '@AR = (10, 20, 30); tie $AR[1], "Counted", 7'],
    ['with a deleted element', '@AR = (10, 20, 30); delete $AR[1]'],
    ['with a string and a float', '@AR = ("3abc", 1.25, -4)'],
);
my @forms = (
    'R($AR[X])', 'my $r = $AR[X]; R($r)', 'R($AR[X * 1])', 'my $r = $AR[X + 0]; R($r)',
    'my $n = 0; $n += $AR[X] for 1 .. 2; R($n)', 'R(defined $AR[X] ? "d" : "u")', 'my $r = "<" . $AR[X] . ">"; R($r)',
    'R($AR[X]) for 1 .. 2; R($AR[X - 1])', '$AR[X] = "w"; R($AR[X])',
    # an index computed from the lexical and a constant or another lexical
    'my @r = (scalar($AR[X % 3]), scalar($AR[X & 3])); my $r = $AR[X >> 1]; my $s = $AR[X << 1]; R($_) for @r, $r, $s',
    'my $k = 1; my $r = $AR[X - $k]; R($r); $r = $AR[X + $k]; R($r)',
    'my $n = 0; $n += $AR[X % 4] for 1 .. 2; R($n); R(defined $AR[X * 2] ? "d" : "u")',
    'R(\\$AR[X + 0] == \\$AR[X]); $AR[X + 0] = "v"; R($AR[X])',
);

our ($X, @A, @out);
sub R { push @out, shape($_[0]) }

sub set_index {
    my ($v) = @_;
    untie $X;
    if (defined $v->[1] && !ref $v->[1] && $v->[1] eq 'tied' && $v->[0] eq 'a tied global') {
        $X = undef;
        tie $X, 'Counted', 2;
    } else {
        $X = $v->[1];
    }
}

# Runs a compiled form over index i: everything it gave, warned and died with, the index and the array after.
sub observe {
    my ($code, $i) = @_;
    set_index($indexes[$i]);
    local @out;
    my @warnings;
    local ($Counted::fetches, $Counted::stores, $TiedArr::fetches) = (0, 0, 0);
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    my $after = eval { $code->($X) };
    my $died = defined $after ? '' : $@;
    my $index = shape($X);
    untie $X;
    my $seen = join("\n", "gave: @out", "warned: @warnings", "died: $died", "after: $index; " . ($after // ''),
                    "tie: $Counted::fetches $Counted::stores $TiedArr::fetches");
    $seen =~ s/\(eval \d+\)/(eval)/g;
    $seen =~ s/\$X\b/\$x/g;
    $seen =~ s/\$A\[/\$a[/g;
    $seen =~ s/\@A\b/\@a/g;
    return $seen;
}

# The array's elements as the form left them, read after its ties are gone.
sub contents {
    my ($array) = @_;
    my $n = @$array;
    untie $$array[1];
    untie @$array;
    return "$n: " . join ',', map { defined($_) ? shape($_) : 'undef' } @$array;
}

# A form over the array set up by `setup`: fused, a lexical array and index; unfused, the globals @A and $X.
sub compile_form {
    my ($form, $setup, $pragmas) = @_;
    my %as = (fused => ['a', '$x'], general => ['A', '$X']);
    my %code;
    for my $how (keys %as) {
        my ($array, $index) = @{$as{$how}};
        (my $text = "$setup; $form") =~ s/AR/$array/g;
        $text =~ s/X/$index/g;
        my $decl = $how eq 'fused' ? 'my @a;' : 'untie $A[1]; untie @A; @A = ();';
        my $wrap = $how eq 'fused' ? "for my \$x (\$_[0]) { $decl\n$text;\n return contents(\\\@a) }"
                                   : "$decl\n$text;\n return contents(\\\@A)";
        $code{$how} = eval "$pragmas; sub { $wrap }" or die "$form: $@";
    }
    return @code{qw(fused general)};
}

my @pragmas = ('use warnings', 'no warnings');
plan(scalar(@forms) * @arrays * @pragmas + 2);
for my $pragmas (@pragmas) {
    for my $array (@arrays) {
        for my $form (@forms) {
            my ($f, $g) = compile_form($form, $array->[1], $pragmas);
            my @bad;
            for my $i (0 .. $#indexes) {
                my $want = observe($g, $i);
                my $got = observe($f, $i);
                push @bad, "$indexes[$i][0]:\n$got\nunfused:\n$want" if $got ne $want;
                last if @bad >= 3;
            }
            is(join("\n---\n", @bad), '', "$form on an array $array->[0] ($pragmas)");
        }
    }
}

# The exact texts, as the fallback must keep naming the variable.
{
    use warnings;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my @a = (1, undef, 3);
    my ($u, $one) = (undef, 1);
    my $line = __LINE__ + 1;
    my $r = $a[$u]; my $s = $a[$one] + 1;
    is(join('', @w), join('', map { "Use of uninitialized value $_ at $0 line $line.\n" }
            '$u in array element', '$a[1] in addition (+)'), 'uninitialized index and element named');
    # the element of each new array, as the array is built afresh
    my @seen;
    for my $k (1 .. 3) {
        my @b = ($k, $k * 2);
        my $j = 1;
        push @seen, $b[$j];
    }
    is("@seen", '2 4 6', 'the element of each new array');
}
done();
