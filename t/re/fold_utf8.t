# Case-insensitive literals on character strings. The //gi walks of a table of literals over subjects of
# Latin, Greek and Cyrillic letters are compared with python3's re under IGNORECASE, run by this test; each
# literal is tried as a byte pattern (when its characters allow) and as a UTF-8 one, on the subject as a
# character string. re folds one character to one, so the oracle's table keeps to characters whose fold is
# one character; the folds of several characters (sharp s, the ligatures, the dotted capital I) and the
# characters that fold to ASCII letters have a table of their own below, with the places written out.
use Testkit;

my $scratch = defined $ENV{TARN_TEST_SCRATCH} && -d $ENV{TARN_TEST_SCRATCH} ? $ENV{TARN_TEST_SCRATCH} : "/tmp";

sub walk {
    my ($s, $p) = @_;
    my @out;
    push @out, "$-[0]-$+[0]" while $s =~ /$p/gi;
    return join(",", @out);
}
sub as_chars { my $s = shift; $s .= "\x{100}"; chop $s; return $s }
sub as_bytes { my $s = shift; utf8::downgrade($s, 1) or return undef; return $s }
sub hex_of { return join(".", map { sprintf "%x", ord } split //, shift) }

# ---- Against re.
my @literals = ("cab", "CAB", "b", "e", "\x{e9}ba", "\x{c9}BA", "\x{e9}", "\x{c9}", "a\x{e9}", "\x{c0}\x{e0}",
                "\x{f8}", "\x{d8}x", "\x{ff}", "\x{178}", "\x{101}", "\x{100}b", "\x{153}", "\x{152}E",
                "\x{3b1}\x{3b2}", "\x{391}\x{392}", "\x{434}\x{430}", "\x{414}\x{410}", "\x{1e9}", "\x{24e}",
                "\x{3a9}", "\x{e6}", "\x{c6}B", "x", "y\x{e9}", "\x{de}", "\x{fe}a", "-", "1A");
my @subjects = ("cab CAB cAb xcabx", "\x{e9}BA \x{c9}ba \x{e9}bA \x{c9}Ba", "a\x{e9}A\x{c9}a\x{c9}",
                "\x{c0}\x{e0}\x{e0}\x{c0}\x{c0}\x{c0}", "\x{f8}\x{d8}x\x{d8}X", "\x{ff}\x{178}y\x{ff}",
                "\x{100}\x{101}b\x{100}B", "\x{152}\x{153}e\x{152}E", "\x{3b1}\x{3b2}\x{391}\x{392}\x{3b1}\x{392}",
                "\x{434}\x{430}\x{414}\x{410}\x{434}", "\x{1e8}\x{1e9}\x{24e}\x{24f}", "\x{3a9}\x{3c9}",
                "\x{e6}\x{c6}b\x{c6}B", "y\x{e9} Y\x{c9} y\x{c9}", "\x{de}\x{fe}A\x{de}a", "1a 1A -", "",
                "abc" x 7 . "\x{e9}bA", "\x{2c65}\x{23a}a\x{e9}BA");
my (@cases, @ours, @unlike);
for my $lit (@literals) {
    for my $s (@subjects) {
        my $u = as_chars($s);
        my $b = as_bytes($lit);
        my @forms = (as_chars($lit), defined $b ? ($b) : ());
        my @got = map { walk($u, quotemeta $_) } @forms;
        push @cases, [$lit, $s];
        push @ours, join(" ", @got);
        # a UTF-8 pattern on the same characters held as bytes finds the same places
        my $bs = as_bytes($s);
        push @unlike, hex_of($lit) . " on " . hex_of($s) if defined $bs && walk($bs, quotemeta $forms[0]) ne $got[0];
    }
}
is(join(", ", @unlike), "", "a UTF-8 literal finds the same places in the byte form of a subject");
my $file = "$scratch/fold_utf8_$$.cases";
open(my $out, '>', $file) or die "cannot write $file: $!";
print $out hex_of($_->[0]), " ", hex_of($_->[1]), "\n" for @cases;
close($out);
my $program = <<'PY';
import re, sys
def chars(h):
    return "".join(chr(int(x, 16)) for x in h.split(".") if x)
for line in open(sys.argv[1], encoding="ascii"):
    lit, subj = (line.rstrip("\n").split(" ") + [""])[:2]
    lit, subj = chars(lit), chars(subj)
    walk = ",".join("%d-%d" % m.span() for m in re.finditer(re.escape(lit), subj, re.I))
    forms = 2 if all(ord(c) < 256 for c in lit) else 1
    print(" ".join([walk] * forms))
PY
open(my $re, '-|', 'python3', '-c', $program, $file) or die "cannot run python3: $!";
chomp(my @theirs = <$re>);
close($re);
unlink $file;
is(scalar(@theirs), scalar(@cases), "re answered every case");
my @differ;
for my $i (0 .. $#cases) {
    my $want = defined $theirs[$i] ? $theirs[$i] : "(none)";
    push @differ, "/" . hex_of($cases[$i][0]) . "/i on " . hex_of($cases[$i][1]) . ": $ours[$i], re $want"
        if $ours[$i] ne $want;
}
is(join("\n", @differ), "", "the //gi walks agree with re's (" . scalar(@cases) . " cases)");

# ---- The folds of several characters, and the characters that fold to ASCII letters.
my @own = (
    ["ss", "x\x{df}", "1-2"],                   ["SS", "\x{df}x\x{df}", "0-1,2-3"],
    ["\x{df}", "xss", "1-3"],                   ["\x{df}", "xSsy", "1-3"],
    ["\x{df}", "s\x{17f}", "0-2"],              ["\x{df}", "\x{1e9e}", "0-1"],
    ["\x{df}a", "sSA \x{df}A", "0-3,4-6"],      ["s", "\x{17f}S", "0-1,1-2"],
    ["st", "\x{fb05}\x{fb06}ST", "0-1,1-2,2-4"], ["fi", "x\x{fb01}", "1-2"],
    ["\x{fb01}", "FI", "0-2"],                  ["ff", "\x{fb00}", "0-1"],
    ["k", "\x{212a}kK", "0-1,1-2,2-3"],         ["\x{e5}", "\x{212b}\x{c5}", "0-1,1-2"],
    ["i\x{307}", "\x{130}", "0-1"],             ["\x{3c3}", "\x{3a3}\x{3c2}", "0-1,1-2"],
    ["\x{3bc}", "\x{b5}\x{39c}", "0-1,1-2"],    ["\x{b5}", "\x{3bc}", "0-1"],
    ["ssa", "\x{df}", ""],                      ["\x{df}", "s", ""],
    ["\x{2bc}n", "\x{149}", "0-1"],             ["j\x{30c}", "\x{1f0}", "0-1"],
);
my @wrong;
for my $c (@own) {
    my ($lit, $s, $want) = @$c;
    my $b = as_bytes($lit);
    my $bs = as_bytes($s);
    for my $p (as_chars($lit), defined $b ? ($b) : ()) {
        # both as characters, and a UTF-8 literal on the subject's byte form
        for my $subject (as_chars($s), defined $bs && utf8::is_utf8($p) ? ($bs) : ()) {
            my $got = walk($subject, quotemeta $p);
            push @wrong, "/" . hex_of($lit) . "/i on " . hex_of($s) . ": $got, want $want" if $got ne $want;
        }
    }
}
is(join("\n", @wrong), "", "the multi-character folds are found wherever they start");

# A byte pattern's first letter stands for both its cases in a character string, wherever the match starts.
my $u = as_chars("x\x{e9}");
ok($u =~ /\x{c9}/i && $-[0] == 1, "an e acute in a character string matches a byte pattern's E acute");
ok(as_chars("\x{c9}") =~ /^\x{e9}$/i && as_chars("..\x{c9}") =~ /\x{e9}/i, "and E acute matches e acute");
ok(as_chars("xx\x{df}") =~ /ss/i && as_chars("xxss") =~ /\x{df}/i, "sharp s and ss find each other");
# A code block in an attempt that fails may scan for another caseless literal; the outer scan goes on as it was.
{
    my $t = as_chars("cx cab");
    my @found;
    push @found, "$-[0]-$+[0]" while $t =~ /c(?{ my $q = as_chars("qqq"); $q =~ m{Q}i })ab/gi;
    is("@found", "3-6", "a nested caseless scan leaves the outer one's candidates alone");
}
# Byte strings keep the byte rules: only ASCII letters have two cases, as for lc.
is(("\x{e9}" =~ /\x{c9}/i ? 1 : 0), (lc("\x{c9}") eq "\x{e9}" ? 1 : 0), "a byte string folds as lc does");
ok("\x{df}" !~ /ss/i && "ss" !~ /\x{df}/i, "a byte sharp s is one byte");
done();
