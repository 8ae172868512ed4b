# Securehash: the state text: its exact form for a fresh state, states dumped in the middle of a message
# (also inside a byte) and loaded again to finish the message, the reader's tolerance (comments, blank lines,
# blanks as separators, short lines) and the texts it refuses; a failed write is reported.
use Securehash qw(:all);
use Testkit;

my $tmp = "/tmp/securehash_state_$$";
sub slurp { open(my $fh, '<', $_[0]) or return undef; local $/; my $t = <$fh>; close $fh; return $t }
sub spew { open(my $fh, '>', $_[0]) or die "$_[0]: $!"; print $fh $_[1]; close $fh }

my $fresh = Securehash::shaopen(1);
ok(Securehash::shadump($tmp, $fresh), "a fresh SHA-1 state is dumped");
is(slurp($tmp), "alg:1\nH:67452301:efcdab89:98badcfe:10325476:c3d2e1f0:00000000:00000000:00000000\nblock"
    . (":00" x 64) . "\nblockcnt:0\nlenhh:0\nlenhl:0\nlenlh:0\nlenll:0\n", "the text of a fresh SHA-1 state");
Securehash::shaclose($fresh);

srand(5);
my $message = pack("C*", map { int(rand(256)) } 1 .. 3000);
foreach my $alg (1, 224, 256, 384, 512) {
    my $want = Securehash->new($alg)->add($message)->hexdigest;
    foreach my $cut (0, 1, 63, 64, 65, 127, 128, 129, 1500, 2999) {
        my $o = Securehash->new($alg)->add(substr($message, 0, $cut));
        ok($o->dump($tmp), "sha$alg: dumped after $cut bytes");
        my $loaded = Securehash->load($tmp);
        ok($loaded, "sha$alg: loaded after $cut bytes") or next;
        is($loaded->add(substr($message, $cut))->hexdigest, $want, "sha$alg: the loaded state finishes the message ($cut)");
        is($o->add(substr($message, $cut))->hexdigest, $want, "sha$alg: the dumped one is unchanged ($cut)");
    }
    # inside a byte: 8 * 100 + 3 bits, then the rest of the bits
    my $bits = unpack("B*", $message);
    my $want_bits = Securehash->new($alg)->add_bits(substr($bits, 0, 2001))->hexdigest;
    my $o = Securehash->new($alg)->add_bits(substr($bits, 0, 803));
    $o->dump($tmp);
    my $loaded = Securehash->load($tmp);
    is($loaded->add_bits(substr($bits, 803, 2001 - 803))->hexdigest, $want_bits, "sha$alg: a state ending inside a byte");
}

# the tolerant reader
my $o = Securehash->new(256)->add("hello ");
$o->dump($tmp);
my $text = slurp($tmp);
my $want = Securehash->new(256)->add("hello world")->hexdigest;
my $commented = join("", map { "# a comment\n\n   \t\n$_\n" } split /\n/, $text);
spew($tmp, $commented);
is(Securehash->load($tmp)->add("world")->hexdigest, $want, "comment and blank lines between the items are skipped");
(my $blanks = $text) =~ s/:/ /g;
spew($tmp, $blanks);
is(Securehash->load($tmp)->add("world")->hexdigest, $want, "blanks separate the values like colons");
(my $colons = $text) =~ s/:/::: /g;
spew($tmp, $colons);
is(Securehash->load($tmp)->add("world")->hexdigest, $want, "runs of separators");

my $sha1 = Securehash->new(1)->add("x");
$sha1->dump($tmp);
$text = slurp($tmp);
(my $five = $text) =~ s/^(H(?::[0-9a-f]{8}){5}).*$/$1/m;
spew($tmp, $five);
my $l = Securehash->load($tmp);
ok($l, "an H line with only the five SHA-1 words loads");
is($l && $l->add("y")->hexdigest, sha1_hex("xy"), "and gives the same digest");

my @refused = (
    [sub { $_[0] =~ s/^blockcnt:\d+/blockcnt:512/m }, 256, "a SHA-256 blockcnt of 512"],
    [sub { $_[0] =~ s/^blockcnt:\d+/blockcnt:1024/m }, 512, "a SHA-512 blockcnt of 1024"],
    [sub { $_[0] =~ s/^alg:\d+/alg:2/ }, 256, "algorithm number 2"],
    [sub { $_[0] =~ s/^alg:\d+\n// }, 256, "a text whose first item is not alg"],
    [sub { $_[0] =~ s/^lenll.*\n//m }, 256, "a text without its last item"],
    [sub { $_[0] = "" }, 256, "an empty file"],
    [sub { $_[0] =~ s/^block:/blocks:/m }, 256, "a wrong key"],
);
foreach my $r (@refused) {
    my ($change, $alg, $what) = @$r;
    Securehash->new($alg)->add("abc")->dump($tmp);
    my $t = slurp($tmp);
    $change->($t);
    spew($tmp, $t);
    ok(!defined Securehash::shaload($tmp), "refused: $what");
}
ok(!defined Securehash::shaload("$tmp.missing"), "refused: a file that does not exist");

# standard output and input, with an empty name
my $tarn = $^X;
my $lib = join(" ", map { "-I$_" } grep { !ref } @INC);
my $dumped = `$tarn $lib -MSecurehash -e 'print STDOUT "before\\n"; Securehash->new(224)->add("ab")->dump(""); print STDOUT "after\\n"'`;
like($dumped, qr/\Abefore\nalg:224\n.*\nlenll:16\nafter\n\z/s, "an empty name dumps to standard output, which stays open");
$dumped =~ s/\Abefore\n//;
$dumped =~ s/after\n\z//;
spew($tmp, $dumped . "more input\n");
my $loaded = `$tarn $lib -MSecurehash -e 'my \$o = Securehash->load(""); print \$o->add("c")->hexdigest, "|", scalar(<STDIN>)' < $tmp`;
is($loaded, sha224_hex("abc") . "|more input\n", "an empty name loads from standard input, which stays open");

# a write that fails is reported
if (-w "/dev/full") {
    is(Securehash->new(1)->dump("/dev/full"), 0, "a dump whose write fails returns 0");
}
is(Securehash->new(1)->dump("/nonexistent/dir/file"), 0, "a dump to a file that cannot be opened returns 0");
unlink $tmp;
done();
