# The conversion driver over the table engine: each CHECK mode on characters and bytes without a mapping,
# fallback subs, partial characters, line reading with cat_decode, growth of the result, the registry.
use Testkit;
use Encode;

sub hexof { return join ' ', map { sprintf '%02X', ord } split //, $_[0] }

my @warnings;
local $SIG{__WARN__} = sub { push @warnings, $_[0] };

# the four built-in tables
foreach my $name (qw(ascii ascii-ctrl iso-8859-1 null)) {
    my $obj = find_encoding($name);
    ok(ref $obj eq 'Encode::XS' && $obj->name eq $name, "$name is built in");
}
my $latin1 = find_encoding('iso-8859-1');
my $ascii = find_encoding('ascii');

# decoding nothing
my $empty = '';
my $got = $ascii->decode($empty, Encode::FB_QUIET());
ok($got eq '' && Encode::is_utf8($got) && $empty eq '', "an empty string decodes to an empty character string");

# encoding a character without a mapping, CHECK by CHECK
my @enc_cases = (
    [0, '?', "ok\x{100}", 'replacement bytes'],
    [Encode::FB_TARNQQ(), '\x{0100}', "ok\x{100}", 'the escape form'],
    [Encode::FB_HTMLCREF(), '&#256;', "ok\x{100}", 'a decimal reference'],
    [Encode::FB_XMLCREF(), '&#x100;', "ok\x{100}", 'a hexadecimal reference'],
    [Encode::FB_QUIET(), '', "\x{100}", 'stops there and trims'],
    [Encode::RETURN_ON_ERR() | Encode::LEAVE_SRC(), '', "ok\x{100}", 'stops there, source kept'],
);
foreach my $c (@enc_cases) {
    my ($check, $tail, $left, $what) = @$c;
    my $src = "ok\x{100}";
    is($latin1->encode($src, $check), "ok$tail", "encoding U+0100 to iso-8859-1: $what");
    is($src, $left, "... and the source afterwards: $what");
}
dies_like(sub { $latin1->encode("a\x{100}", Encode::FB_CROAK()) }, qr/^"\\x\{0100\}" does not map to iso-8859-1 at /,
    'FB_CROAK dies naming the character and the encoding');
@warnings = ();
my $wsrc = "a\x{100}b";
is($latin1->encode($wsrc, Encode::FB_WARN()), 'a', 'FB_WARN stops at the character');
ok(@warnings == 1 && $warnings[0] =~ /^"\\x\{0100\}" does not map to iso-8859-1/ && $wsrc eq "\x{100}b",
    '... warns once and leaves the rest');

# decoding a byte without a mapping
my @dec_cases = (
    [0, "\x{FFFD}", 'the replacement character'],
    [Encode::FB_TARNQQ(), '\xE9', 'the escape form'],
    [Encode::FB_HTMLCREF(), '\xE9', 'the escape form for HTMLCREF'],
    [Encode::FB_XMLCREF(), '\xE9', 'the escape form for XMLCREF'],
);
foreach my $c (@dec_cases) {
    my ($check, $mid, $what) = @$c;
    is($ascii->decode("ab\xE9c", $check), "ab${mid}c", "decoding 0xE9 from ascii: $what");
}
dies_like(sub { $ascii->decode("\xE9", Encode::FB_CROAK()) }, qr/^ascii "\\xE9" does not map to Unicode at /,
    'FB_CROAK dies naming the encoding and the byte');
my $qsrc = "ab\xE9cd";
is($ascii->decode($qsrc, Encode::FB_QUIET()), 'ab', 'FB_QUIET returns the text before the byte');
is($qsrc, "\xE9cd", '... and leaves the byte and the rest in the source');
my $csrc = "ab\xE9cd";
eval { $ascii->decode($csrc, Encode::FB_CROAK()) };
is($csrc, "ab\xE9cd", 'a croak leaves the source untouched');

# fallback subs
my @seen;
my $cb = sub { push @seen, $_[0]; return sprintf('<%X>', $_[0]) };
my $cbsrc = "a\x{263A}b\x{100}";
is($latin1->encode($cbsrc, $cb), 'a<263A>b<100>', 'a fallback sub gives the replacement of each character');
ok("@seen" eq '9786 256' && $cbsrc eq "a\x{263A}b\x{100}", '... gets the code points, and the source is kept');
is($ascii->decode("x\xFFy", sub { sprintf '[%d]', $_[0] }), 'x[255]y', 'decoding passes the byte');
is($ascii->decode("x\xFF", sub { "\x{263A}" }), "x\x{263A}", 'a character replacement goes in as its UTF-8 form');
is($ascii->decode("x\xFF", sub { "\xE9" }), "x\x{E9}", 'a byte-string replacement is taken as characters');
my $wantarray;
$ascii->decode("\xFF", sub { $wantarray = wantarray; 'x' });
ok(defined $wantarray && !$wantarray, 'the fallback sub is called in scalar context');

# partial characters at the end are never an error
my $eucjp = find_encoding('euc-jp');
my $psrc = "a\x8F\xA2";
is($eucjp->decode($psrc, Encode::FB_CROAK()), 'a', 'a partial three-byte character at the end is not an error');
is(hexof($psrc), '8F A2', '... and stays in the source under a trimming CHECK');
is($eucjp->decode("\xA4\xA2\xA4"), "\x{3042}", 'a cut-off two-byte character ends the decoding');

# line reading
my ($dst, $off) = ('', 0);
my $lines = "one\ntwo\nthree\n";
ok($ascii->cat_decode($dst, $lines, $off, "\n"), 'cat_decode finds the terminator');
ok($dst eq "one\n" && $off == 4, '... appending the first line and setting the offset after it');
ok($ascii->cat_decode($dst, $lines, $off, "\n") && $dst eq "one\ntwo\n" && $off == 8, 'and goes on from the offset');
my ($du, $ou) = ("\x{263A}", 0);
ok(find_encoding('cp1252')->cat_decode($du, "caf\xE9\n", $ou, "\n") && $du eq "\x{263A}caf\x{E9}\n",
    'a character string gets the decoded line as characters');
my ($d2, $o2) = ('', 100);
ok(!$ascii->cat_decode($d2, $lines, $o2, "\n") && $d2 eq '', 'an offset past the end gives nothing');
my ($d3, $o3) = ('', 0);
ok(!$ascii->cat_decode($d3, "no end", $o3, "\n") && $d3 eq 'no end' && $o3 == 6, 'no terminator: all of it, false');

# growth: every byte becomes two or three bytes of UTF-8
my $big = join '', map { chr(0x80 + $_ % 128) } 1 .. 100000;
my $dec = $latin1->decode($big);
ok(length($dec) == 100000 && $dec eq join('', map { chr(0x80 + $_ % 128) } 1 .. 100000),
    'a result far longer than its source grows as needed');
my $cjk = join '', map { chr(0x4E00 + $_) } 0 .. 5000;
is(find_encoding('cp936')->decode(find_encoding('cp936')->encode($cjk)), $cjk, 'five thousand CJK characters round-trip');

# a character string above 255 cannot be decoded
dies_like(sub { $ascii->decode("\x{100}") }, qr/^Wide character/, 'decoding a wide character dies');

# the replacement bytes of the sets
my @reps = (['jis0208-raw', "\x21\x29"], ['jis0212-raw', "\x22\x44"], ['gb2312-raw', "\x22\x3F"],
    ['ksc5601-raw', "\x22\x3F"], ['cp37', "\x6F"], ['koi8-r', "\x3F"], ['cp424', "\x6F"]);
foreach my $r (@reps) {
    my ($name, $bytes) = @$r;
    is(hexof(find_encoding($name)->encode("\x{10400}")), hexof($bytes), "$name replaces a character it lacks");
}
is(find_encoding('jis0208-raw')->decode(find_encoding('jis0208-raw')->encode("\x{10400}")), "\x{FF1F}",
    "jis0208-raw's replacement bytes are a character of the set (the full-width question mark)");

# the "null" set maps nothing
is(find_encoding('null')->decode("\x00A"), "\x{FFFD}\x{FFFD}", 'null decodes nothing');

# the objects' queries
ok(!$ascii->needs_lines && $ascii->renewed == 0 && $ascii->renew == $ascii, 'needs_lines, renewed and renew');
{
    local @INC = ();
    ok(!defined $ascii->mime_name, 'mime_name is undefined without the MIME name module');
}
is($ascii->mime_name, 'US-ASCII', '... and the MIME name with it');

# the CHECK constants
my %value = (DIE_ON_ERR => 1, WARN_ON_ERR => 2, RETURN_ON_ERR => 4, LEAVE_SRC => 8, TARNQQ => 0x100,
    HTMLCREF => 0x200, XMLCREF => 0x400, STOP_AT_PARTIAL => 0x800, FB_DEFAULT => 0, FB_CROAK => 1,
    FB_QUIET => 4, FB_WARN => 6, FB_TARNQQ => 0x108, FB_HTMLCREF => 0x208, FB_XMLCREF => 0x408);
is_deeply({map { $_ => &{"Encode::$_"}() } keys %value}, \%value, 'the CHECK constants');
is(prototype('Encode::FB_QUIET'), '', '... have the empty prototype');
dies_like(sub { &Encode::FB_QUIET(1) }, qr/^Usage: Encode::FB_QUIET\(\)/, '... and refuse arguments');

# the registry
my $singles = 0;
foreach my $name (grep { $Encode::ExtModule{$_} eq 'Singlebyte' } keys %Encode::ExtModule) {
    my $obj = find_encoding($name);
    $singles++ if ref $obj eq 'Encode::XS' && $obj->name eq $name;
}
is($singles, 63, 'every single-byte name finds its table');
my @all = Encode::encodings(':all');
is(scalar(grep { defined find_encoding($_) } @all), scalar(@all), 'every name encodings(":all") lists is found');
ok(find_encoding('Latin-1') == $latin1 && find_encoding('ISO_8859-1') == $latin1 && find_encoding('sjis')->name eq
    'shiftjis' && find_encoding('UTF-8')->name eq 'utf-8-strict' && find_encoding('CP1252')->name eq 'cp1252'
    && find_encoding('UTF16-LE')->name eq 'UTF-16LE' && find_encoding('latin2')->name eq 'iso-8859-2'
    && find_encoding('windows-1251')->name eq 'cp1251' && find_encoding('EUC-JP')->name eq 'euc-jp',
    'names are found in other spellings');
ok(!defined find_encoding('no-such-set'), 'an unknown name finds nothing');
dies_like(sub { encode('no-such-set', 'x') }, qr/^Unknown encoding 'no-such-set'/, 'encode with an unknown name dies');
my $fsrc = "caf\x{E9}";
is(hexof(encode('cp1252', $fsrc)), '63 61 66 E9', 'encode by name');
is(decode('koi8-r', "\xC1"), "\x{430}", 'decode by name');
my $ft = "\xE9";
ok(Encode::from_to($ft, 'iso-8859-1', 'utf8') == 2 && $ft eq "\xC3\xA9", 'from_to converts in place');
done();
