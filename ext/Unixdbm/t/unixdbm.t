# Unixdbm: many keys stored, iterated, deleted and stored again (values of 0 to 4,000 bytes), the file
# read by python3's dbm.ndbm, a file python3 wrote read through the tie, and the methods.
use Testkit;
use Fileconst;
use Unixdbm;

my $dir = "/tmp/tarn-unixdbm-$$";
mkdir $dir or die "mkdir $dir: $!";
END { system("rm", "-rf", $dir) if defined $dir }
my $python = "/usr/bin/python3";
plan(14);
sub dies { my ($code) = @_; return eval { $code->(); 1 } ? "" : $@ }
my $seed = 7;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }
sub digest {
    my ($h) = @_;
    return join("\n", sort map { length($_) . ":" . unpack("%32C*", $_) . "=" . length($h->{$_}) . ":" . unpack("%32C*", $h->{$_}) } keys %$h) . "\n";
}
my $py_digest = q{import dbm.ndbm, sys
d = dbm.ndbm.open(sys.argv[1], "r")
lines = sorted("%d:%d=%d:%d" % (len(k), sum(k) % 2**32, len(d[k]), sum(d[k]) % 2**32) for k in d.keys())
open(sys.argv[2], "w").write("".join(l + "\n" for l in lines))};
sub python_digest {
    system($python, "-c", $py_digest, $_[0], "$dir/digest") == 0 or return "python failed";
    open(my $in, "<", "$dir/digest") or return "no digest";
    local $/;
    return scalar(<$in>);
}

my %model;
my $db = tie my %h, "Unixdbm", "$dir/u", O_RDWR | O_CREAT, 0640;
ok($db && -e "$dir/u.db", "tied, the database in u.db");
for my $i (1 .. 2000) {
    my $k = "key$i" . ("\0" x ($i % 2));
    $model{$k} = $h{$k} = chr(40 + $i % 80) x rnd(4001);
}
is(digest(\%h), digest(\%model), "2000 pairs iterated and fetched as stored");
my @keys = sort keys %model;
for (my $i = 0; $i < @keys; $i += 2) { delete $h{$keys[$i]}; delete $model{$keys[$i]} }
for (my $i = 0; $i < @keys; $i += 4) { $model{$keys[$i]} = $h{$keys[$i]} = "again" x rnd(800) }
is(digest(\%h), digest(\%model), "deleted and stored again");
is($db->error, 0, "no error recorded");
is(join(",", $db->clearerr), "", "clearerr gives an empty list");
my $count = 0;
$db->filter_store_key(sub { $count++ });
$db->FIRSTKEY;
$db->NEXTKEY("whatever");
is($count, 0, "NEXTKEY does not touch its key argument");
$db->filter_store_key(undef);
undef $db;
untie %h;
is(python_digest("$dir/u"), digest(\%model), "python3's dbm.ndbm reads what the tie wrote");

my $writer = q{import dbm.ndbm, sys
d = dbm.ndbm.open(sys.argv[1], "c")
for i in range(300):
    d[b"py%d" % i] = b"w" * (i * 13)
d.close()};
is(system($python, "-c", $writer, "$dir/py"), 0, "python3 wrote a database");
$db = tie my %p, "Unixdbm", "$dir/py", O_RDWR, 0640;
is(scalar(keys %p), 300, "the tie sees its keys");
is(length($p{py200}), 2600, "and their values");
$p{tarn} = "here";
undef $db;
untie %p;
is(`$python -c 'import dbm.ndbm; print(dbm.ndbm.open("$dir/py", "r")[b"tarn"].decode())'`, "here\n", "python3 reads the tie's store back");

# Berkeley DB's ndbm open keeps its half-made handle when it fails, so this one runs in a process of its
# own, without the leak check of a sanitizer build.
{
    local $ENV{ASAN_OPTIONS} = ($ENV{ASAN_OPTIONS} ? "$ENV{ASAN_OPTIONS}:" : "") . "detect_leaks=0";
    my $got = `$^X -I@{[ join(" -I", @INC) ]} -e 'use Fileconst; use Unixdbm; print defined(tie(my %none, "Unixdbm", "$dir/nodir/x", O_RDWR, 0)) ? "tied" : "undef " . (\$! + 0)' 2>&1`;
    is($got, "undef 2", "a name that cannot be opened is not tied, \$! set");
}
my $ro = tie my %r, "Unixdbm", "$dir/u", O_RDONLY, 0;
like(dies(sub { $r{x} = 1 }), qr/^(No write permission to ndbm file|ndbm store returned -1, errno \d+, key "x") at /, "a store on a read-only database croaks");
like(dies(sub { Unixdbm::STORE($ro) }), qr/^Usage: Unixdbm::STORE\(db, key, value, flags = DBM_REPLACE\) at /, "the usage");
done();
