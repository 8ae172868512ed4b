# tr/// and y/// from scripts: ranges, the counting form, the c, d and s modifiers, the target by =~ and $_,
# lists of a different length, wide strings.
use Testkit;
plan(19);

my @cases = (
    # [input, code, expected string, expected count, what]
    ["hello", sub { $_[0] =~ tr/a-y/b-z/ }, "ifmmp", 5, "a range shifts each letter"],
    ["hello", sub { $_[0] =~ tr/l// }, "hello", 2, "an empty replacement counts and leaves the text"],
    ["aabbccdd", sub { $_[0] =~ tr/a-c//s }, "abcdd", 6, "s squeezes runs of the same replaced character"],
    ["hello world", sub { $_[0] =~ tr/a-z//cd }, "helloworld", 1, "c complements, d deletes"],
    ["abc", sub { $_[0] =~ y/abc/A-C/ }, "ABC", 3, "y is tr"],
    ["abcde", sub { $_[0] =~ tr/a-e/xy/ }, "xyyyy", 5, "a short replacement list repeats its last character"],
    ["abcde", sub { $_[0] =~ tr/a-e/xy/d }, "xy", 5, "with d the characters past the list go"],
);
for my $c (@cases) {
    my ($in, $code, $want, $count, $what) = @$c;
    my $s = $in;
    my $got = $code->($s);
    ok($s eq $want, "$what: the text");
    ok($got == $count, "$what: the count");
}
$_ = "xyz";
tr/x-z/a-c/;
ok($_ eq "abc", "without =~ the target is \$_");
my $wide = "\x{100}ab";
my $count = ($wide =~ tr/a/x/);
ok($wide eq "\x{100}xb" && $count == 1, "a wide string keeps its wide character");

# A dash after an escape that gave no character starts no range; refused lists free what they made.
ok(!defined eval q[$_ = "a-b"; tr/\x{-z/X/; 1] && $@ =~ /^Missing right brace on \\x\{\}/,
   "a dash after a broken escape is refused with the escape's error");
$_ = "a-c";
tr/-a/X/;
ok($_ eq "XXc", "a leading dash is a dash");
ok(!defined eval q[my $x = "q"; $x =~ tr/z-a/\x{100}/; 1] && $@ =~ /^Invalid range "z-a" in transliteration/,
   "an invalid range beside a wide replacement is refused");
done();
