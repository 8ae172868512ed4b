# Sysapi's math functions against python3's math module over a table of inputs, frexp and modf with their
# two results (also deep in a long argument list, where the stack has no room left), the wait-status
# macros against python3's os module, and the character classes against the C library's own tests
use Testkit;
use Sysapi qw(acos asin atan ceil cosh floor fmod frexp ldexp log10 modf sinh tan tanh);

my @inputs = (0, 1, -1, 0.5, -0.5, 2.5, -2.5, 3.7, -3.7, 1e-300, 1e300, 123456.789, -0.0, 7, 1e16 + 1);
my @pairs = ([7, 3], [-7, 3], [7, -3], [5.5, 2], [1e300, 7], [0, 1], [1, 0.3], [-0.0, 2], [2, 1e-5]);
my @exps = ([1, 10], [0.75, -3], [-3, 1023], [1, -1074], [5, 0]);
my $tmp = "/tmp/sysapi-math-$$.py";
open(my $fh, ">", $tmp) or die "$tmp: $!";
print $fh <<'PY';
import math, sys, os
inputs, pairs, exps = eval(sys.argv[1]), eval(sys.argv[2]), eval(sys.argv[3])
def show(v):
    return repr(float(v)) if not (isinstance(v, float) and math.isnan(v)) else "nan"
for f in ("acos", "asin", "atan", "ceil", "cosh", "floor", "log10", "sinh", "tan", "tanh"):
    for x in inputs:
        try:
            v = getattr(math, f)(x)
        except (ValueError, OverflowError) as e:
            v = "domain"
        print(f, repr(x), v if v == "domain" else show(v))
for x, y in pairs:
    try:
        print("fmod", repr(x), repr(y), show(math.fmod(x, y)))
    except ValueError:
        print("fmod", repr(x), repr(y), "domain")
for x, e in exps:
    try:
        print("ldexp", repr(x), e, show(math.ldexp(x, e)))
    except OverflowError:
        print("ldexp", repr(x), e, "domain")
for x in inputs:
    m, e = math.frexp(x)
    print("frexp", repr(x), show(m), e)
    f, i = math.modf(x)
    print("modf", repr(x), show(f), show(i))
for s in (0, 256, 9, 0x137f, 0x7f, 0x8b, 0xff00, 0x57f, 65535):
    print("status", s, os.WEXITSTATUS(s), int(os.WIFEXITED(s)), int(os.WIFSIGNALED(s)), int(os.WIFSTOPPED(s)),
          os.WSTOPSIG(s), os.WTERMSIG(s))
PY
close $fh;
my $list = sub { "[" . join(", ", map { ref $_ ? "(" . join(", ", map { sprintf("%.17g", $_) } @$_) . ")" : sprintf("%.17g", $_) } @_) . "]" };
my @lines = `python3 $tmp '@{[$list->(@inputs)]}' '@{[$list->(@pairs)]}' '@{[$list->(@exps)]}'`;
unlink $tmp;
ok(scalar(@lines) > 100, "python3 computed the table (" . scalar(@lines) . " lines)");

# The same float as python3's text: equal numbers with the same sign (a zero keeps its sign), or both NaN.
sub same_float {
    my ($got, $want) = @_;
    return $want eq "nan" if $got != $got;
    return 0 if $want eq "nan";
    return $got == $want && (sprintf("%g", $got) =~ /^-/ ? 1 : 0) == ($want =~ /^-/ ? 1 : 0);
}

my %bad;
foreach my $line (@lines) {
    chomp $line;
    my ($f, @args) = split " ", $line;
    my @want;
    if ($f eq "status") {
        my $s = shift @args;
        my @got = (Sysapi::WEXITSTATUS($s), Sysapi::WIFEXITED($s), Sysapi::WIFSIGNALED($s), Sysapi::WIFSTOPPED($s),
                   Sysapi::WSTOPSIG($s), Sysapi::WTERMSIG($s));
        push @{$bad{status}}, "$s: @got vs @args" unless "@got" eq "@args";
        next;
    }
    my $nargs = $f eq "fmod" || $f eq "ldexp" ? 2 : 1;
    my @in = splice(@args, 0, $nargs);
    next if $args[0] eq "domain";     # python3 raises where the C library returns NaN or infinity
    my @got = &{"Sysapi::$f"}(@in);
    # python3's floor and ceil give integers, which have no negative zero
    @args = map { $_ eq "-0.0" ? "0.0" : $_ } @args if $f eq "floor" || $f eq "ceil";
    @got = map { $_ == 0 ? 0 : $_ } @got if $f eq "floor" || $f eq "ceil";
    my $same = @got == @args;
    $same &&= same_float($got[$_], $args[$_]) foreach 0 .. $#got;
    push @{$bad{$f}}, "$f(@in): @got vs @args" unless $same;
}
foreach my $f (qw(acos asin atan ceil cosh floor fmod frexp ldexp log10 modf sinh tan tanh status)) {
    is(join("; ", @{$bad{$f} || []}), "", "$f agrees with python3");
}

# the C library's answers where python3 raises
ok(acos(2) != acos(2), "acos(2) is NaN, not a croak");
is(log10(0), -9**9**9, "log10(0) is minus infinity");
is(Sysapi::cosh(1000), 9**9**9, "cosh(1000) overflows to infinity");

# frexp and modf give two values for one argument, wherever the call stands
is(join(",", frexp(8)), "0.5,4", "frexp(8)");
is(join(",", modf(-3.25)), "-0.25,-3", "modf(-3.25)");
sub deep { return $_[0] ? deep($_[0] - 1, @_) : (frexp(3), modf(2.5)) }
is(join(",", deep(300)), "0.75,2,0.5,2", "frexp and modf at the top of a grown stack");
my @many = map { frexp($_) } 1 .. 2000;
is(scalar(@many), 4000, "2000 frexp calls in one list give 4000 values");
is("$many[-2],$many[-1]", "0.9765625,11", "the last pair is right");

# the wait-status macros share one function told apart by the alias
is(Sysapi::WEXITSTATUS(256), 1, "WEXITSTATUS(256)");
is(Sysapi::WIFSIGNALED(9) . Sysapi::WTERMSIG(9), "19", "WIFSIGNALED and WTERMSIG of 9");
is(Sysapi::WIFSTOPPED(0x137f) . "," . Sysapi::WSTOPSIG(0x137f), "1,19", "WIFSTOPPED and WSTOPSIG of 0x137f");
dies_like(sub { Sysapi::WEXITSTATUS() }, qr/^Usage: Sysapi::WEXITSTATUS\(status\) at /, "usage of a W* macro");
dies_like(sub { fmod(1) }, qr/^Usage: Sysapi::fmod\(x, y\) at /, "usage of fmod");
dies_like(sub { floor() }, qr/^Usage: Sysapi::floor\(x\) at /, "usage of floor");

# ---- character classes: every byte against the C library's test in the same locale
my $ctmp = "/tmp/sysapi-ctype-$$";
open($fh, ">", "$ctmp.c") or die "$ctmp.c: $!";
print $fh <<'C';
#include <ctype.h>
#include <locale.h>
#include <stdio.h>
int main(void)
{
    setlocale(LC_ALL, "");
    for (int c = 0; c < 256; c++)
        printf("%d %d%d%d%d%d%d%d%d%d%d%d\n", c, !!isalnum(c), !!isalpha(c), !!iscntrl(c), !!isdigit(c),
               !!isgraph(c), !!islower(c), !!isprint(c), !!ispunct(c), !!isspace(c), !!isupper(c), !!isxdigit(c));
    return 0;
}
C
close $fh;
my @classes = qw(isalnum isalpha iscntrl isdigit isgraph islower isprint ispunct isspace isupper isxdigit);
if (system("cc -o $ctmp $ctmp.c 2>/dev/null") == 0) {
    my @wrong;
    foreach my $line (`$ctmp`) {
        my ($c, $bits) = split " ", $line;
        my $got = join("", map { &{"Sysapi::$_"}(chr $c) } @classes);
        push @wrong, "$c: $got vs $bits" unless $got eq $bits;
    }
    is(join("; ", @wrong), "", "each class agrees with the C library on every byte");
} else {
    ok(1, "# skip no C compiler to compare the classes");
}
unlink $ctmp, "$ctmp.c";
my @strings = (["isdigit", "123", 1], ["isdigit", "12a", 0], ["isdigit", "", 1], ["isalpha", "abc", 1],
    ["isalpha", "\x{e9}", 0], ["isspace", " \t\n", 1], ["isxdigit", "dEaDbEeF09", 1], ["isupper", "ABc", 0],
    ["isprint", "a\x00", 0], ["ispunct", "!?", 1], ["iscntrl", "\x01\x7f", 1]);
foreach my $case (@strings) {
    my ($f, $s, $want) = @$case;
    is(&{"Sysapi::$f"}($s), $want, "$f of " . join(".", map { ord } split //, $s) . " is $want");
}
dies_like(sub { Sysapi::isalpha() }, qr/^Usage: Sysapi::isalpha\(charstring\) at /, "usage of isalpha");

done();
