# Every Japanese table against an independent converter (the C library's, those iconv(1) runs, or ICU's);
# the raw sets are asked of the oracle in their EUC-JP form.
use Testkit;
use Encode;
my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
do "${dir}../../Encode/t/tablecheck.tn" or die "tablecheck: $@ $!";

my @known = (
);
check_tables([
    # the single bytes of Shift_JIS are JIS X 0201's
    ['jis0201-raw', 'single', 'iconv:SHIFT_JIS'],
    ['jis0208-raw', 'raw', 'raw@iconv:EUC-JP'],
    ['euc-jp', 'eucjp', 'iconv:EUC-JP'],
    ['cp932', 'double', 'iconv:CP932'],
    ['jis0212-raw', 'raw', 'raw8f@iconv:EUC-JP'],
    ['shiftjis', 'double', 'iconv:SHIFT_JIS'],
    ['MacJapanese', 'double', 'none'],
], \@known);
done();
