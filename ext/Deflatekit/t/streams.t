# Deflatekit: what the stream objects do at their edges: buffer arguments, statuses and counters, limited
# and consuming inflation, synchronising, failed creation and the argument errors.
use Deflatekit qw(:all);
use Testkit;

my $text = join("", map { "record $_ of the stream tests, " . ("padding " x ($_ % 5)) . "\n" } 1 .. 3000);
my $zdata = Deflatekit::compress($text);

# ---- statuses: numbers and texts at once ----
my ($d, $st) = Deflatekit::Deflate->new;
is("$st", "", "status 0 prints as the empty string");
ok($st == 0, "and numifies to 0");
my ($bad, $bst) = Deflatekit::Deflate->new(Level => 42);
ok(!defined $bad, "an invalid level: no object");
is($bst + 0, Z_STREAM_ERROR, "the status is Z_STREAM_ERROR");
is("$bst", "stream error", "with its text");
sub made_in_scalar_context { my $made = Deflatekit::_inflateInit(0, 15, 4096, ""); return ref($made) }
is_deeply([made_in_scalar_context()], ["Deflatekit::inflateStream"],
    "a constructor called in scalar context inside a sub called in list context gives the object");
my $scalar_only = Deflatekit::Deflate->new;
is(ref($scalar_only), "Deflatekit::deflateStream", "in scalar context only the object");

# ---- output buffers ----
my $out = "old";
is($d->deflate("", $out) + 0, Z_OK, "an empty input: Z_OK");
is($out, "", "without AppendOutput the output buffer is emptied");
my ($a) = Deflatekit::Deflate->new(AppendOutput => 1);
$out = "old";
$a->deflate("", $out);
is($out, "old", "with AppendOutput an empty deflate leaves it");
$a->deflate($text, $out);
$a->flush($out);
is(Deflatekit::uncompress(substr($out, 3)), $text, "with AppendOutput the stream follows the old content");
my $target = "";
my ($r) = Deflatekit::Deflate->new(AppendOutput => 1);
$r->deflate(\$text, \$target);
$r->flush(\$target);
is(Deflatekit::uncompress($target), $text, "input and output given as references");
my $undef_out;
my ($u) = Deflatekit::Deflate->new;
$u->deflate(undef, $undef_out);
is($undef_out, "", "an undefined input is empty and an undefined output becomes a string");
dies_like(sub { $u->deflate("x", []) }, qr/^deflate: buffer parameter is not a SCALAR reference/,
    "an array reference as output");
dies_like(sub { $u->deflate("x", \\"y") }, qr/^deflate: buffer parameter is a reference to a reference/,
    "a reference to a reference");
dies_like(sub { $u->flush({}) }, qr/^flush: buffer parameter is not a SCALAR reference/, "flush's word");
dies_like(sub { $u->deflate("x", "literal") }, qr/^deflate: buffer parameter is read-only/, "a literal output");
dies_like(sub { $u->deflate("\x{263a}", $out) },
    qr/^Wide character in Deflatekit::Deflate::deflate input parameter/, "a wide character input");

# ---- one scalar as both input and output: the input is read from a copy ----
{
    my ($s) = Deflatekit::Deflate->new(Bufsize => 16);
    my $both = $text;
    $s->deflate($both, $both);
    my $rest = "";
    $s->flush($rest);
    is(Deflatekit::uncompress($both . $rest), $text, "deflate with the input as its own output");
    my ($i) = Deflatekit::Inflate->new(Bufsize => 16);
    my $z = $zdata;
    is($i->inflate($z, $z) + 0, Z_STREAM_END, "inflate with the input as its own output");
    is($z, $text, "gives the data");
}

# ---- failures keep the output and still count ----
{
    my ($s) = Deflatekit::Deflate->new(CRC32 => 1);
    my $o = "";
    $s->deflate("abc", $o);
    $s->flush($o);
    my $before = $s->crc32;
    $o = "keep";
    my $fst = $s->deflate("more", $o);
    is($fst + 0, Z_STREAM_ERROR, "deflate after the end: Z_STREAM_ERROR");
    is($s->status, Z_STREAM_ERROR, "status is the plain negative code");
    is($o, "", "the output stays as prepared (emptied)");
    is($s->crc32, crc32("more", $before), "the CRC-32 counts the input anyway");
    my $again = "";
    my ($t) = Deflatekit::Deflate->new;
    is($t->msg, undef, "msg is undefined while zlib has none");
    $t->flush($again, Z_SYNC_FLUSH);
    is($t->flush($again, Z_SYNC_FLUSH) + 0, Z_BUF_ERROR, "a flush with nothing to do: Z_BUF_ERROR");
    is($t->msg, "buffer error", "then it is zlib's message");
}

# ---- inflate ----
{
    my ($i) = Deflatekit::Inflate->new;
    my $in = $zdata . "TRAILER";
    my $o;
    my $ist = $i->inflate($in, $o);
    is($ist + 0, Z_STREAM_END, "a whole stream: Z_STREAM_END");
    is("$ist", "stream end", "its text");
    is($o, $text, "the data");
    is($in, "TRAILER", "ConsumeInput leaves what follows the stream");
    is($i->inflateCount, length($text), "inflateCount");
    is($i->compressedBytes, length($zdata), "compressedBytes counts the input used");
    is($i->uncompressedBytes, length($text), "uncompressedBytes");
    is($i->total_out, length($text), "total_out");
    is($i->inflateReset + 0, Z_OK, "inflateReset");
    is($i->uncompressedBytes, 0, "clears the counters");
    $in = $zdata;
    $i->inflate($in, $o);
    is($o, $text, "and the stream decompresses new data");
}
{
    my ($i) = Deflatekit::Inflate->new(ConsumeInput => 0);
    my $in = substr($zdata, 0, 100);
    my $o;
    my $ist = $i->inflate($in, $o);
    is($ist + 0, Z_OK, "a truncated stream: Z_OK");
    ok(length($o) > 0 && substr($text, 0, length($o)) eq $o, "with what there was so far");
    is(length($in), 100, "without ConsumeInput the input is kept");
    my $lit = eval { $i->inflate("literal", $o); 1 };
    like($@, qr/read-only/, "a literal input fails when forced to bytes");
}
{
    my ($i) = Deflatekit::Inflate->new(CRC32 => 1, ADLER32 => 1);
    my $bad = $zdata;
    substr($bad, 20, 1) = chr(ord(substr($bad, 20, 1)) ^ 0x55);
    substr($bad, 30, 10) = "0123456789";
    my $o = "";
    my $ist = $i->inflate($bad, $o);
    is($ist + 0, Z_DATA_ERROR, "corrupt data: Z_DATA_ERROR");
    is("$ist", "data error", "its text");
    is($i->status, 18446744073709551613, "status is the unsigned reading of -3");
    like($i->msg, qr/./, "msg says what zlib found");
    is($i->crc32, crc32($o), "the CRC-32 covers the output produced before the error");
    dies_like(sub { $i->inflate("literal", $o) },
        qr/^Deflatekit::Inflate::inflate input parameter cannot be read-only when ConsumeInput is specified/,
        "a read-only input with ConsumeInput");
    dies_like(sub { my $w = "\x{263a}"; $i->inflate($w, $o) },
        qr/^Wide character in Deflatekit::Inflate::inflate input parameter/, "a wide character input");
}
{
    # LimitOutput: one library step per call into the room the output has.
    my $bigtext = $text x 20;
    my $bz = Deflatekit::compress($bigtext);
    my ($i) = Deflatekit::Inflate->new(LimitOutput => 1, ConsumeInput => 0, Bufsize => 4096, AppendOutput => 1);
    my $in = $bz;
    my ($o, $calls, $st2, $most) = ("", 0, Z_OK, 0);
    while (length($in) && $st2 == Z_OK) {
        my $before = length($o);
        my $shrink = length($in);
        $st2 = $i->inflate($in, $o);
        $calls++;
        $most = length($o) - $before if length($o) - $before > $most;
        last if length($in) == $shrink && $st2 == Z_OK && length($o) == $before;
    }
    is($st2 + 0, Z_STREAM_END, "LimitOutput reaches the end over several calls");
    is($o, $bigtext, "with all the data");
    ok($calls > 10, "in many steps ($calls)");
    ok($most >= 4096, "each step has at least the Bufsize of room ($most)");
}
{
    my ($i) = Deflatekit::Inflate->new;
    is($i->set_Append(1), "", "set_Append returns the previous setting (false)");
    my $o = "keep:";
    my $in = $zdata;
    $i->inflate($in, $o);
    is($o, "keep:$text", "and the next inflate keeps the output's content");
    ok($i->set_Append(0), "now it was true");
    is($i->get_Bufsize, 4096, "get_Bufsize");
}
{
    # inflateSync finds the point after a full flush.
    my ($s) = Deflatekit::Deflate->new(AppendOutput => 1);
    my $o = "";
    $s->deflate(substr($text, 0, 5000), $o);
    $s->flush($o, Z_FULL_FLUSH);
    my $cut = length($o);
    $s->deflate(substr($text, 5000), $o);
    $s->flush($o);
    my ($i) = Deflatekit::Inflate->new;
    my $in = substr($o, 0, 2);
    my $sink;
    $i->inflate($in, $sink);
    my $rest = "\xff\x00\xff" . substr($o, $cut - 4);
    my $sst = $i->inflateSync($rest);
    is($sst + 0, Z_OK, "inflateSync finds the flush point");
    my $after;
    $i->inflate($rest, $after);
    is($after, substr($text, 5000), "and inflation goes on from there");
    dies_like(sub { $i->inflateSync("literal") }, qr/read-only/, "inflateSync refuses a read-only input");
}

# ---- the object check and usage ----
dies_like(sub { Deflatekit::deflateStream::deflate("plain", "x", my $o) },
    qr/^Deflatekit::deflateStream::deflate: s is not of type Deflatekit::deflateStream/, "a plain string as s");
my ($inf) = Deflatekit::Inflate->new;
dies_like(sub { Deflatekit::deflateStream::flush($inf, my $o) },
    qr/^Deflatekit::deflateStream::flush: s is not of type Deflatekit::deflateStream/, "a stream of another class");
dies_like(sub { Deflatekit::deflateStream::DESTROY("plain") },
    qr/^Deflatekit::deflateStream::DESTROY: s is not a reference/, "DESTROY of a non-reference");
dies_like(sub { $d->deflate("x") }, qr/^Usage: Deflatekit::deflateStream::deflate\(s, buf, output\)/, "usage");
dies_like(sub { Deflatekit::Deflate->new(Colour => 1) }, qr/^Deflatekit::Deflate::new: unknown option Colour/,
    "an unknown option");

# ---- the wide-character dictionary: croaks after releasing the stream ----
dies_like(sub { Deflatekit::Deflate->new(Dictionary => "\x{263a}") },
    qr/^Wide character in Deflatekit::Deflate::new dicrionary parameter at /, "a wide dictionary croaks");
my ($nd) = Deflatekit::Deflate->new(Dictionary => "");
is($nd->dict_adler, 0, "an empty dictionary sets none");

# ---- the dump ----
my ($show) = Deflatekit::Inflate->new(CRC32 => 1, ConsumeInput => 1);
my $pid = open(my $fh, '-|');
die "fork: $!" unless defined $pid;
if (!$pid) {
    $show->DispStream("note");
    exit 0;
}
my @dump = <$fh>;
close $fh;
like($dump[0], qr/^DispStream 0x[0-9a-f]+- note $/, "the dump's first line");
my @flags = map { /^\s+(APPEND|CRC32|ADLER32|CONSUME|LIMIT)\s+(\w+)$/ ? "$1=$2" : () } @dump;
is("@flags", "APPEND=Disabled CRC32=Enabled ADLER32=Disabled CONSUME=Enabled LIMIT=Disabled",
    "the flag lines in order");
done();
