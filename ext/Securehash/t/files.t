# Securehash: files of 0 to 10,000 bytes of random data, their lengths around every block boundary, digested
# by the one-shot functions, by objects through addfile and by objects fed in random pieces, against
# sha1sum, sha224sum, sha256sum, sha384sum and sha512sum.
use Securehash qw(:all);
use Testkit;

srand(36);
my @lengths = (0, 1, 2, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 255, 256, 1000, 4095,
    4096, 4097, 8191, 8192, 10000);
push @lengths, int(rand(10001)) for 1 .. 10;
my $dir = "/tmp/securehash_files_$$";
mkdir $dir or die "$dir: $!";
my @files;
foreach my $i (0 .. $#lengths) {
    my $name = "$dir/f$i";
    open(my $fh, '>', $name) or die "$name: $!";
    binmode $fh;
    print $fh pack("C*", map { int(rand(256)) } 1 .. $lengths[$i]);
    close $fh;
    push @files, $name;
}

foreach my $alg (1, 224, 256, 384, 512) {
    my %want;
    foreach my $line (`sha${alg}sum @files`) {
        $want{$2} = $1 if $line =~ /^([0-9a-f]+)\s+\*?(\S+)$/;
    }
    my $hex = \&{"Securehash::sha${alg}_hex"};
    my $bad = 0;
    foreach my $i (0 .. $#files) {
        my $f = $files[$i];
        open(my $fh, '<', $f) or die "$f: $!";
        binmode $fh;
        local $/;
        my $data = <$fh>;
        $data = "" unless defined $data;
        close $fh;
        my $what = "sha$alg of $lengths[$i] bytes";
        is($hex->($data), $want{$f}, "$what: one-shot as sha${alg}sum");
        is(Securehash->new($alg)->addfile($f)->hexdigest, $want{$f}, "$what: addfile of the name");
        open($fh, '<', $f) or die;
        is(Securehash->new($alg)->addfile($fh)->hexdigest, $want{$f}, "$what: addfile of a handle");
        close $fh;
        my $o = Securehash->new($alg);
        my $at = 0;
        while ($at < length $data) {
            my $n = 1 + int(rand(300));
            $o->add(substr($data, $at, $n));
            $at += $n;
        }
        is($o->hexdigest, $want{$f}, "$what: random pieces");
    }
}
# HMAC of every file's bytes under a key of its own, against python3's hmac
my $py = 'import sys, hmac
for i, f in enumerate(sys.argv[1:]):
    data = open(f, "rb").read()
    key = bytes((i * 7 + j) % 256 for j in range(i * 5 % 150))
    print(" ".join(hmac.new(key, data, a).hexdigest() for a in ("sha1", "sha224", "sha256", "sha384", "sha512")))';
my @hmacs = `python3 -c '$py' @files`;
is(scalar(@hmacs), scalar(@files), "python3 answered the HMACs");
foreach my $i (0 .. $#files) {
    open(my $fh, '<', $files[$i]) or die;
    binmode $fh;
    local $/;
    my $data = <$fh>;
    $data = "" unless defined $data;
    close $fh;
    my $key = pack("C*", map { ($i * 7 + $_) % 256 } 0 .. ($i * 5 % 150) - 1);
    my @want = split ' ', $hmacs[$i];
    my @got = map { &{"Securehash::hmac_sha${_}_hex"}($data, $key) } (1, 224, 256, 384, 512);
    is("@got", "@want", "HMACs of $lengths[$i] bytes under a key of " . length($key) . " bytes");
}
unlink @files;
rmdir $dir;
done();
