# Securehash: the object functions and the SHAPtr values: algorithm and size, digest rewinding, copies,
# strings stored as UTF-8, and the refusals: closed states, forged and foreign values, objects of other
# classes, bit counts beyond the data.
use Securehash qw(:all);
use Testkit;

foreach my $c ([1, 160], [224, 224], [256, 256], [384, 384], [512, 512]) {
    my $o = Securehash->new($c->[0]);
    is($o->algorithm, $c->[0], "algorithm of a sha$c->[0] object");
    is($o->hashsize, $c->[1], "hashsize of a sha$c->[0] object");
}
ok(!defined Securehash::shaopen(2), "shaopen of 2 gives undef");
ok(!defined Securehash->new(2), "new of 2 gives undef");
is(Securehash->new("SHA-384")->algorithm, 384, "an algorithm by name");

my $o = Securehash->new(256);
$o->add("abc");
is($o->hexdigest, sha256_hex("abc"), "hexdigest");
is($o->hexdigest, sha256_hex(""), "a second digest without add is the empty message's");
$o->add("ab");
my $copy = $o->clone;
$o->add("c");
$copy->add("c");
is($copy->hexdigest, $o->hexdigest, "a clone in mid-message finishes like its original");
is(ref $copy, "Securehash", "the clone's class");
is($o->new->add("abc")->b64digest, sha256_base64("abc"), "new on an object resets it");

# the string's stored bytes: UTF-8 for a UTF-8 string
my $wide = "\x{263a}x";
is(sha1_hex($wide), sha1_hex("\xe2\x98\xbax"), "a string with a wide character is digested as its UTF-8 bytes");
my $latin = "\xe9";
my $latin_utf8 = "\xe9\x{100}";
chop $latin_utf8;
isnt_ok(sha1_hex($latin), sha1_hex($latin_utf8), "the same text stored as bytes and as UTF-8 differ");
sub isnt_ok { ok($_[0] ne $_[1], $_[2]) }

# ---- refusals
dies_like(sub { Securehash::shaclose("a string") }, qr/^Securehash::shaclose: s is not of type SHAPtr/,
    "shaclose of a plain string");
my $forged = bless \(my $n = 12345678), "SHAPtr";
dies_like(sub { Securehash::shawrite("abc", 24, $forged) }, qr/^Securehash::shawrite: s is not of type SHAPtr/,
    "a SHAPtr made by a script with an integer of its own");
my $state = Securehash::shaopen(1);
my $again = bless \(my $m = $$state), "SHAPtr";
Securehash::shaclose($state);
dies_like(sub { Securehash::shaclose($state) }, qr/^Securehash::shaclose: s is a closed SHAPtr state/,
    "closing a state twice croaks instead of freeing it twice");
dies_like(sub { Securehash::shawrite("abc", 24, $state) }, qr/closed SHAPtr state/, "writing to a closed state");
dies_like(sub { Securehash::shadup($again) }, qr/s is not of type SHAPtr/, "a copy of a closed state's address");
dies_like(sub { Securehash::add(bless({}, "Other"), "x") }, qr/^Securehash::add: self is not of type Securehash/,
    "add on an object of another class");
my $inner = Securehash::shaopen(1);
dies_like(sub { Securehash::digest(bless(\$inner, "Other")) }, qr/self is not of type Securehash/,
    "digest on another class's object holding a real state");
dies_like(sub { Securehash::hashsize(bless(\(my $x = 5), "Securehash")) }, qr/self is not of type SHAPtr/,
    "an object whose inner value is no SHAPtr");
Securehash::shaclose($inner);

# the bit count is cut to the bits the string holds
my $s = Securehash::shaopen(256);
is(Securehash::shawrite("ab", 1000, $s), 16, "a bit count beyond the data is cut to the data's length");
is(Securehash::shawrite("ab", 9, $s), 9, "a count within it is kept");
Securehash::shaclose($s);
is(Securehash->new(1)->add_bits("abc", 10_000)->hexdigest, sha1_hex("abc"), "add_bits with too many bits digests the data");

# usage
dies_like(sub { &Securehash::shawrite("a", 1) }, qr/^Usage: Securehash::shawrite\(bitstr, bitcnt, s\)/, "usage text");
dies_like(sub { &Securehash::add() }, qr/^Usage: Securehash::add\(self, \.\.\.\)/, "usage text of add");
is(Securehash::hmac_sha256_hex(), Securehash::hmac_sha256_hex(""), "hmac with no argument is the empty key's of the empty message");
done();
