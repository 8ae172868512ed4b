# Restricted hashes: the keys with and without their placeholders, the checks of the arguments, and a store
# that binds the hash element and the variable into one value.
use Testkit;
use Lockedhash;

my %h = (red => 1, green => 2, blue => 3);
Lockedhash::lock_keys(%h);
delete $h{green};
my (@keys, @placeholders) = ("stale");
@placeholders = ("stale");
my $ret = Lockedhash::all_keys(%h, @keys, @placeholders);
is(join(",", sort @keys), "blue,red", "all_keys: the keys with values");
is("@placeholders", "green", "all_keys: the placeholder");
ok($ret == \%h, "all_keys returns the hash reference");
is(join(",", Lockedhash::hidden_ref_keys(\%h)), "green", "hidden_ref_keys");
is(join(",", sort(Lockedhash::legal_ref_keys(\%h))), "blue,green,red", "legal_ref_keys");
dies_like(sub { $h{pink} = 1 }, qr/^Attempt to access disallowed key 'pink' in a restricted hash/, "a key not allowed");
$h{green} = 4;
is(join(",", Lockedhash::hidden_keys(%h)), "", "storing an allowed key fills its placeholder");
dies_like(sub { Lockedhash::hv_store(%h, "pink", 1) }, qr/^Attempt to access disallowed key 'pink' in a restricted hash/,
    "hv_store of a key not allowed croaks in the core");
Lockedhash::unlock_keys(%h);
$h{pink} = 1;
is($h{pink}, 1, "unlocked, any key goes");

# lock_keys with a list of allowed keys not yet present
my %p = (a => 1);
Lockedhash::lock_keys(%p, qw(a b c));
is(join(",", sort(Lockedhash::hidden_keys(%p))), "b,c", "the listed keys not present are placeholders");
is(join(",", keys %p), "a", "and keys() does not list them");
$p{b} = 2;
is($p{b}, 2, "an allowed key can be stored");

# an ordinary hash
my %o = (x => 1, y => 2);
is(scalar(() = Lockedhash::hidden_ref_keys(\%o)), 0, "an ordinary hash has no placeholders");
is(join(",", sort(Lockedhash::legal_ref_keys(\%o))), join(",", sort keys %o), "and its legal keys are its keys");

# the lists reset a running each()
{
    my %e = (a => 1, b => 2, c => 3);
    my ($first) = each %e;
    my @l = Lockedhash::legal_ref_keys(\%e);
    my ($again) = each %e;
    is($again, $first, "the listing shares and resets the hash's iterator");
}

# hv_store binds the element and the variable
{
    my %s;
    my $v = "one";
    ok(Lockedhash::hv_store(%s, "k", $v), "hv_store returns true");
    $v = "two";
    is($s{k}, "two", "assigning to the variable changes the element");
    $s{k} = "three";
    is($v, "three", "assigning to the element changes the variable");
}

# argument checks, in order
my @bad = (
    [sub { &Lockedhash::all_keys([], 1, 2) }, qr/^First argument to all_keys\(\) must be an HASH reference/, "all_keys, first"],
    [sub { &Lockedhash::all_keys({}, {}, []) }, qr/^Second argument to all_keys\(\) must be an ARRAY reference/, "all_keys, second"],
    [sub { &Lockedhash::all_keys({}, [], 3) }, qr/^Third argument to all_keys\(\) must be an ARRAY reference/, "all_keys, third"],
    [sub { Lockedhash::hidden_ref_keys([]) }, qr/^First argument to hidden_keys\(\) must be an HASH reference/, "hidden_ref_keys"],
    [sub { Lockedhash::legal_ref_keys("x") }, qr/^First argument to legal_keys\(\) must be an HASH reference/, "legal_ref_keys"],
    [sub { &Lockedhash::hv_store([], 1, 2) }, qr/^First argument to hv_store\(\) must be a hash reference/, "hv_store"],
    [sub { Lockedhash::hidden_ref_keys() }, qr/^Usage: Lockedhash::hidden_ref_keys\(hash\)/, "usage"],
);
for my $b (@bad) {
    dies_like($b->[0], $b->[1], $b->[2]);
}

done();
