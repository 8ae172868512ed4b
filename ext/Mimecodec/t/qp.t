# Mimecodec: quoted-printable encoding and decoding of random binary data and text, checked both ways against
# python3's quopri (each decodes what the other encodes), exactly against it on plain text, line lengths,
# binary mode, other line ends, the published edge cases, and short inputs whose encoding is many times
# their size.
use MIME::QuotedPrint;
use Testkit;

my $tmp = "/tmp/mimecodec_qp_$$";
srand(2045);
my @cases;
foreach my $i (1 .. 60) {
    my $n = int(rand(600));
    my $data;
    if ($i % 3 == 0) {
        $data = pack("C*", map { int(rand(256)) } 1 .. $n);
    } elsif ($i % 3 == 1) {
        my @alphabet = (split(//, "abc xyz\t=.-"), "\n", "\n", "\r\n");
        $data = join("", map { $alphabet[int(rand(@alphabet))] } 1 .. $n);
    } else {
        # plain lines of words, some long, each ending in a newline
        $data = join("", map { join("-", map { "w" x (1 + int(rand(12))) } 1 .. int(rand(15))) . "\n" } 1 .. 1 + int(rand(8)));
    }
    push @cases, $data;
}
open(my $fh, '>', $tmp) or die;
binmode $fh;
print $fh map { unpack("H*", $_) . " " . unpack("H*", encode_qp($_)) . "\n" } @cases;
close $fh;
# python3 answers each line with: its decoding of our text, its own encoding of the data
my $py = 'import sys, quopri
for line in open(sys.argv[1]):
    d, e = (bytes.fromhex(x) for x in (line.split() + [""])[:2])
    print(quopri.decodestring(e).hex() or "-", quopri.encodestring(d).hex() or "-")';
my @answers = `python3 -c '$py' $tmp`;
unlink $tmp;
is(scalar(@answers), scalar(@cases), "python3 answered");
foreach my $i (0 .. $#cases) {
    my $data = $cases[$i];
    my ($theirs_dec, $theirs_enc) = map { $_ eq "-" ? "" : pack("H*", $_) } split ' ', $answers[$i];
    my $kind = ("binary", "text", "plain lines")[($i + 1) % 3];
    my $what = "$kind of " . length($data) . " bytes";
    my $enc = encode_qp($data);
    is($theirs_dec, $data, "$what: python3 decodes our encoding to the data");
    # python3 leaves a CR before a newline as it is; decoding drops it
    is(decode_qp($theirs_enc), $data =~ s/\r\n/\n/gr, "$what: we decode python3's encoding to the data");
    is(decode_qp($enc), $data, "$what: our encoding decodes to the data");
    ok(!grep({ length($_) > 76 } split /\n/, $enc), "$what: no line longer than 76 characters");
    if (($i + 1) % 3 == 2) {
        is($enc, $theirs_enc, "$what: the same text as python3's");
    }
    my $bin = encode_qp($data, "\n", 1);
    ok($bin !~ /[^\n]\n(?!\z)/ || $bin =~ /=\n/, "$what: binary mode breaks lines only softly");
    is(decode_qp($bin), $data, "$what: binary mode decodes back");
    my $crlf = encode_qp($data, "\r\n");
    ok($crlf !~ /(?<!\r)\n/, "$what: with eol CR LF every line end is CR LF");
}

my @edge = (
    ["a \n", "a=20\n", "a space before a newline is escaped"],
    ["abc", "abc=\n", "a text without a final newline ends in a soft break"],
    ["=", "=3D=\n", "= is escaped"],
    ["x" x 100 . "\n", "x" x 75 . "=\n" . "x" x 25 . "\n", "a plain line of 100 characters breaks after 75"],
    ["a\nb\n", "a\nb\n", "plain lines are kept"],
    ["\t\n", "=09\n", "a tab before a newline is escaped"],
    ["", "", "empty input"],
);
foreach my $e (@edge) {
    is(encode_qp($e->[0]), $e->[1], $e->[2]);
}
is(encode_qp("a\nb", "\n", 1), "a=0Ab=\n", "binary mode escapes newlines");
is(encode_qp("a\nb", ""), "a=0Ab", "an empty eol escapes newlines and never breaks");
is(encode_qp("y" x 200, ""), "y" x 200, "an empty eol: no soft breaks");
is(encode_qp("a\nb\n", "\r\n"), "a\r\nb\r\n", "eol CR LF");
is(decode_qp("a  \nb \t"), "a\nb \t", "blanks before a newline go, at the end they stay");
is(decode_qp("a=4x=41=4"), "a=4xA=4", "= without two hexadecimal digits stays");
is(decode_qp("soft=  \nbreak=\r\nhere"), "softbreakhere", "soft line breaks, with blanks and with CR LF");
is(decode_qp("a\r\nb\rc"), "a\nb\rc", "CR LF becomes a newline, a lone CR stays");
is(decode_qp("=3d=3D"), "==", "hexadecimal digits of either case");

# short inputs whose encoding is many times their size (the result must grow as it goes)
foreach my $n (1, 5, 20, 26, 27, 40, 79, 80, 81) {
    my $data = "\x00\xff" x $n;
    my $want = join("", map { "=00=FF" } 1 .. $n);
    my $enc = encode_qp($data);
    is(decode_qp($enc), $data, "$n pairs of non-printable bytes encode and decode");
    my $flat = $enc;
    $flat =~ s/=\n//g;
    is($flat, $want, "$n pairs: every byte escaped");
}
my $latin = "\xe9\x{100}";
chop $latin;
is(encode_qp($latin), "=E9=\n", "a UTF-8 string of Latin-1 characters is encoded as its bytes");
dies_like(sub { encode_qp("\x{263a}") }, qr/Wide character/, "a wide character croaks");
done();
