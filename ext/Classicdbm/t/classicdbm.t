# Classicdbm: the one database of the process, made with its .dir and .pag files; many keys stored,
# iterated, deleted and stored again (values of 0 to 4,000 bytes), the .pag file read by python3's
# dbm.gnu, and a database python3 wrote read through the tie.
use Testkit;
use Fileconst;
use Classicdbm;

my $dir = "/tmp/tarn-classicdbm-$$";
mkdir $dir or die "mkdir $dir: $!";
END { system("rm", "-rf", $dir) if defined $dir }
my $python = "/usr/bin/python3";
plan(14);
sub dies { my ($code) = @_; return eval { $code->(); 1 } ? "" : $@ }
my $seed = 3;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }
sub digest {
    my ($h) = @_;
    return join("\n", sort map { length($_) . ":" . unpack("%32C*", $_) . "=" . length($h->{$_}) . ":" . unpack("%32C*", $h->{$_}) } keys %$h) . "\n";
}
my $py_digest = q{import dbm.gnu, sys
d = dbm.gnu.open(sys.argv[1], "r")
lines = sorted("%d:%d=%d:%d" % (len(k), sum(k) % 2**32, len(d[k]), sum(d[k]) % 2**32) for k in d.keys())
open(sys.argv[2], "w").write("".join(l + "\n" for l in lines))};
sub python_digest {
    system($python, "-c", $py_digest, $_[0], "$dir/digest") == 0 or return "python failed";
    open(my $in, "<", "$dir/digest") or return "no digest";
    local $/;
    return scalar(<$in>);
}

like(dies(sub { tie my %x, "Classicdbm", "$dir/c", O_RDWR, 0640 }), qr/^CLASSICDBM: Can't open \Q$dir\E\/c at /, "without O_CREAT a missing database croaks");
my %model;
my $db = tie my %h, "Classicdbm", "$dir/c", O_RDWR | O_CREAT, 0640;
ok($db && -e "$dir/c.dir" && -e "$dir/c.pag", "O_CREAT makes both files");
like(dies(sub { tie my %x, "Classicdbm", "$dir/d", O_RDWR | O_CREAT, 0640 }), qr/^Old dbm can only open one database at /, "a second database is refused");
for my $i (1 .. 2000) {
    my $k = "key$i";
    $model{$k} = $h{$k} = chr(40 + $i % 80) x rnd(4001);
}
is(digest(\%h), digest(\%model), "2000 pairs iterated and fetched as stored");
my @keys = sort keys %model;
for (my $i = 0; $i < @keys; $i += 2) { delete $h{$keys[$i]}; delete $model{$keys[$i]} }
for (my $i = 0; $i < @keys; $i += 4) { $model{$keys[$i]} = $h{$keys[$i]} = "again" x rnd(800) }
is(digest(\%h), digest(\%model), "deleted and stored again");
$h{flags} = "first";
$db->STORE("flags", "second", 0);
is($h{flags}, "second", "the flags are not passed on: a store with 0 replaces");
$model{flags} = "second";
undef $db;
untie %h;
is(python_digest("$dir/c.pag"), digest(\%model), "python3's dbm.gnu reads the .pag file the tie wrote");

$db = tie %h, "Classicdbm", "$dir/c", O_RDWR, 0;
ok($db, "after untie another tie works");
is($h{flags}, "second", "and reads the database again");
undef $db;
untie %h;

my $writer = q{import dbm.gnu, sys
d = dbm.gnu.open(sys.argv[1], "c")
for i in range(300):
    d[b"py%d" % i] = b"w" * (i * 13)
d.close()};
is(system($python, "-c", $writer, "$dir/py.pag"), 0, "python3 wrote a database");
open(my $fh, ">", "$dir/py.dir") or die;
close $fh;
$db = tie my %p, "Classicdbm", "$dir/py", O_RDWR, 0640;
is(scalar(keys %p), 300, "the tie sees its keys");
is(length($p{py200}), 2600, "and their values");
undef $db;
untie %p;
like(dies(sub { Classicdbm::FETCH(bless({}, "Other"), 1) }), qr/^Classicdbm::FETCH: db is not of type Classicdbm at /, "a foreign object");
like(dies(sub { Classicdbm::TIEHASH("Classicdbm", "x", 0) }), qr/^Usage: Classicdbm::TIEHASH\(dbtype, filename, flags, mode\) at /, "the usage");
done();
