# An element of @- or @+ with a constant index, read as a value, is taken straight from the current match:
# it must equal the element read through a computed index, for set, unset and missing groups, on byte and
# character strings, and before any match in a scope.
use Testkit;

sub direct { join ",", map { defined $_ ? $_ : 'u' } $-[0], $+[0], $-[1], $+[1], $-[2], $+[2], $-[3], $+[3] }
sub computed { join ",", map { my $i = $_; map { defined $_ ? $_ : 'u' } $-[$i], $+[$i] } 0 .. 3 }

my @cases = (['abcd', qr/b(c)(x)?/], ['abcd', qr/(a)(b)(c)/], ["\x{100}ab\x{101}c", qr/b(.)/],
             ["\x{e9}t\x{e9}", qr/t(\x{e9})/], ['xyz', qr/y/], ["a\x{2603}b\x{2603}", qr/(\x{2603})b(.)/],
             ['aaa', qr/(a)*/], ['ab', qr/(?:(a)|b)+/]);
for my $c (@cases) {
    my ($s, $re) = @$c;
    $s =~ $re or die;
    is(direct(), computed(), "offsets of $re");
}
{
    "abc" =~ /b/;
    sub fresh { direct() }
}
is(direct(), computed(), "after the blocks' matches are gone");
"abc" =~ /(b)/;
"abc" =~ /x/;
is(direct(), "1,2,1,2,u,u,u,u", "a failed match leaves the last match's offsets");
my $n = 0;
for my $i (1 .. 2) { "xaxbx" =~ /([ab])/g; $n += $+[0] - $-[0] }
is($n, 2, "arithmetic on the read values");

# A //g search that fails leaves the last match current, with its offsets, when the same op runs again
# (in a loop), for the general matcher and the byte scans alike.
for my $case (['([ab])', '1:1,2 1:3,4 0:3,4'], ['[ab]', '1:1,2 1:3,4 0:3,4'], ['[ab]+', '1:1,2 1:3,4 0:3,4'],
              ['b', '1:3,4 0:3,4 1:3,4'], ['(?:a|b)', '1:1,2 1:3,4 0:3,4'], ['\\w(?=x)', '1:1,2 1:3,4 0:3,4'],
              ['[ab]*', '1:0,0 1:1,2 1:2,2'], ['(\\w)X', '1:0,2 1:2,4 0:2,4']) {
    my ($pat, $want) = @$case;
    my $s = $pat =~ /X/ ? "aXbX" : "xaxbx";
    my @seen = eval qq{
        my \@seen;
        for my \$i (1 .. 3) { my \$ok = \$s =~ /$pat/g ? 1 : 0; push \@seen, "\$ok:\$-[0],\$+[0]" }
        \@seen;
    };
    is("@seen", $want, "a failed //g of /$pat/ keeps the last match's offsets");
}
my $s = "aXbX";
my $got = '';
for my $i (1 .. 3) { $s =~ /(\w)X/g; $got = "$1 $-[0] $+[0] $-[1] $+[1]" }
is($got, "b 2 4 2 3", "and its group with them");
dies_like(sub { $-[0] = 1 }, qr/Modification of a read-only value/, "an element still cannot be assigned");
done();
