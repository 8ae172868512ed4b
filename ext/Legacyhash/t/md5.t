# Legacyhash: MD5 of the RFC 1321 examples and of random files of 0 to 10,000 bytes against md5sum and
# python3's hashlib, through the one-shot functions, objects fed in pieces, addfile and clones; the digest
# forms, rewinding, wide characters, the method-call warnings, and the object check, which refuses forged,
# freed and foreign values without reading memory at their integers.
use Legacyhash qw(md5 md5_hex md5_base64);
use Testkit;

my %rfc = ("" => "d41d8cd98f00b204e9800998ecf8427e", "a" => "0cc175b9c0f1b6a831c399e269772661",
    "abc" => "900150983cd24fb0d6963f7d28e17f72", "message digest" => "f96b697d7cb7938d525a2f31aaf161d0",
    "abcdefghijklmnopqrstuvwxyz" => "c3fcd3d76192e4007dfb496cca67e13b",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" => "d174ab98d277d9f5a5611c2c9f419d9f",
    "1234567890" x 8 => "57edf4a22be3c955ac49da2e2107b67a");
foreach my $m (sort keys %rfc) {
    is(md5_hex($m), $rfc{$m}, "RFC 1321: '" . substr($m, 0, 20) . "'");
}
is(md5_hex(), $rfc{""}, "md5_hex with no arguments");
is(md5_hex("a", "bc"), md5_hex("abc"), "two arguments are one message");

srand(1321);
my @lengths = (0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 4095, 4096, 4097, 10000);
push @lengths, int(rand(10001)) for 1 .. 8;
my $dir = "/tmp/legacyhash_$$";
mkdir $dir or die;
my (@files, %data);
foreach my $i (0 .. $#lengths) {
    my $f = "$dir/f$i";
    $data{$f} = pack("C*", map { int(rand(256)) } 1 .. $lengths[$i]);
    open(my $fh, '>', $f) or die;
    binmode $fh;
    print $fh $data{$f};
    close $fh;
    push @files, $f;
}
my %want;
foreach (`md5sum @files`) { $want{$2} = $1 if /^([0-9a-f]{32})\s+\*?(\S+)$/ }
my $py = 'import sys, hashlib, base64
for f in sys.argv[1:]:
    d = hashlib.md5(open(f, "rb").read()).digest()
    print(base64.b64encode(d).decode().rstrip("="))';
my @b64 = `python3 -c '$py' @files`;
chomp @b64;
foreach my $i (0 .. $#files) {
    my $f = $files[$i];
    my $d = $data{$f};
    my $what = "$lengths[$i] bytes";
    is(md5_hex($d), $want{$f}, "$what: md5_hex as md5sum");
    is(unpack("H*", md5($d)), $want{$f}, "$what: md5 raw");
    is(md5_base64($d), $b64[$i], "$what: md5_base64 as python3's base64 without padding");
    open(my $fh, '<', $f) or die;
    binmode $fh;
    is(Legacyhash->new->addfile($fh)->hexdigest, $want{$f}, "$what: addfile");
    close $fh;
    # ten bytes buffered first, then the rest of the file
    open($fh, '<', $f) or die;
    binmode $fh;
    my $head;
    read($fh, $head, 10);
    is(Legacyhash->new->add($head)->addfile($fh)->hexdigest, $want{$f}, "$what: add, then addfile of the rest");
    close $fh;
    my $o = Legacyhash->new;
    my $at = 0;
    my $cut = int(length($d) / 2);
    while ($at < $cut) { my $n = 1 + int(rand(100)); $o->add(substr($d, $at, $n)); $at += $n }
    $at = length $d if $at > length $d;
    my $c = $o->clone;
    $o->add(substr($d, $at));
    $c->add(substr($d, $at));
    my $od = $o->b64digest;
    is($od, $b64[$i], "$what: in pieces, b64digest");
    is($c->b64digest, $od, "$what: a clone from the middle finishes the same");
}
unlink @files;
rmdir $dir;

# forms, rewinding, resetting
my $o = Legacyhash->new;
$o->add("abc");
is(length($o->clone->digest), 16, "digest has 16 bytes");
like($o->clone->hexdigest, qr/^[0-9a-f]{32}$/, "hexdigest has 32 lower-case digits");
my $b = $o->b64digest;
is(length($b), 22, "b64digest has 22 characters");
ok($b !~ /=/, "without padding");
is($o->hexdigest, $rfc{""}, "a second digest without add is the empty message's");
$o->add("zzz");
is($o->new, $o, "new on an object returns that object");
is($o->add("abc")->hexdigest, $rfc{"abc"}, "and it was reset");
is(ref(MyMD5->new), "MyMD5", "new in a derived class");
is(ref(MyMD5->new->clone), "MyMD5", "a clone keeps the class");
is(MyMD5->new->add("abc")->hexdigest, $rfc{"abc"}, "a derived object passes the check");
open(my $empty, '<', "/dev/null") or die;
my $p = Legacyhash->new->add("partial");
is($p->addfile($empty)->hexdigest, md5_hex("partial"), "addfile at end of file leaves the state as it was");

# bytes: wide characters croak, UTF-8 strings of Latin-1 characters are their bytes
my $latin = "caf\xe9\x{100}";
chop $latin;
is(md5_hex($latin), md5_hex("caf\xe9"), "a UTF-8 string of Latin-1 characters is digested as single bytes");
dies_like(sub { md5_hex("\x{263a}") }, qr/Wide character/, "a character above 0xFF croaks");
dies_like(sub { Legacyhash->new->add("\x{263a}") }, qr/Wide character/, "also in add");

# the object check
my $real = Legacyhash->new;
dies_like(sub { Legacyhash::add(bless(\(my $x = 123456), "Legacyhash"), "a") },
    qr/^Not a reference to a Legacyhash object/, "an integer that is no context's address");
dies_like(sub { Legacyhash::hexdigest("Legacyhash") }, qr/^Not a reference to a Legacyhash object/, "a class name");
dies_like(sub { Legacyhash::digest(\"abc") }, qr/^Not a reference to a Legacyhash object/, "a reference to a string");
my $gone = Legacyhash->new;
my $gone_addr = $$gone;
$gone->DESTROY;
dies_like(sub { $gone->add("x") }, qr/^Not a reference to a Legacyhash object/, "a context already freed");
dies_like(sub { Legacyhash::add(bless(\(my $y = $gone_addr), "Other"), "x") },
    qr/^Not a reference to a Legacyhash object/, "a freed context's address in another object");
open(my $closed, '<', "/dev/null") or die;
close $closed;
dies_like(sub { Legacyhash->new->addfile($closed) }, qr/^No filehandle passed/, "addfile of a closed handle");
dies_like(sub { Legacyhash->new->addfile(\*NOSUCH) }, qr/^Bad filehandle/, "addfile of a name with no handle");
dies_like(sub { Legacyhash::new() }, qr/^Usage: Legacyhash::new\(xclass\)/, "usage text");

# the method-call warnings appear under -w only
my @warned;
local $SIG{__WARN__} = sub { push @warned, $_[0] };
$^W = 0;
md5($real);
is(scalar(@warned), 0, "no warning without -w");
$^W = 1;
my $r = md5_hex($real);
is($r, md5_hex("$real"), "md5 of an object digests its string");
like($warned[0], qr/^&Legacyhash::md5_hex function probably called as method/, "md5_hex(\$object) under -w");
@warned = ();
md5("Legacyhash", "x");
like($warned[0], qr/^&Legacyhash::md5 function probably called as class method/, "md5('Legacyhash', ...) under -w");
@warned = ();
md5_base64([]);
like($warned[0], qr/^&Legacyhash::md5_base64 function called with reference argument/, "md5_base64(\$ref) under -w");
@warned = ();
md5("abc", "def");
is(scalar(@warned), 0, "plain data warns nothing");
$^W = 0;
done();

package MyMD5;
BEGIN { @MyMD5::ISA = ('Legacyhash') }
