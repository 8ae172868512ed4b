# formline: pictures with left, right, centred and numeric fields, continuation fields with $: and the ~ and
# ~~ lines, @* and ^*, recompiling a changed picture, and the endless ~~ line refused.
use warnings;
my $n = 0;
my @out;
sub check { my ($ok, $what) = @_; $n++; push @out, ($ok ? "ok" : "not ok") . " $n - $what"; }
sub fl { my $pic = shift; $^A = ""; formline($pic, @_); my $r = $^A; $^A = ""; $r }

# picture, values, the text it makes
my @cases = (
    ["@<<< @>>>\n", ["ab", "cd"], "ab     cd\n"],
    ["@|||\n", ["ab"], " ab\n"],
    ["[@||||||]\n", ["ab"], "[  ab   ]\n"],
    ["@>>>>|\n", ["abc"], "  abc|\n"],
    ["@<<\n", ["abcdef"], "abc\n"],
    ["@<<<<<\n", ["ab\ncd"], "ab\n"],
    ["@<<<\n", ["a\tb"], "a b\n"],
    ['@##.##' . "\n", [3.14159], "  3.14\n"],
    ['@##.##' . "\n", [12345], "######\n"],
    ['@##.##' . "\n", [-1.5], " -1.50\n"],
    ['@0#.#' . "\n", [3.14], "003.1\n"],
    ['@###' . "\n", [42], "  42\n"],
    ['@##' . "\n", [-99], "-99\n"], ['@##' . "\n", [-100], "###\n"],
    ['^###' . "\n", [undef], "\n"],
    ["~ @<<<\n", [""], ""],
    ["~ @<<<\n", ["x"], "  x\n"],
    ["@*\nend\n", ["one\ntwo\n"], "one\ntwo\nend\n"],
    ["no newline @<<", ["ab"], "no newline ab"],
    ["@<<< @<<<\n", ["a"], "a\n"],
    ["^<<<<<...\n", ["abcdefghijkl mno"], "abcdef...\n"],
    ["@<<<\n", ["\x{263a}\x{263b}xyz"], "\x{263a}\x{263b}xy\n"],
);
for my $c (@cases) {
    my ($pic, $args, $want) = @$c;
    local $SIG{__WARN__} = sub { };
    my $got = fl($pic, @$args);
    my $name = join '', map { $_ eq "\n" ? '\n' : $_ } unpack("(a1)*", $pic);
    check($got eq $want, "picture '$name'");
    $out[-1] .= " (got [$got])" if $got ne $want;
}

# Continuation fields chop what they print from their variable.
{
    my $x = "the quick brown fox";
    my $got = fl("^<<<<\n", $x);
    check($got eq "the\n" && $x eq "quick brown fox", "^<<<< prints a word and chops it");
    local $: = "-";
    my $w = "abc def-ghi";
    $got = fl("^<<<<<<<<\n", $w);
    check($got eq "abc def-\n" && $w eq "ghi", "without a space in \$: the field breaks after a '-'");
    $w = "abcdefghijk";
    $got = fl("^<<<\n", $w);
    check($got eq "abcd\n" && $w eq "efghijk", "with no break character the field breaks at its width");
    local $: = " \n-";
    my $y = "aaa bbb ccc ddd";
    $^A = "";
    formline("~~ ^<<<\n", $y);
    check($^A eq "   aaa\n   bbb\n   ccc\n   ddd\n" && $y eq "", "~~ repeats until the variable is empty");
    my $z = "first\nsecond";
    $got = fl("^*|\n", $z);
    check($got eq "first|\n" && $z eq "second", "^* takes the first line and chops it");
    my @a = (1, 1, 2);
    $^A = "";
    { no warnings; formline("~~ @<<<\n", shift @a); }
    check($^A eq "   1\n   1\n   2\n", "~~ with a value that changes on each run");
    # a chopping field given a new value on each run, until the values run out and undef comes: an undef
    # value has no string to chop or to look past for "..."
    my @s = ("aaa", "aaa", "bbb");
    $^A = "";
    { no warnings; formline("~~ ^<<<\n", shift @s); }
    check($^A eq "   aaa\n   aaa\n   bbb\n", "~~ with a chopping field over values that run out");
    $^A = "";
    { no warnings; formline("^<<<...|^<<<\n", undef, undef); }
    check($^A eq (" " x 7) . "|\n", "chopping fields of undef give empty text");
}

# A picture in a variable compiles again after it is assigned.
{
    my $pic = "@<<\n";
    $^A = "";
    formline($pic, "abcdef");
    $pic = "@>>>>\n";
    formline($pic, "ab");
    check($^A eq "abc\n   ab\n", "an assigned picture is compiled again");
    $^A = "";
}

# A long text through a ~~ ^ line: every line is the longest run of whole words that fits the field
# (words here never exceed it), for byte and for UTF-8 text alike.
{
    my $width = 30;
    my $pic = "^" . ("<" x ($width - 1)) . "~~\n";
    for my $mark ("w", "\x{263a}") {
        my @words = map { $mark x (1 + $_ % 9) . $_ } 1 .. 20000;
        my ($want, $line) = ("", "");
        for my $w (@words) {
            if ($line ne "" && length($line) + 1 + length($w) > $width) { $want .= "$line\n"; $line = "" }
            $line = $line eq "" ? $w : "$line $w";
        }
        $want .= "$line\n";
        my $text = join(" ", @words);
        my $got = fl($pic, $text);
        check($got eq $want && $text eq "", "a ~~ line fills a long " . ($mark eq "w" ? "byte" : "UTF-8")
              . " text a field at a time");
    }
    my $l = "aaa bbb";
    my $ok = eval { fl("~~^<< @<<\n", $l, "x"); 1 };
    check(!$ok && index($@, "Repeated format line will never terminate") == 0,
          "a ~~ line that still prints after its text is used up dies");
    $ok = eval { $^A = ""; formline("^<<<~~\n", "x " x 5); 1 };
    $^A = "";
    check(!$ok && index($@, "Repeated format line will never terminate") == 0,
          "a ~~ line chopping a constant that comes back whole on every run dies");
}

# Errors.
{
    my $c = "x";
    my $ok = eval { fl("~~ @<<<\n", $c); 1 };
    check(!$ok && index($@, "Repeated format line will never terminate (~~ and \@#)") == 0,
          "a ~~ line whose field never empties dies");
    $ok = eval { fl("~~ \@##\n", 5); 1 };
    check(!$ok && index($@, "Repeated format line will never terminate (~~ and \@#)") == 0,
          "a ~~ line with a numeric \@ field dies when compiled");
    $ok = eval { fl(""); 1 };
    check(!$ok && index($@, "Null picture in formline") == 0, "an empty picture dies");
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    fl("@< @< @<\n", "a");
    check(@w == 2 && index($w[0], "Not enough format arguments") == 0, "each missing argument warns");
}

print "1..$n\n";
print "$_\n" for @out;
