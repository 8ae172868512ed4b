# Deflatekit: scanning finished compressed data and appending to it: .gz files written by gzip(1) are
# scanned, reopened and continued, then checked with gzip -t and gzip -dc.
use Deflatekit qw(:all);
use Testkit;

my $tmp = "/tmp/deflatekit_scan_$$";
mkdir $tmp or die "$tmp: $!";

require "./streamfiles.tn";

# The length of a gzip member's header.
sub header_length {
    my ($gz) = @_;
    my $flags = ord(substr($gz, 3, 1));
    my $at = 10;
    $at += 2 + unpack("v", substr($gz, $at, 2)) if $flags & 4;
    foreach my $bit (8, 16) {
        $at = index($gz, "\0", $at) + 1 if $flags & $bit;
    }
    $at += 2 if $flags & 2;
    return $at;
}

# Appends $more to the gzip file $name by scanning it (in pieces of $piece bytes) and continuing its
# compressed data; returns a note of what went wrong, or "".
sub append_gz {
    my ($name, $more, $piece) = @_;
    my $gz = slurp($name);
    my $hlen = header_length($gz);
    my $header = substr($gz, 0, $hlen);
    my $data = substr($gz, $hlen);
    my ($s, $st) = Deflatekit::InflateScan->new(WindowBits => -15, CRC32 => 1);
    return "scan stream: $st" unless $s;
    my ($at, $rest) = (0, "");
    $st = Z_OK;
    while ($st == Z_OK && $at < length($data)) {
        $rest = substr($data, $at, $piece);
        $at += $piece;
        my $copy = $rest;
        $st = $s->scan($rest);
        return "a piece changed before the end" if $st == Z_OK && $rest ne $copy;
    }
    return "scan: $st" unless $st == Z_STREAM_END;
    return "left " . length($rest) . " bytes, not the trailer" unless length($rest) == 8;
    my ($crc, $isize) = unpack("V V", $rest);
    return "crc32 differs" unless $s->crc32 == $crc;
    my $end = $s->getEndOffset;
    my $last = $s->getLastBlockOffset;
    my $byte = substr($data, $last, 1);
    $s->resetLastBlockByte($byte);
    substr($data, $last, 1) = $byte;
    my ($d, $dst) = $s->createDeflateStream(WindowBits => -15, CRC32 => 1, AppendOutput => 1);
    return "createDeflateStream: $dst" unless $d;
    return "total_in is not the scanned total" unless $d->total_in == $isize;
    my $out = substr($data, 0, $end);
    $d->deflate($more, $out) == Z_OK or return "deflate failed";
    $d->flush($out) == Z_OK or return "flush failed";
    spew($name, $header . $out . pack("V V", $d->crc32, $d->total_in & 0xffffffff));
    return "";
}

srand(104);
my @cases = (["a short file", 3000, 5000], ["a file longer than the window", 200000, 4096],
    ["a file of random bytes", 70000, 1]);
foreach my $case (@cases) {
    my ($what, $size, $piece) = @$case;
    my $orig = $what =~ /random/ ? pack("C*", map { int(rand(256)) } 1 .. $size)
        : join("", map { "$_ the scanned data, " . ("x" x ($_ % 13)) . "\n" } 1 .. $size / 30);
    $piece = 1000 if $piece == 1 && $size > 5000;
    spew("$tmp/f", $orig);
    system("gzip -n -f $tmp/f") == 0 or die "gzip: $?";
    my $more = join("", map { "appended line $_\n" } 1 .. 2000);
    is(append_gz("$tmp/f.gz", $more, $piece), "", "$what: scanned and appended");
    is(system("gzip -t $tmp/f.gz"), 0, "$what: gzip -t accepts the result");
    is(scalar(`gzip -dc $tmp/f.gz`), $orig . $more, "$what: gzip -dc gives both parts");
    is(append_gz("$tmp/f.gz", "and once more\n", 7777), "", "$what: appended a second time");
    is(scalar(`gzip -dc $tmp/f.gz`), $orig . $more . "and once more\n", "$what: all three parts");
}
{
    # gzip(1) with its default header (the file's name in it).
    my $orig = "named file content\n" x 500;
    spew("$tmp/named", $orig);
    system("gzip -f $tmp/named") == 0 or die;
    is(append_gz("$tmp/named.gz", "tail\n", 100000), "", "a header with the file name");
    is(scalar(`gzip -dc $tmp/named.gz`), $orig . "tail\n", "gzip -dc gives both parts");
    is(system("gzip -t $tmp/named.gz"), 0, "gzip -t accepts it");
}

# A zlib stream followed by other bytes.
my $text = "scan this text " x 4000;
my $z = Deflatekit::compress($text);
my ($s) = Deflatekit::InflateScan->new(CRC32 => 1, ADLER32 => 1);
my $first = substr($z, 0, 100);
my $copy = $first;
my $st = $s->scan($first);
is($st + 0, Z_OK, "a piece short of the end: Z_OK");
is($first, $copy, "and the piece is unchanged");
my $rest = substr($z, 100) . "EXTRA";
$st = $s->scan($rest);
is($st + 0, Z_STREAM_END, "the end: Z_STREAM_END");
is($s->status . "", "stream end", "status is the dual status");
is($rest, "EXTRA", "exactly the extra bytes stay in the buffer");
is($s->getLastBufferOffset, length($z), "getLastBufferOffset is zlib's input count");
is($s->compressedBytes, length($z), "compressedBytes sums both calls");
ok($s->uncompressedBytes < length($text) && $s->uncompressedBytes == $s->inflateCount,
    "uncompressedBytes is the second call's output only");
is($s->crc32, crc32($text), "crc32 of the scanned data");
is($s->adler32, adler32($text), "adler32 of the scanned data");
my $undef;
$s->resetLastBlockByte($undef);
is($undef, undef, "resetLastBlockByte of undef does nothing");
dies_like(sub { $s->resetLastBlockByte("x") }, qr/read-only/, "nor does it change a constant");
dies_like(sub { Deflatekit::inflateScanStream::_createDeflateStream("x", 0, -1, 8, -15, 8, 0, 4096) },
    qr/^Deflatekit::inflateScanStream::_createDeflateStream: inf_s is not of type Deflatekit::inflateScanStream/,
    "_createDeflateStream names its argument inf_s");
dies_like(sub { my $w = "\x{100}"; $s->scan($w) },
    qr/^Wide character in Deflatekit::InflateScan::scan input parameter/, "a wide character input");
my ($bad) = Deflatekit::InflateScan->new;
my $junk = "\x78\x9c\xff\xff\xff\xff";
is($bad->scan($junk) + 0, Z_DATA_ERROR, "bad data ends the scan with Z_DATA_ERROR");
my $dictz;
{
    my ($dd) = Deflatekit::Deflate->new(Dictionary => "scan this", AppendOutput => 1);
    $dd->deflate("scan this text", $dictz);
    $dd->flush($dictz);
}
my ($needs) = Deflatekit::InflateScan->new;
is($needs->scan($dictz) + 0, Z_NEED_DICT, "data that needs a dictionary ends the scan instead of spinning");

system("rm -rf $tmp");
done();
