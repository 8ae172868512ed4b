# Numeric format fields write the locale's decimal point under the locale pragma, and "." without it.
# Needs a locale whose decimal point is a comma (locale -a); without one the cases are skipped.
use Testkit;
plan(3);

my $tarn = $^X;
my $comma;
for my $name (`locale -a 2>/dev/null` =~ /^(.+)$/mg) {
    my $point = `LC_ALL='$name' locale decimal_point 2>/dev/null`;
    chomp $point;
    if ($point eq ",") { $comma = $name; last; }
}
unless ($comma) {
    ok(1, "skip: no locale on this machine uses a comma as its decimal point") for 1 .. 3;
    exit 0;
}
my $program = q{formline('@##.## @0#.# @##', 3.14159, 1.25, 2.5); print $^A; };
my @cases = (
    ["use locale; $program", "  3,14 001,2   2", "under the locale pragma the point is the locale's"],
    [$program, "  3.14 001.2   2", "without it the point stays ."],
    ["use locale; no locale; $program", "  3.14 001.2   2", "no locale ends it"],
);
my $script = "/tmp/tarn-format-locale-$$.tn";
for (@cases) {
    my ($code, $want, $what) = @$_;
    open(my $out, ">", $script) or die "write $script: $!";
    print $out $code;
    close $out;
    my $got = `LC_ALL='$comma' '$tarn' '$script'`;
    ok($got eq $want, "$what ($comma)" . ($got eq $want ? "" : " (got '$got', want '$want')"));
}
unlink($script);
done();
