# Splitpage: the tie's methods and their failures, and the files: many keys stored, iterated, deleted and
# stored again, then the .dir and .pag files read by a reader of the format in python3; and a database
# that python3 wrote read through the tie.
use Testkit;
use Fileconst;
use Splitpage;

my $dir = "/tmp/tarn-splitpage-$$";
mkdir $dir or die "mkdir $dir: $!";
END { system("rm", "-rf", $dir) if defined $dir }
my $python = "/usr/bin/python3";

# The format read and written apart from the library: the hash, the directory walk and the pages.
my $format = <<'PY';
import struct, sys
def sdbm_hash(b):
    h = 0
    for c in b:
        c = c - 256 if c > 127 else c
        h = (c + 65599 * h) & 0xffffffffffffffff
    return h
def page_of(d, h):
    node, bit = 0, 0
    while node < len(d) * 8 and d[node // 8] >> (node % 8) & 1:
        node = 2 * node + (2 if h >> bit & 1 else 1)
        bit += 1
    return h & ((1 << bit) - 1)
def read(name):
    d = open(name + ".dir", "rb").read()
    p = open(name + ".pag", "rb").read()
    pairs = {}
    for n in range((len(p) + 1023) // 1024):
        page = p[n * 1024:(n + 1) * 1024].ljust(1024, b"\0")
        count = struct.unpack_from("<h", page, 0)[0]
        assert count >= 0 and count % 2 == 0, ("count", n, count)
        end = 1024
        for j in range(1, count, 2):
            k, v = struct.unpack_from("<hh", page, 2 * j)
            assert v <= k <= end and v >= 2 * (count + 1), ("offsets", n, j)
            key = page[k:end]
            assert page_of(d, sdbm_hash(key)) == n, ("misplaced", n, key)
            assert key not in pairs, ("twice", key)
            pairs[key] = page[v:k]
            end = v
    return pairs
def write(name, pairs):
    # The tree: a node whose pairs do not fit on one page is split, its bit set, its pairs parted by the
    # next hash bit; a node that fits is the page numbered by the hash bits that lead to it.
    dirbits, pages = set(), {}
    def place(node, depth, low, items):
        if sum(len(k) + len(v) + 4 for k, v in items) + 2 <= 1024:
            pages[low] = items
            return
        dirbits.add(node)
        place(2 * node + 1, depth + 1, low, [kv for kv in items if not sdbm_hash(kv[0]) >> depth & 1])
        place(2 * node + 2, depth + 1, low | 1 << depth, [kv for kv in items if sdbm_hash(kv[0]) >> depth & 1])
    place(0, 0, 0, list(pairs.items()))
    d = bytearray(4096 * ((max(dirbits) // 8) // 4096 + 1)) if dirbits else bytearray()
    for node in dirbits:
        d[node // 8] |= 1 << (node % 8)
    out = bytearray(1024 * (max(pages) + 1))
    for n, ps in pages.items():
        page = bytearray(1024)
        struct.pack_into("<h", page, 0, 2 * len(ps))
        off = 1024
        for j, (k, v) in enumerate(ps):
            page[off - len(k):off] = k; off -= len(k)
            struct.pack_into("<h", page, 2 + 4 * j, off)
            page[off - len(v):off] = v; off -= len(v)
            struct.pack_into("<h", page, 4 + 4 * j, off)
        out[n * 1024:(n + 1) * 1024] = page
    open(name + ".dir", "wb").write(bytes(d))
    open(name + ".pag", "wb").write(bytes(out))
PY
open(my $fh, ">", "$dir/sdbmformat.py") or die;
print $fh $format;
close $fh;

# A dump of name's pairs by the python reader: "hex(key) hex(value)" lines, sorted (through a file: the
# dump is long).
sub python_dump {
    my ($name) = @_;
    system("cd $dir && $python -c 'import sdbmformat, sys
for k, v in sorted(sdbmformat.read(sys.argv[1]).items()): print(k.hex(), v.hex())' $name > $dir/dump 2>&1");
    open(my $in, "<", "$dir/dump") or return "no dump";
    local $/;
    return scalar(<$in>);
}
sub tarn_dump {
    my ($h) = @_;
    return join("", map { unpack("H*", $_) . " " . unpack("H*", $h->{$_}) . "\n" } sort keys %$h);
}
plan(33);

# ---- opening
my %h;
ok(!defined(tie(%h, "Splitpage", "$dir/none", O_RDWR, 0640)), "a missing database without O_CREAT is not tied");
ok($! == 2, "and \$! says the file does not exist");
my $db = tie %h, "Splitpage", "$dir/t", O_RDWR | O_CREAT, 0640;
ok($db && -e "$dir/t.dir" && -e "$dir/t.pag" && -s "$dir/t.pag" == 0, "O_CREAT makes both files, empty");

# ---- the methods
$h{a} = "";
is($db->EXISTS("a"), 1, "EXISTS of a key with an empty value is 1");
is($db->EXISTS("b"), 0, "of an absent key 0");
my $msg = eval { $db->STORE("a", "x", 0); 1 } ? "" : $@;
like($msg, qr/^sdbm store returned 1, errno \d+, key "a" at /, "an insert of a present key croaks with result 1");
is($h{a}, "", "and leaves the value");
$msg = eval { $h{"k" x 1000} = "v" x 9; 1 } ? "" : $@;
like($msg, qr/^sdbm store returned -1, errno 22, key "k{1000}" at /, "a pair over 1008 bytes croaks with EINVAL");
$h{"x" x 1000} = "v" x 8;
is(length($h{"x" x 1000}), 8, "one of 1008 bytes is stored");
is($db->DELETE("a"), 0, "DELETE of a present key is 0");
is($db->DELETE("a"), -1, "of an absent one -1");
my $count = 0;
$db->filter_store_key(sub { $count++ });
my $first = $db->FIRSTKEY;
$db->NEXTKEY("whatever");
is($count, 1, "NEXTKEY runs the store-key filter on the key it then ignores");
$db->filter_store_key(undef);
my @all = keys %h;
is($db->error, 2, "a whole iteration leaves the error flag set");
is($db->clearerr, 0, "clearerr gives the remaining flags");
is($db->error, 0, "and clears the error");
$msg = eval { Splitpage::FETCH($db); 1 } ? "" : $@;
like($msg, qr/^Usage: Splitpage::FETCH\(db, key\) at /, "a wrong count croaks with the usage");
$msg = eval { Splitpage::FETCH(bless({}, "Other"), "k"); 1 } ? "" : $@;
like($msg, qr/^Splitpage::FETCH: db is not of type Splitpage at /, "a foreign object is refused");
$msg = eval { Splitpage::DESTROY("plain"); 1 } ? "" : $@;
like($msg, qr/^Splitpage::DESTROY: db is not a reference at /, "DESTROY asks for a reference");
undef $db;
untie %h;

# ---- read-only
my $ro = tie my %r, "Splitpage", "$dir/t", O_RDONLY, 0;
$msg = eval { $r{new} = 1; 1 } ? "" : $@;
like($msg, qr/^No write permission to sdbm file at /, "a store on a read-only database croaks");
is($ro->DELETE("x" x 1000), -1, "a delete there gives -1");
my @ro_keys = keys %r;
is($ro->clearerr, 1, "clearerr on a read-only database gives 1");
undef $ro;
untie %r;

# ---- many keys, then the files read by the python reader
my %model;
$db = tie %h, "Splitpage", "$dir/bulk", O_RDWR | O_CREAT, 0640;
my $seed = 37;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }
my $n = 3000;
# Keys of random bytes: the hash's low bits barely tell apart keys that differ only in a few digits, so
# those would make a deep directory over a large sparse page file. Now and then a pair fills a page.
for my $i (1 .. $n) {
    my $k = pack("NN", rnd(2147483647), $i) . ("\xff" x rnd(3));
    my $v = chr(65 + $i % 26) x ($i % 20 ? rnd(200) : 1000 - length($k));
    $h{$k} = $v;
    $model{$k} = $v;
}
is(scalar(keys %h), $n, "$n keys stored");
is(tarn_dump(\%h), tarn_dump(\%model), "iterated and fetched, they are the model");
my @keys = sort keys %model;
for (my $i = 0; $i < @keys; $i += 2) {
    delete $h{$keys[$i]};
    delete $model{$keys[$i]};
}
is(scalar(keys %h), scalar(keys %model), "half of them deleted");
for (my $i = 0; $i < @keys; $i += 3) {
    $h{$keys[$i]} = "again" x rnd(100);
    $model{$keys[$i]} = $h{$keys[$i]};
}
is(tarn_dump(\%h), tarn_dump(\%model), "stored again, the hash is the model");
undef $db;
untie %h;
my $dump = python_dump("bulk");
is($dump, tarn_dump(\%model), "the python reader finds the same pairs, each on its page");

# ---- a database python wrote, read through the tie
my $pairs = join(",", map { "bytes.fromhex('" . unpack("H*", $_) . "'): bytes.fromhex('" . unpack("H*", $model{$_}) . "')" } sort keys %model);
open($fh, ">", "$dir/writer.py") or die;
print $fh "import sdbmformat\nsdbmformat.write('fromtool', {$pairs})\n";
close $fh;
is(scalar(`cd $dir && $python writer.py 2>&1`), "", "python wrote a database");
$db = tie %h, "Splitpage", "$dir/fromtool", O_RDWR, 0;
ok($db, "which ties");
is(tarn_dump(\%h), tarn_dump(\%model), "and reads back as the model");
$h{added} = "by the tie";
delete $h{$keys[1]};
delete $model{$keys[1]};
$model{added} = "by the tie";
is($h{added}, "by the tie", "a store into it is fetched");
undef $db;
untie %h;
is(python_dump("fromtool"), tarn_dump(\%model), "and the reader sees the change");
$db = tie %h, "Splitpage", "$dir/fromtool", O_RDONLY, 0;
is(scalar(keys %h), scalar(keys %model), "every key is there once");
ok(!exists $h{$keys[1]}, "the deleted one is gone");
undef $db;
untie %h;
done();
