# tr/// over UTF-8 lists and strings: the mapping the compiler makes for wide characters, run by the engine
use Testkit;
plan(12);

my @cases = (
    # what, input, code, expected result, expected count
    ["wide and narrow replaced", "abc\x{263a}", sub { $_[0] =~ tr/a-c\x{263a}/A-C_/ }, "ABC_", 4],
    ["a wide range deleted", "a\x{100}b\x{1ff}\x{200}", sub { $_[0] =~ tr/\x{100}-\x{1ff}//d }, "ab\x{200}", 2],
    ["counting changes nothing", "a\x{100}\x{150}b", sub { $_[0] =~ tr/\x{100}-\x{1ff}// }, "a\x{100}\x{150}b", 2],
    ["the last replacement repeats", "\x{100}\x{103}z", sub { $_[0] =~ tr/\x{100}-\x{105}/ab/ }, "abz", 2],
    ["squashed runs", "\x{100}\x{101}\x{100}y\x{100}", sub { $_[0] =~ tr/\x{100}\x{101}/x/s }, "xyx", 4],
    ["complement", "a\x{263a}b", sub { $_[0] =~ tr/\x{263a}/_/c }, "_\x{263a}_", 2],
    ["complement and delete", "ab\x{263a}cd", sub { $_[0] =~ tr/\x{263a}//cd }, "\x{263a}", 4],
    ["a byte string grows into characters", "abcd", sub { $_[0] =~ tr/a-c/\x{100}-\x{102}/ }, "\x{100}\x{101}\x{102}d", 3],
    ["a high byte is converted", "caf\xe9", sub { $_[0] =~ tr/\xe9/\x{263a}/ }, "caf\x{263a}", 1],
    ["the empty string", "", sub { $_[0] =~ tr/a/\x{263a}/ }, "", 0],
);
for my $c (@cases) {
    my ($what, $in, $code, $want, $count) = @$c;
    my $s = $in;
    my $n = $code->($s);
    ok($s eq $want && $n == $count, $what);
}
my $grown = "a" x 20;
my $n = ($grown =~ tr/a/\x{10000}/);
ok($grown eq "\x{10000}" x 20 && $n == 20 && length($grown) == 20, "an output longer than three bytes a byte");
my $wide = "\x{263a}\x{263b}";
ok(($wide =~ tr/\x{263a}/\x{263b}/) == 1 && $wide eq "\x{263b}\x{263b}", "a wide character replaced in place");
done();
