# Every EBCDIC table against the C library's converters (those iconv(1) runs).
use Testkit;
use Encode;
my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
do "${dir}../../Encode/t/tablecheck.tn" or die "tablecheck: $@ $!";

check_tables([map { [$_->[0], 'single', $_->[1]] } ['cp1026', 'iconv:IBM1026'], ['cp1047', 'iconv:IBM1047'],
    ['cp37', 'iconv:IBM037'], ['cp500', 'iconv:IBM500'], ['cp875', 'iconv:IBM875']]);
done();
