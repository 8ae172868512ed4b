# Deflatekit: CRC-32 and Adler-32 of strings against python3's zlib, continued and combined; the constants
# by name and the library's version.
use Deflatekit qw(:all);
use Testkit;

srand(5);
my @cases = ("", "a", "abc", "abcdef", "\x00\xff" x 100, join("", map { chr(int(rand(256))) } 1 .. 10000));
my $tmp = "/tmp/deflatekit_checksums_$$";
open(my $fh, '>', $tmp) or die "$tmp: $!";
binmode $fh;
print $fh join("", map { pack("N", length($_)) . $_ } @cases);
close $fh;
my @want = split(/\s+/, `python3 -c '
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
at = 0
while at < len(data):
    (n,) = struct.unpack(">I", data[at:at + 4])
    piece = data[at + 4:at + 4 + n]
    at += 4 + n
    print(zlib.crc32(piece), zlib.adler32(piece))
' $tmp`);
unlink $tmp;
foreach my $i (0 .. $#cases) {
    my $n = length($cases[$i]);
    is(crc32($cases[$i]), $want[2 * $i], "crc32 of $n bytes as python3's");
    is(adler32($cases[$i]), $want[2 * $i + 1], "adler32 of $n bytes as python3's");
}
is(crc32(""), 0, "crc32 of nothing is 0");
is(adler32(""), 1, "adler32 of nothing is 1");
is(crc32("def", crc32("abc")), crc32("abcdef"), "crc32 continued from a previous value");
is(adler32("def", adler32("abc")), adler32("abcdef"), "adler32 continued");
is(crc32_combine(crc32("abc"), crc32("def"), 3), crc32("abcdef"), "crc32_combine");
is(adler32_combine(adler32("abc"), adler32("def"), 3), adler32("abcdef"), "adler32_combine");
is(crc32("abc", undef), crc32("abc"), "an undefined start value is not given");
is(adler32("abc", undef), adler32("abc"), "likewise for adler32");
my $buf = "abcdef";
is(crc32(\$buf), crc32("abcdef"), "a reference to the buffer is read through");
is(crc32(undef), 0, "an undefined buffer is empty");
my $latin = "caf\x{e9}";
utf8::upgrade($latin);
is(crc32($latin), crc32("caf\xe9"), "a character string is taken as its bytes");
dies_like(sub { crc32("\x{263a}") }, qr/^Wide character in Deflatekit::crc32 at /, "crc32 of a wide character");
dies_like(sub { adler32("\x{263a}") }, qr/^Wide character in Deflatekit::adler32 at /, "adler32 of one");
dies_like(sub { crc32([1]) }, qr/^crc32: buffer parameter is not a SCALAR reference/, "an array reference");
dies_like(sub { adler32(\\"x") }, qr/^adler32: buffer parameter is a reference to a reference/, "a ref to a ref");
dies_like(sub { crc32() }, qr/^Usage: Deflatekit::crc32\(buf, crc=crcInitial\)/, "usage of crc32");
dies_like(sub { Deflatekit::crc32_combine(1, 2) }, qr/^Usage: Deflatekit::crc32_combine\(crc1, crc2, len2\)/,
    "usage of crc32_combine");

# The constants and the version.
my $pyver = `python3 -c 'import zlib; print(zlib.ZLIB_RUNTIME_VERSION)'`;
chomp $pyver;
is(zlib_version(), $pyver, "zlib_version is the running library's, as python3 sees it");
my @v = Deflatekit::constant("ZLIB_VERSION");
is(scalar(@v), 2, "ZLIB_VERSION gives two values");
ok(!defined $v[0] && $v[1] =~ /^1\.\d+/, "undef and the headers' version");
my ($maj, $min, $rev) = split(/\./, $v[1]);
is(Deflatekit::ZLIB_VERNUM() >> 4, ($maj << 8) + ($min << 4) + $rev, "ZLIB_VERNUM agrees with ZLIB_VERSION");
my %value = (Z_OK => 0, Z_STREAM_END => 1, Z_NEED_DICT => 2, Z_ERRNO => -1, Z_STREAM_ERROR => -2,
    Z_DATA_ERROR => -3, Z_MEM_ERROR => -4, Z_BUF_ERROR => -5, Z_VERSION_ERROR => -6, Z_NO_FLUSH => 0,
    Z_PARTIAL_FLUSH => 1, Z_SYNC_FLUSH => 2, Z_FULL_FLUSH => 3, Z_FINISH => 4, Z_BLOCK => 5,
    Z_NO_COMPRESSION => 0, Z_BEST_SPEED => 1, Z_BEST_COMPRESSION => 9, Z_DEFAULT_COMPRESSION => -1,
    Z_FILTERED => 1, Z_HUFFMAN_ONLY => 2, Z_RLE => 3, Z_FIXED => 4, Z_DEFAULT_STRATEGY => 0, Z_BINARY => 0,
    Z_ASCII => 1, Z_UNKNOWN => 2, Z_DEFLATED => 8, Z_NULL => 0, MAX_WBITS => 15, MAX_MEM_LEVEL => 9,
    OS_CODE => 3);
my @wrong = grep { my @r = Deflatekit::constant($_); !(@r == 2 && !defined $r[0] && $r[1] == $value{$_}) }
    sort keys %value;
is("@wrong", "", "every integer constant gives undef and its value");
is(Z_DATA_ERROR, -3, "the constants are subs of the package");
is_deeply([Deflatekit::constant("DEF_WBITS")], ["Your vendor has not defined Zlib macro DEF_WBITS, used"],
    "DEF_WBITS is known but not defined");
is_deeply([Deflatekit::constant("Z_OKX")], ["Z_OKX is not a valid Zlib macro"], "an unknown name");
is_deeply([Deflatekit::constant("z_ok")], ["z_ok is not a valid Zlib macro"], "names are case-sensitive");
is($Deflatekit::gzip_os_code, 3, "gzip_os_code");
done();
