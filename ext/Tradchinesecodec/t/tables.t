# Every traditional Chinese table against the C library's converters (those iconv(1) runs).
use Testkit;
use Encode;
my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
do "${dir}../../Encode/t/tablecheck.tn" or die "tablecheck: $@ $!";

my @known = (
    [qr/^encode 534[15]: a2c[ce], oracle a4(51|ca)$/, "code page 950 has U+5341 at 0xA2CC and 0xA451, U+5345"
        . " at 0xA2CE and 0xA4CA; the table encodes the first of each pair"],
);
check_tables([
    ['big5-hkscs', 'double', 'iconv:BIG5-HKSCS'],
    ['MacChineseTrad', 'double', 'none'],
    ['cp950', 'double', 'iconv:CP950'],
    ['big5-eten', 'double', 'iconv:BIG5'],
], \@known);
done();
