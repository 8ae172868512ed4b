# Field hashes: references as keys stand for their referent, entries of the garbage-collecting mode go
# with their objects (from every field hash at once, and with memory flat over many objects), the registry,
# identifiers, and the core's uvar magic through the test hooks.
use Testkit;
use Objkeyhash;

sub rss_kb {
    open(my $fh, "<", "/proc/self/status") or return 0;
    while (<$fh>) { return $1 if /^VmRSS:\s+(\d+)/ }
    return 0;
}

# Garbage collection across several field hashes.
Objkeyhash::fieldhash(my %name);
Objkeyhash::fieldhash(my %age);
Objkeyhash::idhash(my %seen);
my $kept_id;
{
    my $obj = bless {}, "Person";
    $name{$obj} = "ann";
    $age{$obj} = 30;
    $seen{$obj} = 1;
    $kept_id = Objkeyhash::id($obj);
    is($name{$obj}, "ann", "a reference key finds its entry");
    is((keys %name)[0], $kept_id, "the key is the referent's identifier");
    is($name{$kept_id}, "ann", "the identifier is the same key");
    my $copy = $obj;
    is($age{$copy}, 30, "another reference to the same referent is the same key");
    is(Objkeyhash::id_2obj($kept_id), $obj, "id_2obj gives the object back");
    is(join(",", sort map { scalar keys %$_ } Objkeyhash::_active_fields($obj)), "1,1", "it is active in two field hashes");
}
is(scalar(keys %name), 0, "the entry went with the object");
is(scalar(keys %age), 0, "from every field hash it was used in");
is(scalar(keys %seen), 1, "an id hash keeps its entry");
ok(exists $seen{$kept_id}, "under the old identifier");
ok(!defined Objkeyhash::id_2obj($kept_id), "and the registry forgot the object");
is(scalar(keys %{Objkeyhash::_ob_reg()}), 0, "the registry is empty");

# A plain number is a plain key until its object has a trigger.
{
    my $obj = [];
    my $id = Objkeyhash::id($obj);
    $name{$id} = "plain";
    ok(!defined Objkeyhash::id_2obj($id), "an identifier used as a key before the object has a trigger");
    $age{$obj} = 1;
    $name{$id} = "marked";
    is(join(",", sort map { $_ == \%name ? "name" : "age" } Objkeyhash::_active_fields($obj)), "age,name",
        "once it has one, the identifier as a key marks the hash");
}
is(scalar(keys %name) + scalar(keys %age), 0, "both went with the object");

# Deleting does not mark.
{
    my $obj = {};
    delete $name{$obj};
    ok(!defined Objkeyhash::id_2obj(Objkeyhash::id($obj)), "a delete makes no trigger");
    my $x = exists $name{$obj};
    ok(!defined Objkeyhash::id_2obj(Objkeyhash::id($obj)), "neither does an exists test");
}

# id and id_2obj
is(Objkeyhash::id("plain"), "plain", "id of a non-reference is the argument");
{
    my $obj = {};
    is(Objkeyhash::id($obj), Objkeyhash::id($obj), "the same object has the same identifier");
    ok(!defined Objkeyhash::id_2obj(Objkeyhash::id($obj)), "id_2obj of an object never registered");
    my $r = Objkeyhash::register($obj, \%name, "ignored", [1]);
    ok($r == $obj, "register returns a reference to the object");
    is(Objkeyhash::id_2obj(Objkeyhash::id($obj)), $obj, "a registered object can be found");
    # What id returns is a copy: changing it must not change the object's identity.
    sub bump { $_[0] += 1 }
    my $before = Objkeyhash::id($obj);
    bump(Objkeyhash::id($obj));
    is(Objkeyhash::id($obj), $before, "changing id's result leaves the identity alone");
    $name{$obj} = "still";
    is($name{$before}, "still", "and the object keeps its key");
}
is(scalar(keys %name), 0, "a registered object's entries go with it too");
dies_like(sub { Objkeyhash::register("x") }, qr/^Attempt to register a non-ref at /, "register of a non-reference");

# _objkeyhash and the modes
{
    my %h;
    is(Objkeyhash::_objkeyhash(\%h, 0), 0, "mode 0 changes nothing");
    is(Objkeyhash::_objkeyhash([], 2), 0, "an array is no field hash");
    is(Objkeyhash::_objkeyhash(\%h, 3), 0, "mode 3 attaches a record without functions");
    my %f;
    is(Objkeyhash::_objkeyhash(\%f, 2), 2, "mode 2");
    is(Objkeyhash::_objkeyhash(\%f, 1), 2, "a field hash keeps its first mode");
    my %i;
    is(Objkeyhash::_objkeyhash(\%i, 1), 1, "mode 1");
}

# Many objects made and freed: the hash ends empty and memory stays flat.
{
    Objkeyhash::fieldhash(my %big);
    my @rss;
    for my $round (1 .. 6) {
        for my $i (1 .. 20000) {
            my $o = {};
            $big{$o} = $i;
        }
        push @rss, rss_kb();
    }
    is(scalar(keys %big), 0, "120 000 objects made and freed leave the field hash empty");
    is(scalar(keys %{Objkeyhash::_ob_reg()}), 0, "and the registry");
    # the address sanitizer holds freed memory back, so memory is measured only without it
    my $sanitized = do { open(my $m, "<", "/proc/self/maps"); grep { /libasan/ } <$m> };
    ok($sanitized || $rss[-1] - $rss[1] < 2048, "memory stays flat over the rounds") or print "# rss @rss\n";
    my @live = map { {} } 1 .. 1000;
    $big{$_} = 1 for @live;
    is(scalar(keys %big), 1000, "live objects keep their entries");
    @live = ();
    is(scalar(keys %big), 0, "until they go");
}

# The core's uvar magic through the test hooks.
{
    my ($x, $count) = ("v", 99);
    Objkeyhash::_test_uvar_get(\$x, \$count);
    is($count, 0, "the counter starts at 0");
    my $r = $x . $x . $x;
    is($count, 3, "get: three reads counted");
    Objkeyhash::_test_uvar_set(\my $y, \$count);
    $y = 1;
    $y = 2;
    is($count, 2, "set: two stores counted");
    Objkeyhash::_test_uvar_same(\my $z, \$count);
    $z = 1;
    my $w = $z;
    is($count, 2, "both: one store and one read");
    my %h;
    Objkeyhash::_test_uvar_get(\%h, \$count);
    $h{a} = 1;
    my $v = $h{a};
    my $e = exists $h{b};
    delete $h{a};
    is($count, 4, "a hash's uvar get runs once per keyed access");
}
{
    # The hooks hold their counter: it outlives the scope it was declared in, and no value made later
    # is counted into.
    # The record of _test_uvar_same holds no object, so only the module's count keeps the counter.
    my $x = "v";
    {
        my $count = 0;
        Objkeyhash::_test_uvar_same(\$x, \$count);
    }
    my @later = map { "later$_" } 1 .. 50;
    my $r = $x . $x;
    $x = "w";
    is(join(",", grep { !/^later\d+$/ } @later), "", "values made after the counter's scope are untouched");
}

Objkeyhash::CLONE("Other");
Objkeyhash::CLONE("Objkeyhash");
{
    my $obj = {};
    $name{$obj} = 1;
    Objkeyhash::CLONE("Objkeyhash");
    is($name{$obj}, 1, "after CLONE the entries are found under the (unmoved) identifiers");
}
is(scalar(keys %name), 0, "and still go with their objects");

done();
