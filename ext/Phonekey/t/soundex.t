# Phonekey: Soundex keys over a table of names with their published keys (H and W separate like vowels,
# as in Ashcraft A226 and Burroughs B622), names without letters and
# $Phonekey::nocode, leading and inner non-letters, UTF-8 strings against the same text as bytes, the bytes
# pragma, Latin-1 letters, and many arguments at once.
use Phonekey;
use Testkit;

my @table = (
    [Robert => "R163"], [Rupert => "R163"], [Lloyd => "L300"], [Tymczak => "T522"], [Pfister => "P236"],
    [Ashcraft => "A226"], [Euler => "E460"], [Ellery => "E460"], [Gauss => "G200"], [Ghosh => "G200"],
    [Hilbert => "H416"], [Heilbronn => "H416"], [Knuth => "K530"], [Kant => "K530"], [Ladd => "L300"],
    [Lukasiewicz => "L222"], [Lissajous => "L222"], [Washington => "W252"], [Lee => "L000"],
    [Gutierrez => "G362"], [Jackson => "J250"], [Burroughs => "B622"], [Burrows => "B620"], [A => "A000"],
    [robert => "R163"], [ROBERT => "R163"], ["2Robert" => "R163"], ["O'Hara" => "O600"], ["Van Dyke" => "V532"],
    ["Rob-ert" => "R163"], [Bbbbb => "B000"], [Abba => "A100"], [Tcsdc => "T232"],
);
foreach my $row (@table) {
    is(soundex($row->[0]), $row->[1], "$row->[0] gives $row->[1]");
}
is(join(",", soundex(map { $_->[0] } @table)), join(",", map { $_->[1] } @table), "all names at once, in order");
is(scalar(() = Phonekey::soundex_xs()), 0, "no arguments: the empty list");
my @three = Phonekey::soundex_xs("Lloyd", "Knuth", "Euler");
is("@three", "L300 K530 E460", "three arguments, three results in order");

# without letters
ok(!defined soundex(""), "an empty string without \$Phonekey::nocode: undef");
{
    local $Phonekey::nocode = "Z000";
    is(soundex(""), "Z000", "an empty string gives \$Phonekey::nocode");
    is(soundex("12345"), "Z000", "digits give it");
    is(soundex("\x{263a}\x{263b}"), "Z000", "characters above 0xFF give it");
    is(soundex("\xc9"), "Z000", "a Latin-1 accented letter has no code");
}

# UTF-8 and bytes
my @texts = ("Robert", "2 Rob\x{263a}ert", "\x{263a}Tymczak", "Wa\x{e9}shington", "Ash\x{100}craft");
foreach my $t (@texts) {
    my $bytes = $t;
    $bytes =~ s/[^\x00-\xff]/#/g;    # one non-letter in place of each wide character
    my $as_bytes = $bytes;
    utf8::downgrade($as_bytes) if defined &utf8::downgrade;
    my $as_utf8 = $bytes . "\x{100}";
    chop $as_utf8;
    is(soundex($t), soundex($as_bytes), "'$bytes': UTF-8 gives the key of the byte form");
    is(soundex($as_utf8), soundex($as_bytes), "'$bytes' stored as UTF-8 and as bytes");
}
my $accented = "\x{c9}mile\x{100}";
chop $accented;
is(soundex($accented), "M400", "a UTF-8 \\x{c9} has no code either");
{
    use bytes;
    my $u = "\x{e9}Robert\x{100}";
    chop $u;
    is(Phonekey::soundex_xs($u), "R163", "under the bytes pragma the UTF-8 bytes of \\x{e9} have no code");
}
done();
