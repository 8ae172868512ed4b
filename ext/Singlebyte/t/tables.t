# Every single-byte table against an independent converter: the C library's own converters (those iconv(1)
# runs) where it has the set, python3's codecs or ICU's where it has not; the two sets none of them has
# (MacThai, nextstep) are checked for the round trip alone.
use Testkit;
use Encode;
my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
do "${dir}../../Encode/t/tablecheck.tn" or die "tablecheck: $@ $!";

my @sets = (
    ['AdobeStandardEncoding', 'icu:ibm-1276'], ['MacArabic', 'py:mac_arabic'],
    ['MacCentralEurRoman', 'py:mac_latin2'], ['MacCroatian', 'py:mac_croatian'],
    ['MacCyrillic', 'iconv:MAC-CYRILLIC'], ['MacFarsi', 'py:mac_farsi'], ['MacGreek', 'py:mac_greek'],
    ['MacIcelandic', 'iconv:MAC-IS'], ['MacRoman', 'iconv:MACINTOSH'], ['MacRomanian', 'py:mac_romanian'],
    ['MacRumanian', 'py:mac_romanian'], ['MacSami', 'iconv:MAC-SAMI'], ['MacThai', 'none'], ['MacTurkish', 'py:mac_turkish'],
    ['MacUkrainian', 'iconv:MAC-UK'], ['cp1006', 'py:cp1006'],
    (map { ["cp$_", "iconv:CP$_"] } 1250 .. 1258),
    ['cp424', 'iconv:IBM424'], ['cp437', 'iconv:IBM437'], ['cp737', 'iconv:CP737'], ['cp775', 'iconv:CP775'],
    (map { ["cp$_", "iconv:IBM$_"] } qw(850 852 855 856 857 858 860 861 862 863 864 865 866 869)),
    ['cp874', 'py:cp874'], ['hp-roman8', 'iconv:HP-ROMAN8'],
    (map { ["iso-8859-$_", "iconv:ISO-8859-$_"] } 2 .. 11, 13 .. 16),
    ['koi8-r', 'iconv:KOI8-R'], ['koi8-u', 'iconv:KOI8-U'], ['viscii', 'iconv:VISCII'], ['nextstep', 'none'],
);
my @known = (
    [qr/^encode ([2-7][0-9a-f]): \1, oracle [a-f][0-9a-f]$/,
        "the Arabic sets hold ASCII punctuation twice, left-to-right below 0x80 and right-to-left above; the"
        . " table encodes the left-to-right one"],
    [qr/^decode a2: a2, oracle 490$/, "the C library's map has the cent sign of the older Mac OS Cyrillic"
        . " table at 0xA2, its converter the later Ukrainian letter"],
    [qr/^encode fe8e: b1, oracle b2$/, "cp1006 maps 0xB1 and 0xB2 both to U+FE8E; the table encodes the first"],
    [qr/^decode db: a4, oracle 20ac/, "MacRumanian is the set before the euro sign replaced the currency sign"],
);
check_tables([map { [$_->[0], 'single', $_->[1]] } @sets], \@known);
done();
