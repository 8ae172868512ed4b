# Securehash: the standard example messages for all five algorithms in all three forms, written whole, in
# pieces and one bit at a time, and the published HMAC test cases for every algorithm, against python3's
# hashlib and hmac.
use Securehash qw(:all);
use Testkit;

my @algs = (1, 224, 256, 384, 512);
my %pyname = (1 => 'sha1', 224 => 'sha224', 256 => 'sha256', 384 => 'sha384', 512 => 'sha512');
my %b64len = (1 => 27, 224 => 38, 256 => 43, 384 => 64, 512 => 86);

# python3 answers each "name hexdata" line with the hexadecimal digest; "hmac name hexkey hexdata" with the
# HMAC value.
sub oracle {
    my @queries = @_;
    my $in = "/tmp/securehash_vec_$$.in";
    open(my $fh, '>', $in) or die "$in: $!";
    print $fh map { "$_\n" } @queries;
    close $fh;
    my $py = 'import sys, hashlib, hmac
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "hmac":
        k, d = bytes.fromhex(f[2]), bytes.fromhex(f[3] if len(f) > 3 else "")
        print(hmac.new(k, d, f[1]).hexdigest())
    else:
        print(hashlib.new(f[0], bytes.fromhex(f[1] if len(f) > 1 else "")).hexdigest())';
    my @out = `python3 -c '$py' $in`;
    unlink $in;
    chomp @out;
    return @out;
}

my @messages = ("abc", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
    "", "a" x 1000);
my @queries;
foreach my $alg (@algs) {
    push @queries, map { "$pyname{$alg} " . unpack("H*", $_) } @messages;
}
my @want = oracle(@queries);
is(scalar(@want), scalar(@queries), "python3 answered every digest");

# the two fixed answers of the standard, kept here as well
is(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d", "SHA-1 of abc as published");
is(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "SHA-256 of abc as published");

my $q = 0;
foreach my $alg (@algs) {
    my $hex = \&{"Securehash::sha${alg}_hex"};
    my $raw = \&{"Securehash::sha${alg}"};
    my $b64 = \&{"Securehash::sha${alg}_base64"};
    foreach my $m (@messages) {
        my $want = $want[$q++];
        my $what = "$pyname{$alg} of " . length($m) . " bytes";
        is($hex->($m), $want, "$what, hexadecimal");
        is(unpack("H*", $raw->($m)), $want, "$what, raw");
        my $b = $b64->($m);
        is(length($b), $b64len{$alg}, "$what, base64 has $b64len{$alg} characters");
        ok($b !~ /=/, "$what, base64 without padding");
        # pieces: three arguments, and an object fed in uneven chunks
        my @parts = (substr($m, 0, 1), substr($m, 1, 60), length($m) > 61 ? substr($m, 61) : "");
        is($hex->(@parts), $want, "$what, as three arguments");
        my $o = Securehash->new($alg);
        $o->add(substr($m, $_, 7)) for grep { $_ % 7 == 0 } 0 .. length($m) - 1;
        is($o->hexdigest, $want, "$what, added seven bytes at a time");
        # one bit at a time (the short messages: the long one would only repeat the same path)
        if (length($m) <= 112) {
            my $bits = Securehash->new($alg);
            $bits->add_bits($_) foreach split //, unpack("B*", $m);
            is($bits->hexdigest, $want, "$what, one bit at a time");
        }
    }
}
is(sha256_hex(), $want[2 * @messages + 3], "sha256_hex with no arguments is the empty message's digest");

# ---- HMAC: RFC 2202 (SHA-1) and RFC 4231 (SHA-224 .. SHA-512) keys and data
my @cases = (
    ["0b" x 20, "Hi There"],
    [unpack("H*", "Jefe"), "what do ya want for nothing?"],
    ["aa" x 20, "\xdd" x 50],
    ["0102030405060708090a0b0c0d0e0f10111213141516171819", "\xcd" x 50],
    ["0c" x 20, "Test With Truncation"],
    ["aa" x 80, "Test Using Larger Than Block-Size Key - Hash Key First"],
    ["aa" x 80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"],
    ["aa" x 131, "Test Using Larger Than Block-Size Key - Hash Key First"],
    ["aa" x 131, "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm."],
    # a key of exactly one block of SHA-256 and one byte longer; of one block of SHA-512 and one longer
    ["61" x 64, "block-sized key"], ["61" x 65, "block-sized key"],
    ["62" x 128, "block-sized key"], ["62" x 129, "block-sized key"],
    ["6b6579", ""],
);
@queries = ();
foreach my $alg (@algs) {
    push @queries, map { "hmac $pyname{$alg} $_->[0] " . unpack("H*", $_->[1]) } @cases;
}
@want = oracle(@queries);
is(scalar(@want), scalar(@queries), "python3 answered every HMAC");
$q = 0;
foreach my $alg (@algs) {
    my $hex = \&{"Securehash::hmac_sha${alg}_hex"};
    my $raw = \&{"Securehash::hmac_sha${alg}"};
    my $b64 = \&{"Securehash::hmac_sha${alg}_base64"};
    foreach my $c (@cases) {
        my $key = pack("H*", $c->[0]);
        my $want = $want[$q++];
        my $what = "HMAC-$pyname{$alg}, key of " . length($key) . " bytes, data '" . substr($c->[1], 0, 12) . "'";
        is($hex->($c->[1], $key), $want, $what);
        is(unpack("H*", $raw->($c->[1], $key)), $want, "$what, raw");
        is(length($b64->($c->[1], $key)), $b64len{$alg}, "$what, base64 length");
        is($hex->(substr($c->[1], 0, 3), substr($c->[1], 3), $key), $want, "$what, data in two arguments")
            if length $c->[1] > 3;
    }
}
# a single argument is the key of an empty message
is(hmac_sha1_hex("key"), $want[13], "hmac_sha1_hex with one argument: the key of the empty message");
done();
