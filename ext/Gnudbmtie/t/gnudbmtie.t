# Gnudbmtie: many keys stored, iterated, deleted and stored again (values of 0 to 4,000 bytes), the file
# read by python3's dbm.gnu and by gdbmtool, a file python3 wrote read through the tie; the methods,
# close then DESTROY, setopt's lengths, and the constants.
use Testkit;
use Gnudbmtie;

my $dir = "/tmp/tarn-gnudbmtie-$$";
mkdir $dir or die "mkdir $dir: $!";
END { system("rm", "-rf", $dir) if defined $dir }
my $python = "/usr/bin/python3";
plan(26);
sub dies { my ($code) = @_; return eval { $code->(); 1 } ? "" : $@ }
my $seed = 5;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }
# One line per pair, "length:checksum=length:checksum", sorted: the same from the tie and from python.
sub digest {
    my ($h) = @_;
    return join("\n", sort map { length($_) . ":" . unpack("%32C*", $_) . "=" . length($h->{$_}) . ":" . unpack("%32C*", $h->{$_}) } keys %$h) . "\n";
}
my $py_digest = q{import dbm.gnu, sys
d = dbm.gnu.open(sys.argv[1], "r")
lines = sorted("%d:%d=%d:%d" % (len(k), sum(k) % 2**32, len(d[k]), sum(d[k]) % 2**32) for k in d.keys())
open(sys.argv[2], "w").write("".join(l + "\n" for l in lines))};
sub python_digest {
    my ($file) = @_;
    system($python, "-c", $py_digest, $file, "$dir/digest") == 0 or return "python failed";
    open(my $in, "<", "$dir/digest") or return "no digest";
    local $/;
    return scalar(<$in>);
}

# ---- many keys, then python3 and gdbmtool read the file
my %model;
my $db = tie my %h, "Gnudbmtie", "$dir/g.db", GDBM_WRCREAT, 0640;
ok($db, "tied");
my $n = 3000;
for my $i (1 .. $n) {
    my $k = "key$i" . ("\0x" x ($i % 2));
    $model{$k} = $h{$k} = chr(32 + $i % 90) x rnd(4001);
}
is(digest(\%h), digest(\%model), "$n pairs iterated and fetched as stored");
my @keys = sort keys %model;
for (my $i = 0; $i < @keys; $i += 2) {
    is($db->DELETE($keys[$i]), 0, "a delete") if $i == 0;
    delete $h{$keys[$i]};
    delete $model{$keys[$i]};
}
for (my $i = 0; $i < @keys; $i += 4) {
    $model{$keys[$i]} = $h{$keys[$i]} = "again" x rnd(800);
}
is(scalar(keys %h), scalar(keys %model), "deleted and stored again");
is($db->reorganize, 0, "reorganize");
$db->sync;
undef $db;
untie %h;
is(python_digest("$dir/g.db"), digest(\%model), "python3's dbm.gnu reads what the tie wrote");
my $count = `gdbmtool $dir/g.db count 2>&1`;
like($count, qr/\b@{[ scalar(keys %model) ]}\b/, "gdbmtool counts the same keys");
my ($some) = grep { !/\0/ && length $model{$_} } sort keys %model;
my $fetched = `gdbmtool $dir/g.db fetch $some 2>&1`;
is($fetched, "$model{$some}\n", "and fetches a value");

# ---- a file python3 wrote
my $writer = q{import dbm.gnu, sys
d = dbm.gnu.open(sys.argv[1], "c")
for i in range(500):
    d[b"py%d" % i] = b"v" * (i * 8)
d[b"nul\0key"] = b""
d.close()};
is(system($python, "-c", $writer, "$dir/py.db"), 0, "python3 wrote a file");
$db = tie my %p, "Gnudbmtie", "$dir/py.db", GDBM_WRITER, 0640;
is(scalar(keys %p), 501, "the tie sees its keys");
is(length($p{py100}), 800, "and their values");
ok(exists $p{"nul\0key"} && defined $p{"nul\0key"} && $p{"nul\0key"} eq "", "a key holding a NUL, with an empty value");
$p{"from tarn"} = "yes";
undef $db;
untie %p;
is(`$python -c 'import dbm.gnu; print(dbm.gnu.open("$dir/py.db", "r")[b"from tarn"].decode())'`, "yes\n", "python3 reads the tie's store back");

# ---- the methods
$db = tie %h, "Gnudbmtie", "$dir/m.db", GDBM_NEWDB, 0640;
$h{a} = 1;
like(dies(sub { $db->STORE("a", 2, GDBM_INSERT) }), qr/^gdbm store returned 1, errno \d+, key "a" at /, "an insert of a present key croaks with result 1");
is($h{a}, 1, "and leaves the value");
is($db->NEXTKEY("not there"), undef, "NEXTKEY after a key that is not there is undef");
is($db->setopt(GDBM_CACHESIZE, 20, 8), 0, "setopt with the size the option takes");
is($db->setopt(GDBM_CACHESIZE, 20, 4), -1, "a length that does not match is refused");
is($db->setopt(GDBM_SYNCMODE, 1, 4), 0, "an integer option");
is($db->setopt(GDBM_SYNCMODE, 1, 16), -1, "a longer length is refused too");
$db->close;
is($h{a}, undef, "after close a fetch finds nothing");
undef $db;
untie %h;
ok(1, "DESTROY after close closes nothing twice");
ok(!defined(tie(my %none, "Gnudbmtie", "$dir/none.db", GDBM_READER, 0)), "a missing file opened to read is not tied");
like(dies(sub { Gnudbmtie::TIEHASH("Gnudbmtie", "x") }), qr/^Usage: Gnudbmtie::TIEHASH\(dbtype, name, read_write, mode, fatal_func = \(FATALFUNC\)croak\) at /, "the usage");

# ---- the constants
is(join(",", GDBM_READER, GDBM_WRITER, GDBM_WRCREAT, GDBM_NEWDB, GDBM_INSERT, GDBM_REPLACE), "0,1,2,3,0,1", "open modes and store flags");
is(join(",", Gnudbmtie::constant("GDBM_NOPE")), "GDBM_NOPE is not a valid Gnudbmtie macro", "a name the module does not know");
done();
