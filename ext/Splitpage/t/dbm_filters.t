# The four filter hooks, the same in all five DBM modules: what each filter sees in $_ and changes there,
# the filter a call replaces, recursion refused and an object usable after a filter died, and the keys
# and values that cross as bytes (undef stored as "", a NUL inside a key kept).
use Testkit;
use Fileconst;
use Splitpage;
use Unixdbm;
use Classicdbm;
use Gnudbmtie;
use Berkeleydbm;

my $dir = "/tmp/tarn-dbm-filters-$$";
mkdir $dir or die "mkdir $dir: $!";
END { system("rm", "-rf", $dir) if defined $dir }

# Each module with its tie arguments; Berkeleydbm runs no fetch filter when the library found nothing.
my @modules = (
    ["Splitpage", ["$dir/sp", O_RDWR | O_CREAT, 0640], 1],
    ["Unixdbm", ["$dir/u", O_RDWR | O_CREAT, 0640], 1],
    ["Classicdbm", ["$dir/c", O_RDWR | O_CREAT, 0640], 1],
    ["Gnudbmtie", ["$dir/g", GDBM_WRCREAT, 0640], 1],
    ["Berkeleydbm", ["$dir/b", O_RDWR | O_CREAT, 0640, $DB_HASH], 0],
);
plan(25 * @modules);

foreach my $m (@modules) {
    my ($class, $args, $filters_absent) = @$m;
    my %h;
    my $db = tie %h, $class, @$args;
    ok($db, "$class: tied");

    # ---- the store-key filter: the database sees the changed key, the script's variable keeps its own
    my $key = "abc";
    my @seen;
    my $first = $db->filter_store_key(sub { push @seen, $_; $_ = uc $_ });
    is($first, undef, "$class: the first filter replaces none");
    $h{$key} = "v1";
    is($key, "abc", "$class: the caller's key is unchanged");
    is($h{abc}, "v1", "$class: a fetch goes through the same filter");
    is(join(",", @seen), "abc,abc", "$class: the filter saw each key in \$_");
    my $second = $db->filter_store_key(sub { $_ = lc $_ });
    is(ref($second), "CODE", "$class: a second filter gives back the first");
    my $removed = $db->filter_store_key(undef);
    ok(ref($removed) eq "CODE" && $removed != $second, "$class: undef gives back a copy of the second");
    is($h{abc}, undef, "$class: without the filter the key is the script's own");
    is($h{ABC}, "v1", "$class: and the stored one is upper-cased");
    is($db->filter_store_key(undef), undef, "$class: removing no filter gives undef");

    # ---- the value filters
    $db->filter_store_value(sub { $_ = "<$_>" });
    my $value = "plain";
    $h{val} = $value;
    is($value, "plain", "$class: the caller's value is unchanged");
    $db->filter_store_value(undef);
    is($h{val}, "<plain>", "$class: the stored value went through the store filter");
    my @fetched;
    $db->filter_fetch_value(sub { push @fetched, defined $_ ? $_ : "undef"; $_ = defined $_ ? "[$_]" : "none" });
    is($h{val}, "[<plain>]", "$class: the fetch-value filter changes what FETCH returns");
    my $absent = $h{absent};
    if ($filters_absent) {
        is($absent, "none", "$class: it runs for an absent key too, with \$_ undefined");
        is($fetched[-1], "undef", "$class: which it saw");
    } else {
        is($absent, undef, "$class: it does not run for an absent key");
        is(scalar(@fetched), 1, "$class: it ran once");
    }

    # ---- a filter that uses its own tied hash is refused, and the object stays usable
    $db->filter_fetch_value(sub { my $x = $h{val}; $_ = "x" });
    my $ok = eval { my $x = $h{val}; 1 };
    like($ok ? "" : $@, qr/^recursion detected in filter_fetch_value at /, "$class: recursion is refused");
    $db->filter_fetch_value(undef);
    is($h{val}, "<plain>", "$class: the object is usable afterwards");
    $db->filter_store_value(sub { die "refused\n" });
    ok(!eval { $h{val} = "new"; 1 } && $@ eq "refused\n", "$class: a die in a filter passes through");
    $db->filter_store_value(undef);
    is($h{val}, "<plain>", "$class: and the database is untouched by that store");
    is($_, undef, "$class: \$_ is restored after the filters");

    # ---- the fetch-key filter on the iteration, paired with its inverse (Gnudbmtie's iteration goes on
    # from the key it is given back)
    $db->filter_fetch_key(sub { $_ = "k:$_" if defined $_ });
    $db->filter_store_key(sub { s/^k:// });
    my @keys = sort keys %h;
    $db->filter_fetch_key(undef);
    $db->filter_store_key(undef);
    is(join(",", @keys), "k:ABC,k:val", "$class: the fetch-key filter sees every key");

    # ---- bytes: undef stored as "", a NUL inside a key, a wide character refused
    $h{empty} = undef;
    ok(defined $h{empty} && $h{empty} eq "", "$class: an undefined value is stored as the empty string");
    $h{"a\0b"} = "nul";
    is($h{"a\0b"}, "nul", "$class: a key holding a NUL is kept whole");
    ok(!defined $h{"a"}, "$class: and not cut at the NUL");
    ok(!eval { $h{"\x{100}"} = 1; 1 } && $@ =~ /^Wide character/, "$class: a wide character croaks");
    undef $db;
    untie %h;
}

done();
