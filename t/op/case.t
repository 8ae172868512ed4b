# uc, lc, ucfirst, lcfirst and quotemeta on byte strings, on character strings, and under the Latin-1 hint
sub bytes_length { BEGIN { $^H |= 0x8 } return length($_[0]) }
# a character string of the given characters, all below 0x100
sub chars { my $s = $_[0] . "\x{100}"; chop $s; return $s }
my @cases = (
    [uc("hello World 9"), "HELLO WORLD 9", "uc of ASCII"],
    [lc("HELLO World 9"), "hello world 9", "lc of ASCII"],
    [ucfirst("abc"), "Abc", "ucfirst"],
    [lcfirst("ABC"), "aBC", "lcfirst"],
    [ucfirst(""), "", "ucfirst of the empty string"],
    [uc(""), "", "uc of the empty string"],
    [uc("\xe9"), "\xe9", "without the Latin-1 hint uc leaves a high byte"],
    [lc("\xc9"), "\xc9", "without the Latin-1 hint lc leaves a high byte"],
    [uc("\xdf"), "\xdf", "without the Latin-1 hint uc leaves sharp s"],
    [uc(chars("\xe9a")), chars("\xc9A"), "uc of a character string maps Latin-1 letters"],
    [lc(chars("\xc9A")), chars("\xe9a"), "lc of a character string maps Latin-1 letters"],
    [uc(chars("a\xdfb")), "ASSB", "uc of sharp s in a character string"],
    [ucfirst(chars("\xdfx\xe9")), chars("Ssx\xe9"), "ucfirst of sharp s in a character string is title case"],
    [uc(chars("\xff")), "\x{178}", "uc of y with diaeresis in a character string"],
    [uc(chars("\xb5")), "\x{39c}", "uc of the micro sign in a character string"],
    [lcfirst(chars("\xc0\xc0")), chars("\xe0\xc0"), "lcfirst of a character string"],
    [bytes_length(uc(chars("\xe9"))), 2, "uc of a character string stays UTF-8"],
    [quotemeta("x.y"), "x\\.y", "quotemeta of punctuation"],
    [quotemeta("a_b9"), "a_b9", "quotemeta leaves words"],
    [quotemeta(""), "", "quotemeta of the empty string"],
    [quotemeta("\xe9"), "\\\xe9", "quotemeta of a high byte"],
    [quotemeta("\x{e9}\x{263A}."), "\x{e9}\x{263A}\\.", "quotemeta of a character string"],
    [bytes_length(quotemeta("\x{e9}\x{263A}")), 5, "quotemeta keeps a character string UTF-8"],
);
{
    BEGIN { $^H |= 0x800 }
    push_case(uc("\xe9"), "\xc9", "under the Latin-1 hint uc maps a high byte");
    push_case(lc("\xc9\xd7"), "\xe9\xd7", "under the Latin-1 hint lc maps a high byte, not the sign");
    push_case(uc("a\xdfb"), "ASSB", "under the Latin-1 hint uc of sharp s is SS");
    push_case(bytes_length(uc("\xdf")), 2, "uc of sharp s stays a byte string");
    push_case(uc("\xe9\xff"), "\x{c9}\x{178}", "uc of y with diaeresis makes the result UTF-8");
    push_case(uc("\xdf\xb5\xe0x"), "SS\x{39c}\x{c0}X", "bytes after the switch to UTF-8 are mapped");
    push_case(uc("\xff\xdf\xe0"), "\x{178}SS\x{c0}", "sharp s after the switch to UTF-8");
    push_case(ucfirst("\xdfx"), "Ssx", "ucfirst of sharp s is Ss");
    push_case(bytes_length(ucfirst("\xdfx")), 3, "ucfirst of sharp s stays a byte string");
    push_case(ucfirst("\xff\xe9"), "\x{178}\x{e9}", "ucfirst of y with diaeresis");
    push_case(bytes_length(ucfirst("\xff\xe9")), 4, "ucfirst of y with diaeresis converts the rest");
    push_case(lcfirst("\xc9X"), "\xe9X", "under the Latin-1 hint lcfirst maps a high byte");
    push_case(ucfirst("\xe9t\xe9"), "\xc9t\xe9", "under the Latin-1 hint ucfirst maps a high byte");
}
{
    BEGIN { $^H |= 0x808 }
    push_case(uc("\xe9"), "\xe9", "the bytes hint cancels the Latin-1 hint");
}
{
    BEGIN { $^H |= 0x8 }
    push_case(uc("\x{e9}\x{263A}"), "\x{e9}\x{263A}", "under the bytes hint a character string maps byte-wise");
}
my $s = "ab";
my $t = uc($s . "c");
push_case($t, "ABC", "uc of a concatenation");
push_case($s, "ab", "uc does not change its operand");
my $u;
push_case(uc($u), "", "uc of undef is empty");

# Every byte at each alignment, and in runs long enough to be mapped many bytes at a time, against a
# mapping of one byte after another.
sub by_bytes {
    my ($s, $upper) = @_;
    my $r = "";
    for my $i (0 .. length($s) - 1) {
        my $c = ord(substr($s, $i, 1));
        $c ^= 32 if $upper ? $c >= 97 && $c <= 122 : $c >= 65 && $c <= 90;
        $r .= chr($c);
    }
    return $r;
}
my $all = "";
$all .= chr($_) for 0 .. 255;
$all .= "Mixed Case Words, [Brackets] `quotes` {braces} @ the end" x 3;
for my $from (0 .. 8) {
    my $part = substr($all, $from);
    push_case(uc($part), by_bytes($part, 1), "uc of every byte from offset $from");
    push_case(lc($part), by_bytes($part, 0), "lc of every byte from offset $from");
}
push_case(uc(lc($all)), by_bytes(by_bytes($all, 0), 1), "uc of a temporary, mapped in place");

sub push_case { $cases[@cases] = [@_] }

print "1..", scalar(@cases), "\n";
my $n = 0;
for my $c (@cases) {
    $n++;
    my ($got, $want, $what) = @$c;
    print $got eq $want ? "" : "not ", "ok $n - $what\n";
}
