# Every Korean table against the C library's converters (those iconv(1) runs); the raw set is asked of the
# oracle in its EUC-KR form.
use Testkit;
use Encode;
my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
do "${dir}../../Encode/t/tablecheck.tn" or die "tablecheck: $@ $!";

my @known = (
);
check_tables([
    ['MacKorean', 'double', 'none'],
    ['ksc5601-raw', 'raw', 'raw@iconv:EUC-KR'],
    ['johab', 'double', 'iconv:JOHAB'],
    ['euc-kr', 'double', 'iconv:EUC-KR'],
    ['cp949', 'double', 'iconv:CP949'],
], \@known);
done();
