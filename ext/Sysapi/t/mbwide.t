# Sysapi's multibyte and wide-character conversions in a UTF-8 locale against python3's own encoder: the
# destination of each is grown to hold what it stores, and a source is never read past its own bytes
use Testkit;
use Sysapi qw(setlocale LC_ALL LC_CTYPE mblen mbtowc mbstowcs wctomb wcstombs);

my $locale = setlocale(LC_CTYPE, "C.UTF-8") || setlocale(LC_CTYPE, "C.utf8");
ok($locale, "a UTF-8 locale for the character type");

my @texts = ("hello", "h\xc3\xa9llo", "\xe2\x98\xba smile", "\xf0\x9f\x90\xaa", "", "a\xe4\xb8\xad\xe6\x96\x87b");
my $py = `python3 -c 'import sys
for h in sys.argv[1:]:
    t = bytes.fromhex(h[1:]).decode()
    print(",".join(str(ord(c)) for c in t) or "-", ",".join(str(len(c.encode())) for c in t) or "-")' @{[map { "x" . unpack("H*", $_) } @texts]}`;
my @oracle = map { [map { $_ eq "-" ? [] : [split /,/] } split " "] } split /\n/, $py;
is(scalar(@oracle), scalar(@texts), "python3 decoded every text");

foreach my $i (0 .. $#texts) {
    my $text = $texts[$i];
    my ($codes, $lens) = @{$oracle[$i]};
    my $shown = join(".", unpack("C*", $text));
    # mbstowcs into an empty destination, which it grows
    my $wide;
    my $n = mbstowcs($wide, $text, 1000);
    is($n, scalar(@$codes), "mbstowcs of [$shown] converts python3's count of characters");
    is(join(",", unpack("L*", $wide)), join(",", @$codes), "to python3's code points");
    # and back
    my $narrow;
    is(wcstombs($narrow, $wide, 1000), length($text), "wcstombs gives the bytes back");
    is($narrow, $text, "the same bytes");
    # one character at a time
    my ($pos, @got, @glens) = (0);
    while ($pos < length($text)) {
        my $rest = substr($text, $pos);
        my $len = mblen($rest, length($rest));
        last if $len <= 0;
        my $wc;
        is(mbtowc($wc, $rest, length($rest)), $len, "mbtowc agrees with mblen at $pos of [$shown]") if $pos == 0;
        mbtowc($wc, $rest, length($rest));
        push @got, unpack("L", $wc);
        push @glens, $len;
        $pos += $len;
    }
    is(join(",", @glens), join(",", @$lens), "mblen gives python3's byte length of each character");
    is(join(",", @got), join(",", @$codes), "mbtowc gives each code point");
    my @back;
    foreach my $code (@$codes) {
        my $s;
        my $len = wctomb($s, $code);
        push @back, $s if $len > 0;
    }
    is(join("", @back), $text, "wctomb of each code point rebuilds the text");
}

# ---- bounds
my $wide;
is(mbstowcs($wide, "abcdef", 3), 3, "mbstowcs stops at n characters");
is(join(",", unpack("L*", $wide)), "97,98,99", "and stores just those");
my $unended = pack("L*", 0x41, 0x42, 0x43);   # no zero character in its buffer
my $narrow;
is(wcstombs($narrow, $unended, 100), 3, "wcstombs of a wide string without a zero stops at the buffer's end");
is($narrow, "ABC", "with its characters");
is(wcstombs($narrow, pack("L*", 0x263a, 0x41), 2), 0, "wcstombs stores no partial character within n");
is(mblen("\xe2\x98\xba", 2), -1, "mblen of a character cut short by n is -1");
is(mblen("\xe2\x98", 100), -1, "mblen does not read past the string's bytes");
is(mblen("", 5), 0, "mblen of the empty string is 0");
my $wc = "x";
is(mbtowc($wc, "\xff", 1), -1, "mbtowc of an invalid byte is -1");
is(mbstowcs($wide, "ok\xffno", 100), 18446744073709551615, "mbstowcs of an invalid sequence is the unsigned -1");
is(wcstombs($narrow, pack("L", 0xD800), 10), -1, "wcstombs of a surrogate is -1");
is(wctomb(my $s, 0x1F42A), 4, "wctomb grows an undefined destination");
is($s, "\xf0\x9f\x90\xaa", "to the character's bytes");
dies_like(sub { mbstowcs(1, 2) }, qr/^Usage: Sysapi::mbstowcs\(s, pwcs, n\) at /, "usage of mbstowcs");

done();
