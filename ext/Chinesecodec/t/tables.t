# Every simplified Chinese table against the C library's converters (those iconv(1) runs); the raw set is
# asked of the oracle in its EUC-CN form.
use Testkit;
use Encode;
my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
do "${dir}../../Encode/t/tablecheck.tn" or die "tablecheck: $@ $!";

my @known = (
);
check_tables([
    ['euc-cn', 'double', 'iconv:EUC-CN'],
    ['cp936', 'double', 'iconv:CP936'],
    ['MacChineseSimp', 'double', 'none'],
    ['gb2312-raw', 'raw', 'raw@iconv:EUC-CN'],
], \@known);
done();
