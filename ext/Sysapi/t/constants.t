# Sysapi's constants: every header name against python3's modules where they have it and against a C
# program built from this machine's headers for the rest, the kind of value each holds, the values computed
# at load, the names this machine lacks, and the module's constant sub
use Testkit;
use Sysapi ();

my $missing = $ExtUtils::Constant::ProxySubs::Missing{Sysapi};
my (@names, %kind);
open(my $list, "<", "../Sysapi.names") or die "Sysapi.names: $!";
while (<$list>) {
    s/#.*//;
    my ($name, $kind) = split;
    next unless defined $name;
    push @names, $name;
    $kind{$name} = $kind || "iv";
}
close $list;
is(scalar(@names), 310, "the module knows 310 header names");

my (%value, @both);
foreach my $name (@names) {
    my $defined = defined &{"Sysapi::$name"};
    push @both, $name if $defined == exists $missing->{$name};
    $value{$name} = &{"Sysapi::$name"}() if $defined;
}
is("@both", "", "each name is either defined or missing");
is(join(" ", sort keys %$missing), "ARG_MAX CHILD_MAX EPROCLIM LDBL_MAX LDBL_MIN LINK_MAX L_tmpname OPEN_MAX STREAM_MAX TZNAME_MAX",
   "the names this machine lacks");

sub run_to_file {
    my ($file, $text) = @_;
    open(my $fh, ">", $file) or die "$file: $!";
    print $fh $text;
    close $fh;
}

# ---- python3's modules: errno, signal, termios, os, locale, socket, float_info
my $tmp = "/tmp/sysapi-constants-$$";
mkdir $tmp;
run_to_file("$tmp/oracle.py", <<'PY');
import sys, errno, signal, termios, os, locale, socket
for n in sys.argv[1:]:
    for mod in (errno, signal, termios, os, locale, socket):
        v = getattr(mod, n, None)
        if isinstance(v, int) and not isinstance(v, bool):
            print(n, mod.__name__, int(v))
            break
    else:
        if n.startswith("_SC_") and n[1:] in os.sysconf_names:
            print(n, "os.sysconf_names", os.sysconf_names[n[1:]])
        elif n.startswith("_PC_") and n[1:] in os.pathconf_names:
            print(n, "os.pathconf_names", os.pathconf_names[n[1:]])
f = sys.float_info
for n, v in (("DBL_DIG", f.dig), ("DBL_MANT_DIG", f.mant_dig), ("DBL_MAX_10_EXP", f.max_10_exp),
             ("DBL_MAX_EXP", f.max_exp), ("DBL_MIN_10_EXP", f.min_10_exp), ("DBL_MIN_EXP", f.min_exp),
             ("FLT_RADIX", f.radix)):
    print(n, "sys.float_info", v)
PY
my %python;
foreach my $line (`python3 $tmp/oracle.py @names 2>/dev/null`) {
    my ($name, $module, $v) = split " ", $line;
    $python{$name} = [$module, $v];
}

# ---- the rest from a C program compiled against this machine's headers
my $c = "#define _GNU_SOURCE\n" . join("", map { "#include <$_>\n" } qw(errno.h fcntl.h float.h limits.h locale.h netdb.h signal.h stdio.h
    stdlib.h sys/socket.h sys/wait.h termios.h time.h unistd.h))
    . "int main(void) {\n"
    . join("", map {
        my $fmt = $kind{$_} eq "nv" ? 'printf("%s %.17g\n", "' . $_ . '", (double)(' . $_ . '));'
                : $kind{$_} eq "uv" ? 'printf("%s %llu\n", "' . $_ . '", (unsigned long long)(' . $_ . '));'
                : $kind{$_} eq "yes" ? 'printf("%s 1\n", "' . $_ . '");'
                : 'printf("%s %lld\n", "' . $_ . '", (long long)(' . $_ . '));';
        $_ =~ /^LDBL_M(AX|IN)$/ ? "" : "#ifdef $_\n    $fmt\n#endif\n"
      } @names)
    . "    return 0;\n}\n";
run_to_file("$tmp/oracle.c", $c);
my %header;
if (system("cc -o $tmp/oracle $tmp/oracle.c 2>/dev/null") == 0) {
    foreach my $line (`$tmp/oracle`) {
        my ($name, $v) = split " ", $line;
        $header{$name} = $v;
    }
}
unlink "$tmp/oracle.py", "$tmp/oracle.c", "$tmp/oracle";
rmdir $tmp;

ok(scalar(keys %python) > 150, "python3 knows most of the names (" . scalar(keys %python) . ")");
ok(scalar(keys %header) > 250, "the C program knows most of the names (" . scalar(keys %header) . ")");
my (@wrong_python, @wrong_header, @lacking);
foreach my $name (@names) {
    my $got = $value{$name};
    if (!defined $got) {
        push @lacking, $name if exists $header{$name};
        next;
    }
    push @wrong_python, "$name $got vs $python{$name}[0] $python{$name}[1]"
        if $python{$name} && $got != $python{$name}[1];
    push @wrong_header, "$name $got vs $header{$name}" if exists $header{$name} && $got ne $header{$name}
        && !($kind{$name} eq "nv" && $got == $header{$name});
    push @wrong_header, "$name is defined here but not in the headers" unless exists $header{$name};
}
is(join("; ", @wrong_python), "", "every value python3 knows is python3's");
is(join("; ", @wrong_header), "", "every value is the headers' value");
is(join(" ", @lacking), "", "no name the headers define is missing");

# ---- kinds of value
is(Sysapi::ULONG_MAX(), "18446744073709551615", "ULONG_MAX is unsigned, not -1");
is(Sysapi::UINT_MAX(), "4294967295", "UINT_MAX");
like(Sysapi::DBL_DIG(), qr/^15$/, "DBL_DIG");
is(Sysapi::SIGINT(), 2, "SIGINT");
is(Sysapi::LC_ALL(), 6, "LC_ALL is this machine's");
is(Sysapi::NULL(), 0, "NULL");
is(Sysapi::EOF(), -1, "EOF");
is(Sysapi::_POSIX_JOB_CONTROL(), 1, "_POSIX_JOB_CONTROL is true");
ok(\Sysapi::_POSIX_JOB_CONTROL() == \Sysapi::_POSIX_SAVED_IDS() || Sysapi::_POSIX_SAVED_IDS(),
   "_POSIX_SAVED_IDS is true");

# ---- computed at load, against python3 and the C library
my @computed = `python3 -c 'import os, signal, sys; print(os.sysconf("SC_CLK_TCK"), int(signal.SIGRTMIN), int(signal.SIGRTMAX), int(signal.SIG_DFL), int(signal.SIG_IGN), repr(sys.float_info.max), repr(sys.float_info.epsilon), repr(sys.float_info.min))' 2>/dev/null`;
my ($tck, $rtmin, $rtmax, $dfl, $ign, $dmax, $deps, $dmin) = split " ", $computed[0] // "";
is(Sysapi::CLK_TCK(), $tck, "CLK_TCK is sysconf's");
is(Sysapi::SIGRTMIN(), $rtmin, "SIGRTMIN is the library's");
is(Sysapi::SIGRTMAX(), $rtmax, "SIGRTMAX is the library's");
is(Sysapi::SIG_DFL(), $dfl, "SIG_DFL is an integer");
is(Sysapi::SIG_IGN(), $ign, "SIG_IGN is an integer");
is(Sysapi::SIG_ERR(), -1, "SIG_ERR is an integer");
ok(!ref(\&Sysapi::SIG_DFL) || ref(\Sysapi::SIG_DFL()) eq "SCALAR", "SIG_DFL gives a plain value");
is(Sysapi::DBL_MAX(), 0 + $dmax, "DBL_MAX");
is(Sysapi::DBL_EPSILON(), 0 + $deps, "DBL_EPSILON");
is(Sysapi::DBL_MIN(), 0 + $dmin, "DBL_MIN");
is(Sysapi::FLT_MAX(), 3.4028234663852886e+38, "FLT_MAX widened");
is(Sysapi::FLT_EPSILON(), 1.1920928955078125e-07, "FLT_EPSILON widened");
is(Sysapi::FLT_MIN(), 1.1754943508222875e-38, "FLT_MIN widened");
is(Sysapi::FLT_ROUNDS(), 1, "FLT_ROUNDS: to nearest");
is(Sysapi::HUGE_VAL(), 9**9**9, "HUGE_VAL is infinity");
ok(Sysapi::MB_CUR_MAX() >= 1, "MB_CUR_MAX");

# ---- missing names and the constant sub
foreach my $name (qw(LDBL_MAX LDBL_MIN EPROCLIM L_tmpname)) {
    ok(exists $missing->{$name}, "$name is missing on this machine");
    is(Sysapi::constant($name), "Your vendor has not defined Sysapi macro $name, used", "constant says so for $name");
}
my $line = __LINE__ + 1;
my $died = eval { Sysapi::LDBL_MAX(); 1 } ? "" : $@;
like($died, qr/^Undefined subroutine &Sysapi::LDBL_MAX called|^Your vendor has not defined Sysapi macro LDBL_MAX, used/,
     "a missing name croaks where it is used");
is(Sysapi::constant("NO_SUCH"), "NO_SUCH is not a valid Sysapi macro", "an unknown name");
dies_like(sub { Sysapi::constant() }, qr/^Usage: Sysapi::constant\(sv\) at /, "constant's usage");
my %subs = map { $_ => 1 } @{$Sysapi::EXPORT_TAGS{functions}};
is(scalar(keys %subs), 90, "90 functions besides the classes' methods and constant");
is(join(" ", grep { $subs{$_} } @names, @{$Sysapi::EXPORT_TAGS{constants}}), "", "no constant is also a registered sub");
is(join(" ", grep { !defined &{"Sysapi::$_"} } sort keys %subs), "", "every function is registered");
is($Sysapi::VERSION, "1.19", "the version");

done();
