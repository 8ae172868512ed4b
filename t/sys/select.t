# The four-argument select: descriptor bits in vec() layout in and out, the timeout, and the time left.
use Testkit;
plan(6);

my $win = "\x06"; # descriptors 1 and 2: standard output and standard error
is(scalar(select(undef, $win, undef, 0)), 2, "standard output and standard error are ready for writing");
is($win, "\x06", "the bits of the ready descriptors stay where vec() puts them");
is(length($win), 1, "and the vector keeps its length");
my $none = "";
is(scalar(select($none, undef, undef, 0)), 0, "an empty vector asks about nothing");
my @r = select(undef, undef, undef, 0.05);
is(join(",", @r), "0,0", "a timeout alone waits and gives 0 with no time left");
{
    use warnings;
    my @caught;
    local $SIG{__WARN__} = sub { push @caught, $_[0] };
    my $n = 2;
    select(undef, $n, undef, 0);
    ok(index($caught[0] // "", "Non-string passed as bitmask") == 0, "a number as a bitmask warns");
}
done();
