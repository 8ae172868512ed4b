# Securehash: messages whose length is not a whole number of bytes, written in pieces of odd bit counts, for
# every algorithm, against a reference that follows the standard's padding bit by bit (bitsha.py, which
# first checks itself against python3's hashlib); and the cases where the unused bits of a last byte must
# not matter.
use Securehash qw(:all);
use Testkit;

my $here = __FILE__;
$here =~ s{[^/]*$}{};
srand(7);
my @algs = (1, 224, 256, 384, 512);
my @nbits = (1, 5, 7, 9, 447, 448, 449, 511, 512, 513, 895, 896, 897, 1023, 1025, 4097, 5000, 9001);
push @nbits, 1 + int(rand(6000)) for 1 .. 6;
my (@queries, @msgs);
foreach my $alg (@algs) {
    foreach my $n (@nbits) {
        my $data = pack("C*", map { int(rand(256)) } 1 .. int(($n + 7) / 8));
        push @msgs, [$alg, $n, $data];
        push @queries, "$alg $n " . unpack("H*", $data);
    }
}
my $in = "/tmp/securehash_bits_$$";
open(my $fh, '>', $in) or die;
print $fh map { "$_\n" } @queries;
close $fh;
my @want = `python3 ${here}bitsha.py < $in`;
unlink $in;
chomp @want;
is(scalar(@want), scalar(@queries), "the reference answered (and passed its own check)");

foreach my $i (0 .. $#msgs) {
    my ($alg, $n, $data) = @{$msgs[$i]};
    my $what = "sha$alg of $n bits";
    my $whole = Securehash->new($alg);
    is($whole->add_bits($data, $n)->hexdigest, $want[$i], "$what, written at once");
    # the same bits in pieces of random odd lengths, re-aligned into strings of their own
    my $bitstr = substr(unpack("B*", $data), 0, $n);
    my $o = Securehash->new($alg);
    my $at = 0;
    while ($at < $n) {
        my $k = 1 + 2 * int(rand(700));
        $o->add_bits(substr($bitstr, $at, $k));
        $at += $k;
    }
    is($o->hexdigest, $want[$i], "$what, in odd-length pieces");
    # three bits first, then the rest at once: a long write that starts inside a byte
    if ($n > 3) {
        my $u = Securehash->new($alg)->add_bits(substr($bitstr, 0, 3));
        is($u->add_bits(substr($bitstr, 3))->hexdigest, $want[$i], "$what, 3 bits and then the rest at once");
    }
}

# the single bit 1 then the seven bits 0110000 are the byte 0xB0; unused low bits never count
foreach my $alg (@algs) {
    my $a = Securehash->new($alg)->add_bits("\x80", 1)->add_bits("\x60", 7)->hexdigest;
    my $b = Securehash->new($alg)->add("\xb0")->hexdigest;
    is($a, $b, "sha$alg: bit 1 and then bits 0110000 equal the byte 0xB0");
    is(Securehash->new($alg)->add_bits("\xff", 1)->hexdigest, Securehash->new($alg)->add_bits("\x80", 1)->hexdigest,
        "sha$alg: the low bits of a partly used byte do not reach the digest");
    my $s = Securehash::shaopen($alg);
    Securehash::shawrite("ab", 9, $s);
    my $before = "/tmp/securehash_zero_$$.a";
    my $after = "/tmp/securehash_zero_$$.b";
    Securehash::shadump($before, $s);
    is(Securehash::shawrite("abc", 0, $s), 0, "sha$alg: a write of 0 bits returns 0");
    Securehash::shadump($after, $s);
    is(slurp($after), slurp($before), "sha$alg: and leaves the state as it was");
    unlink $before, $after;
    Securehash::shaclose($s);
}

sub slurp {
    open(my $fh, '<', $_[0]) or return undef;
    local $/;
    return <$fh>;
}
done();
