# study: which values it studies, and that matching a studied value still works
use Testkit;
plan(8);

my $x = "xyzx";
my $number = 42;
my $wide = "\x{263a}a";
my $empty = "";
my @cases = (
    [\$x, 1, "a byte string"],
    [\$x, 1, "the same string again"],
    [\$number, 1, "a number, as its string"],
    [\$empty, 0, "the empty string"],
    [\$wide, 0, "a UTF-8 string"],
);
for my $c (@cases) {
    my ($ref, $want, $what) = @$c;
    ok(!!study($$ref) eq !!$want, $what);
}
$_ = "topic";
ok(study(), "the topic by default");
my $y = "other";
study($y);
ok(study($x), "a value studied before another is studied again");
ok($x eq "xyzx" && $number == 42, "studying changes no value");
done();
