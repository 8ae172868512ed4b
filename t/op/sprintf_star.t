# A '*' width or precision taken from an argument is an int, as one written in the pattern is: a value
# beyond an int's range croaks "Integer overflow in format string" (as an overlong written width does)
# instead of padding to gigabytes or wrapping; values in the range work at both ends.
use Testkit;

my $overflow = qr/^Integer overflow in format string for sprintf /;
my @too_big = (
    ['%*d', [2**32 + 5, 1], 'width 2**32+5'],
    ['%*d', [2**31, 1], 'width 2**31'],
    ['%*d', [-2**31 - 1, 1], 'width below -2**31'],
    ['%*d', [-2**40, 1], 'width -2**40'],
    ['%*d', [18446744073709551615, 1], 'width of the largest unsigned integer'],
    ['%*d', ['18446744073709551615', 1], 'width from a string of the largest unsigned integer'],
    ['%*d', [1e30, 1], 'width from a float beyond the integers'],
    ['%*d', [-1e30, 1], 'width from a float below the integers'],
    ['%*d', [9**9**9, 1], 'width from infinity'],
    ['%*d', ['1e30', 1], 'width from a string of a float beyond the integers'],
    ['%.*f', [2**31, 1], 'precision 2**31'],
    ['%.*s', [2**33, 'abc'], 'precision 2**33 of a string'],
    ['%.*d', [-2**32, 1], 'precision -2**32'],
    ['%2$*1$d', [2**32, 1], 'width by explicit index'],
    ['%-*s|', [2**32 + 1, 'x'], 'width with the left flag'],
    ['%4294967301d', [1], 'a written width beyond an int (the same croak)'],
);
for my $c (@too_big) {
    my ($fmt, $args, $what) = @$c;
    dies_like(sub { sprintf($fmt, @$args) }, $overflow, "$what croaks");
}

my @fits = (
    ['%*d', [5, 1], '    1', 'width 5'],
    ['%*d', [-5, 1], '1    ', 'a negative width pads on the right'],
    ['%.*f', [2, 3.14159], '3.14', 'precision 2'],
    ['%.*f', [-1, 1], '1.000000', 'a negative precision means none'],
    ['%.*s', [2**31 - 1, 'abc'], 'abc', 'the largest int as precision'],
    ['%.*s', [-2**31, 'abc'], 'abc', 'the smallest int as precision means none'],
    ['%*d', ['3', 7], '  7', 'a width from a numeric string'],
    ['%*d', [3.7, 7], '  7', 'a width from a float is its integer part'],
);
for my $c (@fits) {
    my ($fmt, $args, $want, $what) = @$c;
    is(sprintf($fmt, @$args), $want, $what);
}

done();
