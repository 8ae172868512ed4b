# Localeinfo: every item constant against python3's locale module, and langinfo of every item in the C
# locale, in C.UTF-8 and in a de_DE.UTF-8 that localedef makes for the test (skipped where it cannot),
# against python3's nl_langinfo in the same locale; the constant sub's answers
use Testkit;
use Localeinfo qw(langinfo :FIELDS);
use Sysapi qw(setlocale LC_ALL LC_NUMERIC);

my @items = @{$Localeinfo::EXPORT_TAGS{FIELDS}};
is(scalar(@items), 57, "57 items");
my %number = map { $_ => &{"Localeinfo::$_"}() } @items;

my $dir = "/tmp/localeinfo-$$";
mkdir $dir or die "$dir: $!";
my $german = system("localedef -i de_DE -f UTF-8 $dir/de_DE.UTF-8 >/dev/null 2>&1") == 0;
$ENV{LOCPATH} = $dir if $german;

my @locales = ("C", "C.UTF-8", $german ? "de_DE.UTF-8" : ());
my @lines = `python3 -c 'import locale, sys
names = sys.argv[1].split(",")
print("N", *[n + "=" + str(getattr(locale, n)) for n in names if hasattr(locale, n)])
for loc in sys.argv[2:]:
    locale.setlocale(locale.LC_ALL, loc)
    for n in names:
        if hasattr(locale, n):
            print("L", loc, n, "x" + locale.nl_langinfo(getattr(locale, n)).encode().hex())' @{[join(",", @items)]} @locales`;
my (%python_number, %python_text);
foreach my $line (@lines) {
    chomp $line;
    my ($kind, @rest) = split " ", $line;
    if ($kind eq "N") {
        %python_number = map { split /=/ } @rest;
    } else {
        my ($loc, $name, $hex) = @rest;
        $python_text{$loc}{$name} = pack("H*", substr($hex, 1));
    }
}
ok(scalar(keys %python_number) >= 50, "python3 knows most items (" . scalar(keys %python_number) . ")");
is(join(" ", map { "$_=$number{$_}" } grep { exists $python_number{$_} && $python_number{$_} != $number{$_} } @items),
   "", "every item number is python3's");
is($number{DAY_1} + 6, $number{DAY_7}, "the days are numbered in order");

foreach my $loc (@locales) {
    setlocale(LC_ALL, $loc);
    ok(scalar(keys %{$python_text{$loc} || {}}) >= 50, "python3 answered for $loc");
    my @wrong = map { "$_: '" . langinfo($number{$_}) . "' vs '$python_text{$loc}{$_}'" }
        grep { exists $python_text{$loc}{$_} && langinfo($number{$_}) ne $python_text{$loc}{$_} } @items;
    is(join("; ", @wrong), "", "langinfo of every item in $loc is python3's");
    my $codeset = `LC_ALL=$loc locale charmap 2>/dev/null`;
    chomp $codeset;
    is(langinfo(CODESET()), $codeset, "the character set of $loc is the system's name for it") if $codeset ne "";
}
ok(1, $german ? "localedef made de_DE.UTF-8" : "# skip localedef cannot make de_DE.UTF-8 here");
if ($german) {
    setlocale(LC_ALL, "C");
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    is(langinfo(RADIXCHAR()), ",", "RADIXCHAR after switching the numeric category to a decimal comma");
    setlocale(LC_ALL, "de_DE.UTF-8");
    is(langinfo(DAY_1()), "Sonntag", "a day's name in German");
} else {
    ok(1, "# skip no de_DE.UTF-8") for 1 .. 2;
}
setlocale(LC_ALL, "C");
is(langinfo(YESSTR()), "", "YESSTR in the C locale");
is(langinfo(99999), "", "an item number the system does not know gives its text for such items");
dies_like(sub { &langinfo(1, 2) }, qr/^Usage: Localeinfo::langinfo\(code\) at /, "langinfo's usage");

# the constant sub: two values for a known name, one message otherwise
is_deeply([Localeinfo::constant("CODESET")], [undef, $number{CODESET}], "constant of a known name");
is_deeply([Localeinfo::constant("NO_SUCH")], ["NO_SUCH is not a valid Localeinfo macro"], "an unknown name");
is_deeply([Localeinfo::constant("ABMON_13")], ["ABMON_13 is not a valid Localeinfo macro"], "a near miss");
dies_like(sub { &Localeinfo::constant() }, qr/^Usage: Localeinfo::constant\(sv\) at /, "constant's usage");
my $line = __LINE__ + 1;
my $died = eval { Localeinfo::NO_SUCH(); 1 } ? "" : $@;
is($died, "NO_SUCH is not a valid Localeinfo macro at langinfo.t line $line.\n", "an unknown name croaks where used");
is($Localeinfo::VERSION, "0.03", "the version");

system("rm -rf $dir");
done();
