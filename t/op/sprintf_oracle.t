# sprintf against two formatters of its own kind, in the same run: python3's % operator over every
# combination of flags, width, precision and conversion on a table of values, where the two share C's rules;
# and the C library's snprintf (through python3's ctypes) for the integer cases where python3's rules differ
# from C's. The differences, each excluded from the first table for its reason:
#   - "#" with o: python3 writes the prefix "0o"; C writes one leading 0, none when the digits start with 0.
#   - "#" with x or X of zero: python3 writes "0x0"; C writes no prefix for zero.
#   - "0" with a precision on an integer conversion: python3 pads with zeros; C ignores the 0 flag.
#   - precision 0 of the value 0 on an integer conversion: python3 writes "0"; C writes no digits at all.
#   - "+" or " " with o, x or X: python3 signs the number; C's unsigned conversions take no sign.
# Those five are the second table's rows, checked against the C library instead.
use Testkit;

my $scratch = defined $ENV{TARN_TEST_SCRATCH} && -d $ENV{TARN_TEST_SCRATCH} ? $ENV{TARN_TEST_SCRATCH} : "/tmp";
my @flags = ("", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#");
my @widths = ("", "1", "6", "12");
my @precisions = ("", ".0", ".1", ".3", ".8");
my @int_values = (0, 1, -1, 7, 42, -42, 255, 4096, 65535, 1234567, -987654, 2147483647, -2147483648);
my @float_values = (0, 1, -1, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 2.675, 3.14159, -0.001234, 1e-5, 123456.789,
                    1e10, 1.5e15, 9.999, 0.0005, 99.995, 1e21, -7.25e-12);

sub c_rule_only {
    my ($flag, $prec, $conv, $v) = @_;
    return 1 if $flag =~ /#/ && $conv eq "o";
    return 1 if $flag =~ /#/ && $conv =~ /[xX]/ && $v == 0;
    return 1 if $flag =~ /0/ && $prec ne "" && $conv =~ /[dioxXu]/;
    return 1 if $prec eq ".0" && $v == 0 && $conv =~ /[dioxXu]/;
    return 1 if $flag =~ /[+ ]/ && $conv =~ /[oxX]/;
    return 0;
}

my (@python, @libc);
for my $flag (@flags) {
    for my $width (@widths) {
        for my $prec (@precisions) {
            for my $conv (qw(d i o x X)) {
                for my $v (@int_values) {
                    # the unsigned conversions of negative numbers wrap at 64 bits here, never in python3
                    next if $v < 0 && $conv =~ /[oxX]/;
                    my $fmt = "%$flag$width$prec$conv";
                    push @{ c_rule_only($flag, $prec, $conv, $v) ? \@libc : \@python }, [$fmt, "i", $v];
                }
            }
            for my $conv (qw(e E f g G)) {
                push @python, ["%$flag$width$prec$conv", "f", $_] for @float_values;
            }
            next if $flag =~ /[#0+ ]/;
            push @python, ["%$flag$width${prec}s", "s", $_] for ("", "a", "text", "longer text here");
        }
    }
}
# A few conversions in one format, and the literal percent sign.
push @python, ["[%5.2f|%-4d|%x]", "f3", "3.14159,42,255"], ["100%%", "n", ""];

# python3 formats each case; its results come back one to a line, in order.
my $cases = "$scratch/sprintf_oracle_$$.cases";
open(my $out, '>', $cases) or die "cannot write $cases: $!";
print $out join("\t", @$_), "\n" for @python;
print $out join("\t", "C", @$_), "\n" for @libc;
close($out);
my $program = <<'PY';
import sys, ctypes
libc = ctypes.CDLL(None)
buf = ctypes.create_string_buffer(256)
for line in open(sys.argv[1], encoding="latin-1"):
    parts = line.rstrip("\n").split("\t")
    if parts[0] == "C":
        fmt, v = parts[1], int(parts[3])
        cfmt = fmt[:-1] + "ll" + fmt[-1]
        libc.snprintf(buf, 256, cfmt.encode(), ctypes.c_longlong(v))
        print(buf.value.decode())
        continue
    fmt, kind, v = parts[0], parts[1], parts[2] if len(parts) > 2 else ""
    if kind == "i":
        print(fmt % int(v))
    elif kind == "f":
        print(fmt % float(v))
    elif kind == "f3":
        a, b, c = v.split(",")
        print(fmt % (float(a), int(b), int(c)))
    elif kind == "n":
        print(fmt % ())
    else:
        print(fmt % v)
PY
my $script = "$scratch/sprintf_oracle_$$.py";
open(my $py, '>', $script) or die "cannot write $script: $!";
print $py $program;
close($py);
my @want = `python3 '$script' '$cases'`;
unlink $cases, $script;
chomp @want;
is(scalar(@want), @python + @libc, "python3 formatted every case");

my ($agree, @wrong) = (0);
my $i = 0;
for my $c (@python, @libc) {
    my ($fmt, $kind, $v) = @$c;
    my $got = $kind eq "f3" ? sprintf($fmt, split /,/, $v) : $kind eq "n" ? sprintf($fmt) : sprintf($fmt, $v);
    my $want = $want[$i++];
    if (defined $want && $got eq $want) { $agree++ }
    else { push @wrong, "$fmt of '$v': got '$got', want '" . (defined $want ? $want : "nothing") . "'" }
}
is(scalar(@wrong), 0, "every case formats as the oracle does ($agree agree)");
print "# $_\n" for @wrong[0 .. ($#wrong < 40 ? $#wrong : 39)];

# The cases the text singles out, pinned: C's rules for them, and ties to even at the rounding digit.
my @pinned = (
    ["%#x", 0, "0"], ["%#o", 0, "0"], ["%#o", 8, "010"], ["%#.3o", 8, "010"], ["%05.3d", 42, "  042"],
    ["%.0d", 0, ""], ["%5.0d|", 0, "     |"], ["%.2f", 0.125, "0.12"], ["%.2f", 0.375, "0.38"], ["%.0f", 0.5, "0"],
    ["%.0f", 1.5, "2"], ["%.0f", 2.5, "2"], ["%.1f", 0.25, "0.2"], ["%.1f", 0.35, "0.3"], ["%.3e", 1.0005, "1.000e+00"],
);
for my $p (@pinned) {
    is(sprintf($p->[0], $p->[1]), $p->[2], "$p->[0] of $p->[1]");
}
done();
