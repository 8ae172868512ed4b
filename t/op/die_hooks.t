# The __DIE__ handler: what it receives, what it may replace, and a handler that dies itself.
use Testkit;
plan(9);

my $file = __FILE__;
my @seen;
{
    local $SIG{__DIE__} = sub { push @seen, $_[0] };
    eval { die "caught\n" };
    is(join("|", @seen) . "#$@", "caught\n#caught\n", "the handler sees the message, then the eval catches it");
    @seen = ();
    eval { die "placed" }; my $line = __LINE__;
    is($seen[0], "placed at $file line $line.\n", "the handler sees the message with its place");
    @seen = ();
    my $ref = [1];
    eval { die $ref };
    ok(ref($seen[0]) eq "ARRAY" && $seen[0] == $ref, "the handler receives a thrown reference as it is");
    @seen = ();
    eval { my $x = 1; my $y = $x / 0 };
    is(substr($seen[0], 0, 16), "Illegal division", "an error of the interpreter passes the handler too");
}
{
    local $SIG{__DIE__} = sub { die "replaced: $_[0]" };
    eval { die "orig\n" };
    is($@, "replaced: orig\n", "a handler that dies replaces the message");
    local $SIG{__DIE__} = sub { die bless({ was => $_[0] }, "Wrapped") };
    eval { die "wrap me\n" };
    is(ref($@) . ":" . $@->{was}, "Wrapped:wrap me\n", "it may replace it with an object");
}
{
    my $calls = 0;
    local $SIG{__DIE__} = sub { $calls++; die "again: $_[0]" };
    eval { die "once\n" };
    is("$calls $@", "1 again: once\n", "the handler is not called again for its own die");
}
{
    local $SIG{__DIE__} = sub { push @seen, "handled" };
    @seen = ();
    eval { eval { die "inner\n" }; die "outer\n" };
    is(join(",", @seen) . "|$@", "handled,handled|outer\n", "each die of nested evals passes the handler");
}
@seen = ();
eval { die "no handler\n" };
is(scalar(@seen) . $@, "0no handler\n", "without a handler nothing is called");
done();
