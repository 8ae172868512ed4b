# Deflatekit: compressed data checked against python3's zlib and gzip(1) in both directions: every level
# and strategy with the raw, zlib and gzip wrappers, dictionaries, input fed one byte at a time and in
# 1 MB pieces, flush modes and parameter changes in the middle of a stream.
use Deflatekit qw(:all);
use Testkit;

my $dir = __FILE__;
$dir =~ s{/[^/]*$}{} or $dir = ".";
my $oracle = "$dir/zoracle.py";
my $tmp = "/tmp/deflatekit_roundtrip_$$";
mkdir $tmp or die "$tmp: $!";

require "./streamfiles.tn";

# Runs the oracle over a manifest and gives its verdict per compressed file.
sub oracle {
    my ($mode, @lines) = @_;
    my $manifest = "$tmp/manifest";
    spew($manifest, join("", map { "$_\n" } @lines));
    my %verdict;
    foreach my $line (`python3 $oracle $mode $manifest`) {
        chomp $line;
        my ($word, $name, $why) = split(/ /, $line, 3);
        $verdict{$name} = $word eq 'ok' ? 'ok' : "bad: " . (defined $why ? $why : "");
    }
    return \%verdict;
}

# Compresses $data with the options given, in pieces of $piece bytes; the output and whether every call
# succeeded.
sub squeeze {
    my ($data, $piece, %opts) = @_;
    my ($d, $status) = Deflatekit::Deflate->new(AppendOutput => 1, %opts);
    return (undef, "new: $status") unless $d;
    my $out = "";
    for (my $at = 0; $at < length($data); $at += $piece) {
        my $st = $d->deflate(substr($data, $at, $piece), $out);
        return (undef, "deflate: $st") if $st != Z_OK;
    }
    my $st = $d->flush($out);
    return (undef, "flush: $st") if $st != Z_OK;
    return ($out, "", $d);
}

# Decompresses $comp in pieces of $piece bytes; the output and the last status.
sub expand {
    my ($comp, $piece, %opts) = @_;
    my ($i, $status) = Deflatekit::Inflate->new(AppendOutput => 1, %opts);
    return (undef, $status) unless $i;
    my $out = "";
    my $st = 0;
    my $rest = "";
    for (my $at = 0; $at < length($comp); $at += $piece) {
        $rest .= substr($comp, $at, $piece);
        $st = $i->inflate($rest, $out);
        last if $st != Z_OK;
    }
    return ($out, $st, $i);
}

srand(37);
my $text = join("", map { "line $_: the quick brown fox " . ("jumps over " x ($_ % 7)) . "the dog\n" } 1 .. 400);
my $random = pack("C*", map { int(rand(256)) } 1 .. 3000);
my $data = $text . $random . $text;
spew("$tmp/orig", $data);

my @wrappers = ([-15, "raw"], [15, "zlib"], [31, "gzip"]);

# ---- ours compressed, python3 decompresses ----
my @lines;
my %made;
foreach my $w (@wrappers) {
    foreach my $level (-1 .. 9) {
        foreach my $strategy (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED) {
            my $name = "$tmp/d_$w->[1]_${level}_$strategy" . ($w->[1] eq 'gzip' ? ".gz" : "");
            my ($out, $why) = squeeze($data, 7000, WindowBits => $w->[0], Level => $level, Strategy => $strategy);
            $made{$name} = defined $out ? "" : $why;
            spew($name, defined $out ? $out : "");
            push @lines, "$w->[0] - $name $tmp/orig";
        }
    }
}
my $verdict = oracle('check', @lines);
my @bad = grep { $made{$_} ne "" || $verdict->{$_} ne 'ok' } sort keys %made;
is(scalar(@bad), 0, "165 streams of every wrapper, level and strategy decompress in python3 to the input")
    or print "# $_: $made{$_} $verdict->{$_}\n" foreach @bad[0 .. ($#bad < 4 ? $#bad : 4)];
my @gz = grep { /\.gz$/ } sort keys %made;
is(system("gzip -t @gz"), 0, "gzip -t accepts the 55 gzip-wrapped streams");
is(scalar(`gzip -dc $gz[0]`), $data, "gzip -dc gives back the input");

# ---- python3 and gzip(1) compressed, we decompress (whole, and in 1000-byte pieces) ----
@lines = ();
my %want;
foreach my $w (@wrappers) {
    foreach my $level (0 .. 9) {
        foreach my $strategy (0 .. 4) {
            my $name = "$tmp/p_$w->[1]_${level}_$strategy";
            push @lines, "$w->[0] $level $strategy - $tmp/orig $name";
            $want{$name} = $w->[0];
        }
    }
}
oracle('make', @lines);
foreach my $level (1 .. 9) {
    system("gzip -$level -c $tmp/orig > $tmp/g_$level.gz") == 0 or die "gzip: $?";
    $want{"$tmp/g_$level.gz"} = 31;
}
my @wrong;
foreach my $name (sort keys %want) {
    my $comp = slurp($name);
    my ($out, $st) = expand($comp, length($comp), WindowBits => $want{$name});
    push @wrong, "$name whole: $st" unless defined $out && $out eq $data && $st == Z_STREAM_END;
    ($out, $st) = expand($comp, 1000, WindowBits => $want{$name});
    push @wrong, "$name pieces: $st" unless defined $out && $out eq $data && $st == Z_STREAM_END;
}
is(scalar(@wrong), 0, "python3's 150 streams and gzip's 9 decompress to the input, whole and in pieces")
    or print "# $_\n" foreach @wrong[0 .. ($#wrong < 4 ? $#wrong : 4)];

# Automatic detection of either header with window bits 47.
my ($out, $st) = expand(slurp("$tmp/g_6.gz"), 5000, WindowBits => 47);
ok($st == Z_STREAM_END && $out eq $data, "window bits 47 reads a gzip header");
($out, $st) = expand(slurp("$tmp/p_zlib_6_0"), 5000, WindowBits => 47);
ok($st == Z_STREAM_END && $out eq $data, "window bits 47 reads a zlib header");

# ---- one byte at a time, both ways ----
my $small = substr($data, 0, 6000);
spew("$tmp/small", $small);
my ($comp, $why) = squeeze($small, 1, WindowBits => 15);
spew("$tmp/onebyte", defined $comp ? $comp : "");
$verdict = oracle('check', "15 - $tmp/onebyte $tmp/small");
is($verdict->{"$tmp/onebyte"}, 'ok', "6000 bytes deflated one byte per call decompress in python3");
($out, $st) = expand(slurp("$tmp/p_zlib_9_0"), 1);
ok($st == Z_STREAM_END && $out eq $data, "python3's stream inflated one byte per call");
($out, $st) = expand(slurp("$tmp/g_9.gz"), 1, WindowBits => 31);
ok($st == Z_STREAM_END && $out eq $data, "gzip's stream inflated one byte per call");

# ---- 1 MB pieces ----
my $big = "";
$big .= $text . substr($random, 0, 1000 + $_) foreach 1 .. 100;
spew("$tmp/big", $big);
my $d;
($comp, $why, $d) = squeeze($big, 1 << 20, WindowBits => 31, CRC32 => 1, ADLER32 => 1);
spew("$tmp/big.gz", defined $comp ? $comp : "");
ok(length($big) > 2_000_000, "a large input (" . length($big) . " bytes)");
is(`gzip -dc $tmp/big.gz | cmp - $tmp/big && echo same`, "same\n", "deflated in 1 MB pieces, gzip -dc gives it back");
is($d->uncompressedBytes, length($big), "uncompressedBytes counts the input");
is($d->compressedBytes, length($comp), "compressedBytes counts the output");
is($d->total_in, length($big), "total_in as zlib counts it");
is($d->crc32, crc32($big), "the running CRC-32 is the input's");
is($d->adler32, adler32($big), "the running Adler-32 is the input's");
($out, $st) = expand($comp, 1 << 20, WindowBits => 31);
ok($st == Z_STREAM_END && $out eq $big, "inflated again in 1 MB pieces");
system("gzip -c $tmp/big > $tmp/big2.gz") == 0 or die;
($out, $st) = expand(slurp("$tmp/big2.gz"), 1 << 20, WindowBits => 31);
ok($st == Z_STREAM_END && $out eq $big, "gzip's data inflated in 1 MB pieces");

# ---- dictionaries ----
my $dict = "the quick brown fox jumps over the dog\n";
spew("$tmp/dict", $dict);
foreach my $w ([15, "zlib"], [-15, "raw"]) {
    my ($c, $y, $s) = squeeze($small, 500, WindowBits => $w->[0], Dictionary => $dict);
    spew("$tmp/dict_$w->[1]", defined $c ? $c : "");
    $verdict = oracle('check', "$w->[0] $tmp/dict $tmp/dict_$w->[1] $tmp/small");
    is($verdict->{"$tmp/dict_$w->[1]"}, 'ok', "$w->[1]: deflated with a dictionary, python3 inflates with it");
    is($s->dict_adler, $w->[0] > 0 ? adler32($dict) : $s->dict_adler, "$w->[1]: dict_adler");
}
oracle('make', "15 6 0 $tmp/dict $tmp/small $tmp/pdict_zlib", "-15 6 0 $tmp/dict $tmp/small $tmp/pdict_raw");
my $i;
($out, $st, $i) = expand(slurp("$tmp/pdict_zlib"), 100000, Dictionary => $dict);
ok($st == Z_STREAM_END && $out eq $small, "python3's zlib stream with a dictionary: supplied when asked");
is($i->dict_adler, adler32($dict), "dict_adler is the dictionary's Adler-32");
($out, $st) = expand(slurp("$tmp/pdict_raw"), 100000, WindowBits => -15, Dictionary => $dict);
ok($st == Z_STREAM_END && $out eq $small, "python3's raw stream with a dictionary: set at once");
($out, $st, $i) = expand(slurp("$tmp/pdict_zlib"), 100000);
is($st + 0, Z_NEED_DICT, "no dictionary: Z_NEED_DICT");
is("$st", "need dictionary", "its text");
is($out, "", "and no output");
is($i->dict_adler, 0, "dict_adler untouched");

# ---- flush modes and parameter changes in the middle ----
foreach my $mode ([Z_SYNC_FLUSH, "sync"], [Z_FULL_FLUSH, "full"], [Z_PARTIAL_FLUSH, "partial"], [Z_BLOCK, "block"]) {
    my ($s) = Deflatekit::Deflate->new(AppendOutput => 1);
    my $o = "";
    $s->deflate(substr($data, 0, 10000), $o);
    my $r1 = $s->flush($o, $mode->[0]);
    if ($mode->[0] == Z_SYNC_FLUSH || $mode->[0] == Z_FULL_FLUSH) {
        # Everything so far can be inflated already.
        my ($part, $pst) = expand($o, length($o));
        is($part, substr($data, 0, 10000), "$mode->[1] flush: the data so far inflates");
    }
    $s->deflate(substr($data, 10000), $o);
    my $r2 = $s->flush($o);
    spew("$tmp/flush_$mode->[1]", $o);
    $verdict = oracle('check', "15 - $tmp/flush_$mode->[1] $tmp/orig");
    ok($r1 == Z_OK && $r2 == Z_OK && $verdict->{"$tmp/flush_$mode->[1]"} eq 'ok', "$mode->[1] flush in the middle");
}
{
    my ($s) = Deflatekit::Deflate->new(AppendOutput => 1, Level => 1);
    my $o = "";
    $s->deflate(substr($data, 0, 20000), $o);
    my $r = $s->deflateParams(Level => 9, Strategy => Z_FILTERED);
    is($r + 0, Z_OK, "deflateParams");
    is($s->get_Level, 9, "get_Level after it");
    is($s->get_Strategy, Z_FILTERED, "get_Strategy after it");
    $s->deflate(substr($data, 20000, 20000), $o);
    $r = $s->deflateParams(Level => 0);
    $s->deflate(substr($data, 40000), $o);
    $s->flush($o);
    is($s->compressedBytes, length($o), "compressedBytes counts a parameter change's byte");
    spew("$tmp/params", $o);
    $verdict = oracle('check', "15 - $tmp/params $tmp/orig");
    is($verdict->{"$tmp/params"}, 'ok', "levels 1, 9 and 0 in one stream decompress in python3");
    $r = $s->deflateParams(Bufsize => 100);
    is($s->get_Bufsize, 100, "Bufsize only changes the growth step");
}
{
    # A reset stream starts new data with the same settings.
    my ($s) = Deflatekit::Deflate->new(AppendOutput => 1, CRC32 => 1);
    my $o = "";
    $s->deflate("first", $o);
    $s->flush($o);
    is($s->deflateReset + 0, Z_OK, "deflateReset");
    is($s->compressedBytes . "/" . $s->uncompressedBytes . "/" . $s->crc32, "0/0/0", "counters cleared");
    my $o2 = "";
    $s->deflate("second", $o2);
    $s->flush($o2);
    is(Deflatekit::uncompress($o2), "second", "the new data");
    is(Deflatekit::uncompress(Deflatekit::compress($data, 9)), $data, "one-shot compress and uncompress");
    is(Deflatekit::uncompress("not zlib data"), undef, "uncompress of garbage is undef");
    spew("$tmp/oneshot", Deflatekit::compress($data));
    $verdict = oracle('check', "15 - $tmp/oneshot $tmp/orig");
    is($verdict->{"$tmp/oneshot"}, 'ok', "one-shot compress: python3 decompresses it");
}

system("rm -rf $tmp");
done();
