# Bwtstream: bzip2 streams checked against bzip2(1) -t and python3's bz2 in both directions, fed whole, in
# pieces and one byte at a time; statuses, counters, limits and the argument errors.
use Bwtstream qw(:all);
use Testkit;

my $tmp = "/tmp/bwtstream_$$";
mkdir $tmp or die "$tmp: $!";

require "../../Deflatekit/t/streamfiles.tn";

# Compresses in pieces of $piece bytes; the output, or undef.
sub squeeze {
    my ($data, $piece, $block) = @_;
    my ($z, $st) = Bwtstream->new(1, $block);
    return undef unless $z;
    my $out = "";
    for (my $at = 0; $at < length($data); $at += $piece) {
        return undef if $z->bzdeflate(substr($data, $at, $piece), $out) != BZ_RUN_OK;
    }
    return undef if $z->bzclose($out) != BZ_STREAM_END;
    return $out;
}

# Decompresses in pieces of $piece bytes; the output and the last status.
sub expand {
    my ($comp, $piece, @opts) = @_;
    my ($u) = Unbwtstream->new(@opts ? @opts : (1, 1));
    my ($out, $rest, $st) = ("", "", BZ_OK);
    for (my $at = 0; $at < length($comp); $at += $piece) {
        $rest .= substr($comp, $at, $piece);
        $st = $u->bzinflate($rest, $out);
        last if $st != BZ_OK;
    }
    return ($out, $st, $u);
}

srand(106);
my $text = join("", map { "bzip2 line $_ " . ("abc" x ($_ % 11)) . "\n" } 1 .. 4000);
my $data = $text . pack("C*", map { int(rand(256)) } 1 .. 20000) . $text;
spew("$tmp/orig", $data);

# ---- ours, checked by bzip2(1) and python3 ----
my @names;
foreach my $block (1, 5, 9) {
    foreach my $piece (100000, 4096) {
        my $name = "$tmp/o_${block}_$piece.bz2";
        my $c = squeeze($data, $piece, $block);
        spew($name, defined $c ? $c : "");
        push @names, $name;
    }
}
is(system("bzip2 -t @names"), 0, "bzip2 -t accepts streams of block sizes 1, 5 and 9, fed whole and in pieces");
my $py = `python3 -c '
import bz2, sys
want = open(sys.argv[1], "rb").read()
print(" ".join("ok" if bz2.decompress(open(n, "rb").read()) == want else "bad" for n in sys.argv[2:]))
' $tmp/orig @names`;
chomp $py;
is($py, join(" ", ("ok") x 6), "python3's bz2 decompresses each to the input");
my $onebyte = squeeze(substr($data, 0, 3000), 1, 1);
spew("$tmp/one.bz2", $onebyte);
is(scalar(`bzip2 -dc $tmp/one.bz2`), substr($data, 0, 3000), "fed one byte per call, bzip2 -dc gives it back");

# ---- bzip2(1) and python3's, decompressed by us ----
foreach my $level (1, 9) {
    system("bzip2 -$level -c $tmp/orig > $tmp/b$level.bz2") == 0 or die;
    my ($out, $st) = expand(slurp("$tmp/b$level.bz2"), 1 << 20);
    ok($st == BZ_STREAM_END && $out eq $data, "bzip2 -$level's data decompressed whole");
    ($out, $st) = expand(slurp("$tmp/b$level.bz2"), 999);
    ok($st == BZ_STREAM_END && $out eq $data, "bzip2 -$level's data decompressed in pieces");
}
system("python3 -c 'import bz2, sys; open(sys.argv[2], \"wb\").write(bz2.compress(open(sys.argv[1], \"rb\").read(), 3))' "
    . "$tmp/orig $tmp/py.bz2") == 0 or die;
my ($out, $st, $u) = expand(slurp("$tmp/py.bz2"), 1);
ok($st == BZ_STREAM_END && $out eq $data, "python3's data decompressed one byte per call");
is("$st", "End of Stream", "the end's text");
is($u->uncompressedBytes, length($data), "uncompressedBytes");
is($u->compressedBytes, length(slurp("$tmp/py.bz2")), "compressedBytes");
is($u->total_out_lo32, length($data), "total_out_lo32");
is($u->status, 4, "status");

# ---- consuming, limits, errors ----
{
    my $c = Bwtstream::compress($text);
    my $in = $c . "AFTER";
    my ($u2) = Unbwtstream->new;
    my $o = "";
    is($u2->bzinflate($in, $o) + 0, BZ_STREAM_END, "a whole stream in one call");
    is($o, $text, "its data");
    is($in, "AFTER", "consume mode leaves what follows");
    is($u2->inflateCount, length($text), "inflateCount");
    my ($lim) = Unbwtstream->new(1, 0, 0, 0, 1);
    my ($lo, $calls, $lst) = ("", 0, BZ_OK);
    my $lin = $c;
    while ($lst == BZ_OK && $calls < 100000) {
        $lst = $lim->bzinflate($lin, $lo);
        $calls++;
    }
    ok($lst == BZ_STREAM_END && $lo eq $text, "limitOutput with consume 0 still consumes and reaches the end");
    ok($calls > 1, "in several calls ($calls)");
    my ($bad) = Unbwtstream->new;
    my $junk = "BZh9" . ("\x55" x 100);
    my $bst = $bad->bzinflate($junk, $o);
    ok($bst < 0, "corrupt data: a negative status ($bst)");
    my %unsigned = (-4 => "18446744073709551612", -5 => "18446744073709551611");
    is($bad->status, $unsigned{$bst + 0}, "status reads as unsigned");
    my $not = "not bzip2 data at all";
    my ($m) = Unbwtstream->new;
    my $mst = $m->bzinflate($not, $o);
    is($mst + 0, BZ_DATA_ERROR_MAGIC, "no bzip2 header: BZ_DATA_ERROR_MAGIC");
    is("$mst", "Magic Error", "its text");
    dies_like(sub { $m->bzinflate("literal", $o) },
        qr/^Unbwtstream::bzinflate input parameter cannot be read-only when ConsumeInput is specified/,
        "a read-only input in consume mode");
    dies_like(sub { my $w = "\x{263a}"; $m->bzinflate($w, $o) },
        qr/^Wide character in Unbwtstream::bzinflate input parameter/, "a wide character input");
}
{
    my ($z) = Bwtstream->new;
    my $o = "keep";
    my $est = $z->bzdeflate("", $o);
    is($est + 0, 0, "an empty input: status 0");
    is("$est", "", "printed as the empty string");
    is($o, "keep", "append mode leaves the buffer untouched");
    my $acc = "";
    $z->bzdeflate($text, $acc) foreach 1 .. 3;
    is($z->bzflush($acc) . "", "Run OK", "bzflush: Run OK");
    is($z->bzclose($acc) + 0, BZ_STREAM_END, "bzclose: BZ_STREAM_END");
    is($z->compressedBytes, length($acc), "compressedBytes is what the calls appended");
    is($z->uncompressedBytes, 3 * length($text), "uncompressedBytes");
    is($z->total_in_lo32, 3 * length($text), "total_in_lo32");
    is(Bwtstream::uncompress($acc), $text x 3, "the data, by uncompress called in list context");
    dies_like(sub { $z->bzflush([]) }, qr/^close: buffer parameter is not a SCALAR reference/,
        "an array reference as bzflush's output");
    dies_like(sub { $z->bzdeflate("x", "literal") }, qr/^deflate: buffer parameter is read-only/, "a literal output");
    dies_like(sub { $z->bzdeflate("\x{263a}", $o) }, qr/^Wide character in Bwtstream::bzdeflate input parameter/,
        "a wide character input");
    dies_like(sub { Bwtstream::bzdeflate("plain", "x", $o) }, qr/^Bwtstream::bzdeflate: s is not of type Bwtstream/,
        "a plain string as s");
    my ($u3) = Unbwtstream->new;
    dies_like(sub { Bwtstream::bzclose($u3, $o) }, qr/^Bwtstream::bzclose: s is not of type Bwtstream/,
        "a stream of the other class");
    my ($z2) = Bwtstream->new(0);
    my $o2 = "old";
    $z2->bzdeflate("abc", $o2);
    is($o2, "", "without append mode the buffer is emptied");
}

# ---- one scalar as both input and output ----
{
    my ($z) = Bwtstream->new(0);
    my $both = $text;
    $z->bzdeflate($both, $both);
    my $rest = "";
    $z->bzclose($rest);
    is(Bwtstream::uncompress($both . $rest), $text, "bzdeflate with the input as its own output");
    my ($u) = Unbwtstream->new(0);
    my $c = Bwtstream::compress($text);
    is($u->bzinflate($c, $c) + 0, BZ_STREAM_END, "bzinflate with the input as its own output");
    is($c, $text, "gives the data");
}

# ---- constructors ----
my ($bz, $bst) = Bwtstream->new;
is(ref($bz), "Bwtstream", "Bwtstream->new blesses into the class given");
my ($sub) = Unbwtstream->new;
is(ref($sub), "Unbwtstream", "Unbwtstream->new likewise");
sub made_in_scalar_context { my $made = $_[0]->new; return ref($made) }
is_deeply([made_in_scalar_context("Bwtstream"), made_in_scalar_context("Unbwtstream")], ["Bwtstream", "Unbwtstream"],
    "a constructor called in scalar context inside a sub called in list context gives the object");
my ($none, $nst) = Bwtstream->new(1, 10);
ok(!defined $none, "block size 10: no object");
is($nst + 0, BZ_PARAM_ERROR, "and BZ_PARAM_ERROR");
dies_like(sub { Bwtstream::new(undef) }, qr/^Bwtstream::new: className is not defined/,
    "an undefined class name croaks");
dies_like(sub { Unbwtstream::new(undef) }, qr/^Unbwtstream::new: className is not defined/, "for both classes");
dies_like(sub { Bwtstream::new() }, qr/^Usage: Bwtstream::new\(className, /, "usage");

# ---- constants and version ----
is_deeply([Bwtstream::constant("BZ_DATA_ERROR_MAGIC")], [undef, -5], "BZ_DATA_ERROR_MAGIC");
is_deeply([Bwtstream::constant("BZ_FINISHED")], ["BZ_FINISHED is not a valid Bzip2 macro"], "an unknown name");
my %value = (BZ_OK => 0, BZ_RUN => 0, BZ_FLUSH => 1, BZ_FINISH => 2, BZ_RUN_OK => 1, BZ_FLUSH_OK => 2,
    BZ_IO_ERROR => -6, BZ_MEM_ERROR => -3, BZ_FINISH_OK => 3, BZ_STREAM_END => 4, BZ_DATA_ERROR => -4,
    BZ_PARAM_ERROR => -2, BZ_OUTBUFF_FULL => -8, BZ_CONFIG_ERROR => -9, BZ_UNEXPECTED_EOF => -7,
    BZ_SEQUENCE_ERROR => -1, BZ_DATA_ERROR_MAGIC => -5);
my @wrong = grep { my @r = Bwtstream::constant($_); !(@r == 2 && $r[1] == $value{$_}) } sort keys %value;
is("@wrong", "", "all 17 constants");
like(Bwtstream::bzlibversion(), qr/^1\.\d/, "bzlibversion");

# ---- the dump ----
my $pid = open(my $fh, '-|');
die "fork: $!" unless defined $pid;
if (!$pid) {
    $sub->DispStream("msg");
    exit 0;
}
my @dump = <$fh>;
close $fh;
like($dump[0], qr/^DispStream 0x[0-9a-f]+ - msg $/, "the dump's first line");
my @flags = map { /^\s+(APPEND|CONSUME|LIMIT)\s+(\w+)$/ ? "$1=$2" : () } @dump;
is("@flags", "APPEND=Enabled CONSUME=Enabled LIMIT=Disabled", "the flag lines");

system("rm -rf $tmp");
done();
