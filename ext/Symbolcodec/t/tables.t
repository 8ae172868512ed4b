# The symbol and dingbat font sets: no converter on this machine has them, so every code point of each
# table round-trips, a few characters are checked against the fonts' published layouts, and the forms
# that carry the C1 range do so.
use Testkit;
use Encode;
my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
do "${dir}../../Encode/t/tablecheck.tn" or die "tablecheck: $@ $!";

check_tables([map { [$_, 'single', 'none'] } qw(AdobeSymbol AdobeZdingbat dingbats symbol)]);
my @spots = (['AdobeSymbol', 0x61, 0x3B1, 'alpha'], ['AdobeSymbol', 0x57, 0x2126, 'Omega as the ohm sign'],
    ['AdobeSymbol', 0xA5, 0x221E, 'infinity'], ['AdobeSymbol', 0xE5, 0x2211, 'summation'],
    ['AdobeZdingbat', 0x21, 0x2701, 'the first dingbat'], ['AdobeZdingbat', 0x6C, 0x25CF, 'a black circle'],
    ['dingbats', 0xFE, 0x27BE, 'the last dingbat'], ['symbol', 0x22, 0x2200, 'for all']);
foreach my $s (@spots) {
    my ($name, $byte, $cp, $what) = @$s;
    is(ord(decode($name, chr $byte)), $cp, sprintf('%s 0x%02X is %s', $name, $byte, $what));
}
is(decode('symbol', "\x80"), "\x80", '"symbol" decodes 0x80 to U+0080');
is(decode('AdobeSymbol', "\x80"), "\x{FFFD}", '"AdobeSymbol" has no mapping for it');
is(decode('dingbats', "\x9F"), "\x9F", '"dingbats" carries the C1 range too');
done();
