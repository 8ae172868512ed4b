# Normalization forms and their steps on chosen cases: singletons, exclusions, blocking, Hangul, long runs of
# combining marks, byte strings, the lookups on single code points, and argument errors.
use Testkit;
use Canonform qw(:all);

sub hexs { join(" ", map { sprintf("%04X", ord($_)) } split(//, $_[0])) }
sub u { join("", map { chr($_) } @_) }

# function, input, expected result
my @cases = (
    [\&NFD, u(0xC5), u(0x41, 0x30A), "NFD of A with ring"],
    [\&NFC, u(0x41, 0x30A), u(0xC5), "NFC composes A and ring"],
    [\&NFC, u(0x212B), u(0xC5), "NFC of the Angstrom sign, a singleton"],
    [\&NFD, u(0x1E69), u(0x73, 0x323, 0x307), "NFD of s with dots below and above"],
    [\&NFD, u(0x73, 0x307, 0x323), u(0x73, 0x323, 0x307), "class 220 sorts before 230"],
    [\&NFC, u(0x41, 0x316, 0x300), u(0xC0, 0x316), "a lower class in between does not block"],
    [\&NFC, u(0x41, 0x305, 0x300), u(0x41, 0x305, 0x300), "the same class blocks"],
    [\&NFC, u(0x1100, 0x1161, 0x11A8), u(0xAC01), "jamo compose to a syllable"],
    [\&NFD, u(0xAC01), u(0x1100, 0x1161, 0x11A8), "and the syllable decomposes to them"],
    [\&NFD, u(0xD7A3), u(0x1112, 0x1175, 0x11C2), "the last syllable"],
    [\&NFD, u(0xAC00), u(0x1100, 0x1161), "a syllable without a trailing jamo"],
    [\&NFKC, u(0xFB01), "fi", "NFKC of the fi ligature"],
    [\&NFC, u(0xFB01), u(0xFB01), "NFC keeps it"],
    [\&NFC, u(0x958), u(0x915, 0x93C), "an exclusion stays decomposed"],
    [\&FCC, u(0x41, 0x316, 0x300), u(0x41, 0x316, 0x300), "FCC does not compose across a mark"],
    [\&compose, u(0x41, 0x316, 0x300), u(0xC0, 0x316), "while compose does"],
    [\&composeContiguous, u(0x41, 0x300), u(0xC0), "contiguous composition of a pair"],
    [\&reorder, u(0x61, 0x301, 0x316), u(0x61, 0x316, 0x301), "reorder alone"],
    [\&decompose, u(0x1E14), u(0x45, 0x304, 0x300), "full canonical decomposition"],
    [\&NFKD, u(0xA0), " ", "NFKD of no-break space"],
    [\&NFD, "", "", "the empty string"],
    [\&NFC, "abc", "abc", "plain ASCII"],
    [\&NFC, u(0x300, 0x41), u(0x300, 0x41), "a leading mark is written as it is"],
    [\&NFKC, u(0x1E9B, 0x323), u(0x1E69), "long s with dots: compatibility then composition"],
);
for my $c (@cases) {
    my ($f, $in, $want, $what) = @$c;
    my $got = $f->($in);
    is(hexs($got), hexs($want), $what);
}

is(hexs(decompose(u(0xA0), 1)), "0020", "decompose with compat true");
is(hexs(decompose(u(0xA0))), "00A0", "and without");

# More than ten marks in a run: the held-back characters move off the stack and keep growing.
{
    my @marks = map { (0x301, 0x316, 0x327, 0x334) } 1 .. 8;    # classes 230, 220, 202, 1
    my $in = u(0x61, @marks, 0x62);
    my $sorted = u(0x61, (0x334) x 8, (0x327) x 8, (0x316) x 8, (0x301) x 8, 0x62);
    is(hexs(NFD($in)), hexs($sorted), "32 marks are sorted by class, stably");
    is(hexs(NFC(u(0x61, 0x301, (0x316) x 20))), hexs(u(0xE1, (0x316) x 20)), "and composed past a long run");
    is(hexs(NFC(u(0x41, (0x316) x 30, 0x300))), hexs(u(0xC0, (0x316) x 30)), "composition holds 30 back");
}

# A byte string is read as Latin-1 characters; the result is a character string.
{
    my $bytes = "\xC0";
    my $d = NFD($bytes);
    is(hexs($d), "0041 0300", "NFD of the byte 0xC0 is A and grave");
    ok(utf8::is_utf8($d), "flagged as characters");
    ok(!utf8::is_utf8($bytes), "the argument is left alone");
}

# Quick checks.
ok(!defined(checkNFC(u(0x41, 0x300))), "checkNFC of A and grave is maybe");
ok(checkNFC("abc"), "checkNFC of abc is yes");
ok(defined(checkNFC(u(0x958))) && !checkNFC(u(0x958)), "checkNFC of an exclusion is no");
ok(!checkNFD(u(0xC0)), "checkNFD of A with grave is no");
ok(checkNFD(""), "checkNFD of the empty string is yes");
ok(!checkNFD(u(0x61, 0x301, 0x316)), "checkNFD of marks out of order is no");
ok(checkNFKC(u(0xFB01)) eq "" && checkNFC(u(0xFB01)), "the ligature is NFC but not NFKC");
ok(!checkFCD(u(0x61, 0x301, 0x316)), "checkFCD of marks out of order is no");
ok(checkFCD(u(0xC0, 0x316)) eq "" && checkFCD(u(0x1E14)), "FCD looks at the decomposition's classes");

# Single code points.
my @classes = ([0x300, 230], [0x327, 202], [0x5B0, 10], [0x1D165, 216], [0x41, 0], [0x110000, 0], [0x65F, 0]);
is(join(",", map { getCombinClass($_->[0]) } @classes), join(",", map { $_->[1] } @classes), "combining classes");
is(hexs(getCanon(0x1E14)), "0045 0304 0300", "getCanon is the full decomposition");
ok(!defined(getCanon(0xA0)), "no canonical decomposition of no-break space");
is(hexs(getCompat(0xA0)), "0020", "but a compatibility one");
is(getCompat(0xFB01), "fi", "of the ligature too");
is(hexs(getCanon(0x2126)), "03A9", "a singleton");
is(hexs(getCanon(0x344)), "0308 0301", "a non-starter decomposition");
is(hexs(getCanon(0xAC00)), "1100 1161", "a syllable's jamo, canonical");
is(hexs(getCompat(0xAC00)), "1100 1161", "and compatibility");
my @composites = ([0x1100, 0x1161, 0xAC00], [0xAC00, 0x11A8, 0xAC01], [0xAC01, 0x11A8, undef], [0x41, 0x300, 0xC0],
    [0x915, 0x93C, 0x958], [0x11099, 0x110BA, 0x1109A], [0x41, 0, undef]);
for my $c (@composites) {
    my ($a, $b, $want) = @$c;
    my $got = getComposite($a, $b);
    is(defined $got ? sprintf("%X", $got) : "undef", defined $want ? sprintf("%X", $want) : "undef",
        sprintf("getComposite(%X, %X)", $a, $b));
}
ok(isExclusion(0x958) && isExclusion(0x2ADC) && !isExclusion(0xC0), "isExclusion");
ok(isSingleton(0x212B) && !isSingleton(0xC0), "isSingleton");
ok(isNonStDecomp(0xF73) && !isNonStDecomp(0x958), "isNonStDecomp");
ok(isComp2nd(0x300) && isComp2nd(0x1161) && isComp2nd(0x11A8) && isComp2nd(0x110BA) && !isComp2nd(0x41),
    "isComp2nd");
ok(isNFD_NO(0xAC00) && isNFD_NO(0xC0) && !isNFD_NO(0xA0) && isNFKD_NO(0xA0), "isNFD_NO and isNFKD_NO");
ok(isNFKC_NO(0xFB01) && !isNFC_NO(0xFB01) && isComp_Ex(0x958), "isNFKC_NO, isNFC_NO and isComp_Ex");

# splitOnLastStarter.
{
    my @s = splitOnLastStarter(u(0x61, 0x62, 0x301));
    is(join("|", map { hexs($_) } @s), "0061|0062 0301", "split before the last starter");
    @s = splitOnLastStarter(u(0x301, 0x302));
    is(scalar(@s) . ":" . length($s[0]) . ":" . hexs($s[1]), "2:0:0301 0302", "with no starter, all goes second");
    @s = splitOnLastStarter("");
    is(join("|", map { length } @s), "0|0", "an empty string splits into two");
}

# normalize by the form's name.
is(hexs(Canonform::normalize("C", u(0x41, 0x30A))), "00C5", "normalize C");
is(hexs(Canonform::normalize("NFKD", u(0xFB01))), "0066 0069", "normalize NFKD");
dies_like(sub { Canonform::normalize("X", "a") }, qr/Unicode normalization form 'X' is not known/, "an unknown form");

# Malformed UTF-8 in a character string reads as U+0000, with a warning, never beyond the string.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    for my $f ([NFD => \&NFD], [NFC => \&NFC], [NFKC => \&NFKC], [checkNFC => \&checkNFC], [FCC => \&FCC]) {
        @w = ();
        my $s = pack("U0C*", 0x61, 0xE2, 0x98);
        my $got = $f->[1]->($s);
        like(join("", @w), qr/^Malformed UTF-8 character/, "$f->[0] warns on a string ending inside a character");
        is(hexs($got), "0061 0000", "$f->[0] reads it as U+0000") if $f->[0] ne "checkNFC";
    }
}

# Argument counts.
dies_like(sub { &NFC() }, qr/^Usage: Canonform::NFC\(src\)/, "NFC without an argument");
dies_like(sub { &decompose(1, 2, 3) }, qr/^Usage: Canonform::decompose\(src, compat = &TL_sv_no\)/,
    "decompose with three");
dies_like(sub { &getComposite(1) }, qr/^Usage: Canonform::getComposite\(uv, uv2\)/, "getComposite with one");
done();
