# Smart match and given/when against patterns: a scalar, every element of an array, every key of a
# hash, and the captures that a when leaves
use feature "switch";
do "./fixtures/table.tn" or die "fixtures: $@ $!";

my @words = ("pear", "plum");
my %fruit = (apple => 1, fig => 2);
my $re = qr/^p/;
is(("pear" ~~ /ea/) ? 1 : 0, 1, "a scalar against a pattern");
is(("plum" ~~ /ea/) ? 1 : 0, 0, "a scalar against a pattern that does not match");
is(("pear" ~~ $re) ? 1 : 0, 1, "a scalar against a qr object");
is((\@words ~~ /um$/) ? 1 : 0, 1, "an array against a pattern: any element");
is((\@words ~~ /x/) ? 1 : 0, 0, "an array of which no element matches");
is(($re ~~ \@words) ? 1 : 0, 1, "a pattern against an array swaps");
is((\%fruit ~~ /^f/) ? 1 : 0, 1, "a hash against a pattern: any key");
is((\%fruit ~~ /^2/) ? 1 : 0, 0, "values are not keys");
is(($re ~~ \%fruit) ? 1 : 0, 0, "a pattern against a hash swaps");
my $seen = 0;
$seen++ while each %fruit;
is($seen, 2, "a hash's iterator is whole again after a match against it");

# What each when of a given takes the subject to.
sub classify {
    my ($s) = @_;
    given ($s) {
        when (/^(\d+)$/) { return "number $1" }
        when (/^([a-z])/i) { return "word from $1" }
        when ($re) { return "never" }
        default { return "other" }
    }
}
is(classify("42"), "number 42", "given takes the first when that matches, with its captures");
is(classify("Zed"), "word from Z", "the next when is tried");
is(classify("--"), "other", "default when no pattern matches");
my @hits;
for (@words, "apple") {
    when (/^p(.)/) { push @hits, $1 }
}
is(join(",", @hits), "e,l", "when inside a foreach over the topic");
done();
