# Mimecodec: base64 encoding and decoding of random binary data of many lengths against base64(1), line
# breaking with other line ends, decoding that skips foreign characters and stops at padding, and the
# warnings under -w.
use Mimecodec;
use Testkit;

my $tmp = "/tmp/mimecodec_b64_$$";
sub spew { open(my $fh, '>', $_[0]) or die; binmode $fh; print $fh $_[1]; close $fh }
srand(2045);
my @lengths = (0 .. 5, 56, 57, 58, 59, 113, 114, 115, 1000, 4096);
push @lengths, int(rand(3000)) for 1 .. 20;
foreach my $n (@lengths) {
    my $data = pack("C*", map { int(rand(256)) } 1 .. $n);
    spew($tmp, $data);
    my $want = `base64 -w 76 $tmp`;
    my $enc = encode_base64($data);
    is($enc, $want, "$n bytes encode as base64(1) writes them");
    is(decode_base64($want), $data, "$n bytes: base64(1)'s text decodes to the data");
    spew("$tmp.txt", encode_base64($data, ""));
    my $back = `base64 -d $tmp.txt`;
    is($back, $data, "$n bytes: base64(1) decodes the unbroken text to the data");
    (my $noisy = $enc) =~ s/(.)(.)/$1 \t!\r\n$2/g;
    is(decode_base64($noisy), $data, "$n bytes: blanks, line breaks and other characters between are skipped");
}
unlink $tmp, "$tmp.txt";

is(encode_base64("x" x 57), ("eHh4" x 19) . "\n", "57 bytes: one line of 76 characters and the eol");
is(encode_base64("x" x 58), ("eHh4" x 19) . "\neA==\n", "58 bytes: a second line ending in ==");
is(encode_base64("x" x 58, ""), ("eHh4" x 19) . "eA==", "an empty eol: one line, no line end");
is(encode_base64("x" x 58, "\r\n"), ("eHh4" x 19) . "\r\neA==\r\n", "eol CR LF");
is(encode_base64("x" x 58, undef), ("eHh4" x 19) . "\neA==\n", "an undefined eol is a newline");
is(encode_base64(""), "", "empty input, empty output, no eol");
is(decode_base64("YWI=YWJj"), "ab", "a padded group followed by more groups gives only the bytes up to it");
is(decode_base64("YQ"), "a", "two characters without padding give one byte");
is(decode_base64("YWI"), "ab", "three characters without padding give two bytes");
is(decode_base64("Y"), "", "a single character gives nothing");
is(decode_base64("=YWJj"), "", "padding first gives nothing");

my $latin = "\xe9\x{100}";
chop $latin;
is(encode_base64($latin), "6Q==\n", "a UTF-8 string of Latin-1 characters is encoded as its bytes");
dies_like(sub { encode_base64("\x{263a}") }, qr/Wide character/, "a wide character croaks in the encoder");
dies_like(sub { decode_base64("\x{263a}") }, qr/Wide character/, "and in the decoder");
dies_like(sub { &Mimecodec::encode_base64() }, qr/^Usage: Mimecodec::encode_base64\(sv, \.\.\.\)/, "usage text");

my @warned;
local $SIG{__WARN__} = sub { push @warned, $_[0] };
$^W = 0;
decode_base64("YQ");
is(scalar(@warned), 0, "no warning without -w");
$^W = 1;
decode_base64("YQ");
like($warned[0], qr/^Premature end of base64 data/, "a short last group warns under -w");
@warned = ();
decode_base64("Y===");
like($warned[0], qr/^Premature padding of base64 data/, "padding in the second place warns under -w");
$^W = 0;
done();
