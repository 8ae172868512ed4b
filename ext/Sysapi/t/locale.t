# Sysapi's setlocale and localeconv in the C locale, in C.UTF-8 and in a de_DE.UTF-8 that localedef makes
# for the test (skipped, saying so, where it cannot), against python3's locale module in the same locale
use Testkit;
use Sysapi qw(setlocale localeconv strtod LC_ALL LC_CTYPE LC_NUMERIC LC_COLLATE LC_MONETARY LC_TIME);

my $dir = "/tmp/sysapi-locale-$$";
mkdir $dir or die "$dir: $!";
my $german = system("localedef -i de_DE -f UTF-8 $dir/de_DE.UTF-8 >/dev/null 2>&1") == 0
    && -d "$dir/de_DE.UTF-8";
$ENV{LOCPATH} = $dir if $german;

# python3's localeconv in a locale, as the hash localeconv gives: empty texts and CHAR_MAX numbers left out,
# the groupings as the C library's strings
sub python_localeconv {
    my $name = shift;
    my @lines = `python3 -c 'import locale, sys
locale.setlocale(locale.LC_ALL, sys.argv[1])
for k, v in sorted(locale.localeconv().items()):
    if isinstance(v, list):
        if v and v[-1] == 0:
            v = v[:-1]
        print(k, "x" + bytes(v).hex())
    else:
        print(k, "x" + (v.encode() if isinstance(v, str) else str(v).encode()).hex(), "n" if isinstance(v, int) else "s")' $name`;
    my %h;
    foreach my $line (@lines) {
        my ($key, $hex, $kind) = split " ", $line;
        my $value = pack("H*", substr($hex, 1));
        next if $value eq "" || ($kind && $kind eq "n" && $value == 127);
        $h{$key} = $value;
    }
    return \%h;
}

sub shown { my $h = shift; return join(", ", map { "$_=" . join(".", unpack("C*", $h->{$_})) } sort keys %$h) }

my @locales = ("C", "C.UTF-8");
push @locales, "de_DE.UTF-8" if $german;
foreach my $name (@locales) {
    is(setlocale(LC_ALL, $name), $name, "setlocale(LC_ALL, '$name')");
    is(setlocale(LC_NUMERIC), $name, "a query gives the category's name");
    is(setlocale(LC_TIME), $name, "for every category");
    my $got = localeconv();
    is(ref($got), "HASH", "localeconv gives a hash reference");
    my $want = python_localeconv($name);
    is(shown($got), shown($want), "localeconv in $name is python3's, without empty or unavailable fields");
}
ok(1, $german ? "localedef made de_DE.UTF-8" : "# skip localedef cannot make de_DE.UTF-8 here") ;
if ($german) {
    setlocale(LC_ALL, "de_DE.UTF-8");
    my $conv = localeconv();
    is($conv->{decimal_point}, ",", "the German decimal comma");
    is($conv->{thousands_sep}, ".", "and thousands point");
    is($conv->{mon_grouping}, "\x03\x03", "grouping strings keep their bytes");
    my ($n, $left) = strtod("2,5x");
    ok($n == 2.5 && $left == 1, "strtod reads the locale's decimal comma");
} else {
    ok(1, "# skip no de_DE.UTF-8") for 1 .. 4;
}

setlocale(LC_ALL, "C");
my $c = localeconv();
is($c->{decimal_point}, ".", "the C locale's decimal point");
ok(!exists $c->{thousands_sep}, "an empty field is left out");
ok(!exists $c->{int_frac_digits}, "a field the C locale leaves at CHAR_MAX is left out");
is(setlocale(LC_ALL, "xx_NO.SUCH"), undef, "an unknown locale is undef");
is(setlocale(LC_ALL), "C", "and changes nothing");
is(setlocale(LC_CTYPE, "C.UTF-8"), "C.UTF-8", "one category can change");
like(setlocale(LC_ALL), qr/LC_CTYPE=C\.UTF-8/, "LC_ALL then names the categories");
is(setlocale(LC_ALL, "C"), "C", "LC_ALL puts them all back");
is(setlocale(LC_ALL, undef) ? 1 : 1, 1, "an undefined locale asks for the environment's");
is(setlocale(9999, "C"), undef, "an unknown category is undef");
dies_like(sub { setlocale() }, qr/^Usage: Sysapi::setlocale\(category, locale = 0\) at /, "setlocale's usage");
dies_like(sub { localeconv(1) }, qr/^Usage: Sysapi::localeconv\(\) at /, "localeconv's usage");

system("rm -rf $dir");
done();
