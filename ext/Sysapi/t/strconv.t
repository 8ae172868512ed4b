# Sysapi's number parsing (strtod, strtol, strtoul) over awkward inputs against python3's ctypes calls of
# the same C library functions, with the unparsed length in list context and the number alone otherwise;
# strtoul keeps every result up to 2^64-1 exactly; strcoll and strxfrm in the standard locale
use Testkit;
use Sysapi qw(strtod strtol strtoul strcoll strxfrm);

my @texts = ("12.5abc", "abc", "", "  42", "-17", "+3.25e2x", "0x1f", "0X1Fg", "017", "08", "1e400", "-1e400",
    "1e-400", "inf", "-Infinity", "nan", "nan(123)", "0x1p4", ".5", "5.", "-.e3", "9223372036854775807",
    "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
    "18446744073709551616", "-1", "  -0x10 rest", "1,5", "z", "zz", "777", "1_000", "\t\n 12", "0b101", "36");
my @bases = (0, 2, 8, 10, 16, 36);
my $tmp = "/tmp/sysapi-strconv-$$.py";
open(my $fh, ">", $tmp) or die "$tmp: $!";
print $fh <<'PY';
import ctypes, sys
libc = ctypes.CDLL(None)
libc.strtod.restype = ctypes.c_double
libc.strtod.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]
libc.strtol.restype = ctypes.c_long
libc.strtol.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
libc.strtoul.restype = ctypes.c_ulong
libc.strtoul.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
texts = [bytes.fromhex(h[1:]) for h in sys.argv[2:]]
bases = [int(b) for b in sys.argv[1].split(",")]
for i, t in enumerate(texts):
    end = ctypes.c_char_p()
    v = libc.strtod(t, ctypes.byref(end))
    print(i, "d", "-", repr(v), len(end.value))
    for b in bases:
        v = libc.strtol(t, ctypes.byref(end), b)
        print(i, "l", b, v, len(end.value))
        v = libc.strtoul(t, ctypes.byref(end), b)
        print(i, "u", b, v, len(end.value))
PY
close $fh;
my @lines = `python3 $tmp @{[join(",", @bases)]} @{[map { "x" . unpack("H*", $_) } @texts]}`;
unlink $tmp;
ok(scalar(@lines) == @texts * 13, "python3 parsed every text (" . scalar(@lines) . " results)");

my %bad;
foreach my $line (@lines) {
    my ($i, $kind, $base, $value, $rest) = split " ", $line;
    my $text = $texts[$i];
    my ($got, $left);
    if ($kind eq "d") {
        ($got, $left) = strtod($text);
        my $same = $value eq "nan" || $value eq "-nan" ? $got != $got
                 : $value eq "inf" ? $got == 9**9**9 : $value eq "-inf" ? $got == -9**9**9 : $got == $value;
        push @{$bad{strtod}}, "'$text': $got,$left vs $value,$rest" unless $same && $left == $rest;
    } else {
        my $f = $kind eq "l" ? \&strtol : \&strtoul;
        ($got, $left) = $f->($text, $base);
        push @{$bad{"strto$kind"}}, "'$text' base $base: $got,$left vs $value,$rest"
            unless "$got" eq $value && $left == $rest;
    }
}
foreach my $f (qw(strtod strtol strtoul)) {
    is(join("; ", @{$bad{$f} || []}), "", "$f agrees with the C library through python3's ctypes");
}

# the cases of the text, and the contexts
is(join(",", strtod("12.5abc")), "12.5,3", "strtod of 12.5abc in list context");
is(join(",", strtod("abc")), "0,3", "strtod of abc: nothing parsed");
is(scalar(strtod("12.5abc")), 12.5, "strtod in scalar context gives the number alone");
is(join(",", strtol("0x1f", 0)), "31,0", "strtol of 0x1f with base 0");
is(join(",", strtol("0x1f", 10)), "0,3", "strtol of 0x1f with base 10");
is(join(",", strtol("0x1f")), "31,0", "the base defaults to 0");
my $max = strtoul("18446744073709551615");
is("$max", "18446744073709551615", "strtoul keeps 2^64-1 exactly");
is($max - 1, 18446744073709551614, "as an unsigned integer");
is(scalar(strtoul("9223372036854775808")), "9223372036854775808", "and 2^63");
my $x = 0;
$x = strtol("77", 8) for 1 .. 2;
is($x, 63, "strtol into a variable");
dies_like(sub { strtol() }, qr/^Usage: Sysapi::strtol\(str, base = 0\) at /, "strtol's usage");
dies_like(sub { strtod(1, 2) }, qr/^Usage: Sysapi::strtod\(str\) at /, "strtod's usage");

# collation in the standard locale is by bytes
is(strcoll("a", "b") < 0 ? -1 : 1, -1, "strcoll orders a before b");
is(strcoll("abc", "abc"), 0, "strcoll of equal strings");
Sysapi::setlocale(Sysapi::LC_COLLATE(), "C");
is(strxfrm(""), "", "strxfrm of the empty string");
is(strxfrm("hello world"), "hello world", "strxfrm in the C locale is the identity");
my $long = "x" x 5000;
is(strxfrm($long), $long, "strxfrm of a long string");

done();
