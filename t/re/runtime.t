# Patterns compiled while the program runs: interpolated variables, several parts joined, qr objects alone
# and inside a bigger pattern, /o, the empty pattern, overloaded qr, compile errors and refused code blocks
BEGIN { unshift @INC, "../lib/fixtures" }
my @cases;
sub check { my ($got, $want, $what) = @_; push @cases, [$what, $got, $want] }

# A variable that changes between iterations is compiled anew each time it changes.
{
    my @seen;
    for my $p (qw(a b b x c)) { push @seen, "ybc" =~ /$p/ ? 1 : 0 }
    check("@seen", "0 1 1 0 1", "an interpolated pattern follows its variable");
    my @caps;
    for my $p ('(\d)', '(\d)', '([a-z])\d') { push @caps, "ab12" =~ /$p/ ? $1 : "-" }
    check("@caps", "1 1 b", "each compiled text gives its own captures");
}

# Several parts joined into one pattern.
{
    my ($x, $y) = ("a", "c");
    check(("abc" =~ /^$x.$y$/) ? 1 : 0, 1, "parts around literal text");
    check(("abc" =~ /$x$y/) ? 1 : 0, 0, "two parts next to each other");
    my $undef;
    check(("abc" =~ /a${undef}b/) ? 1 : 0, 1, "an undefined part is empty");
    my @parts = ("b", "c");
    check(("abc" =~ /a@parts/) ? 1 : 0, 0, "an array joins with spaces");
    check(("ab c" =~ /a@parts/) ? 1 : 0, 1, "an array joined with spaces matches");
    my $wide = "\x{263a}";
    check(("x\x{263a}y" =~ /x${wide}y/) ? 1 : 0, 1, "a UTF-8 part");
    check(("x\x{263a}y" =~ /^x.y$/) ? 1 : 0, 1, "the same text as a literal pattern");
    my $bytes = "\xc3\xa9";
    my $char = "\x{e9}";
    utf8::upgrade($char);
    my @read = map { "\x{e9}" =~ /^$_$/ ? 1 : 0 } $bytes, $char, $bytes;
    check("@read", "0 1 0", "the same bytes as characters and as UTF-8 are different patterns");
}

# /o compiles once: later runs keep the first pattern and skip the interpolation.
{
    my @seen;
    for my $p (qw(a b c)) { push @seen, "b" =~ /$p/o ? 1 : 0 }
    check("@seen", "0 0 0", "/o keeps the first pattern after the variable changes");
    my $runs = 0;
    for my $p (qw(a b c)) { "x" =~ /${\ ($runs++, $p)}/o }
    check($runs, 1, "/o skips the interpolation after its first run");
    my @plain;
    for my $p (qw(a b c)) { push @plain, "b" =~ /$p/ ? 1 : 0 }
    check("@plain", "0 1 0", "without /o every run compiles its own text");
}

# qr objects, alone and inside a bigger pattern, keep their own modifiers.
{
    my $fold = qr/ab/i;
    my $spaced = qr/ a b /x;
    my $plain = qr/ab/;
    my @table = (
        ["xABy", sub { $_[0] =~ $fold }, 1, "a qr object alone"],
        ["xABy", sub { $_[0] =~ /x$fold/ }, 1, "inside a bigger pattern, /i holds for its part"],
        ["XABy", sub { $_[0] =~ /x$fold/ }, 0, "and only for its part"],
        ["ab", sub { $_[0] =~ /^$spaced$/ }, 1, "/x of the object"],
        ["a b", sub { $_[0] =~ /^$spaced$/ }, 0, "/x of the object ignores its spaces"],
        ["AB", sub { $_[0] =~ /$plain/i }, 0, "an outer /i does not reach an object without it"],
        ["AB", sub { $_[0] =~ /(?i)$plain/ }, 0, "nor does an inline (?i)"],
        ["ab ab", sub { $_[0] =~ /^$plain $plain$/ }, 1, "one object twice"],
        ["ab\n", sub { $_[0] =~ /^$plain$/ }, 1, "an object at both ends"],
        ["xAb", sub { $_[0] =~ /x(?i-x:a)(?-i:b)/ }, 1, "the same groups of modifiers written out"],
        ["xAB", sub { $_[0] =~ /x(?i-x:a)(?-i:b)/ }, 0, "a group that clears /i"],
    );
    for my $t (@table) {
        my ($subject, $code, $want, $what) = @$t;
        check($code->($subject) ? 1 : 0, $want, $what);
    }
    my @after = map { "AB" =~ $_ ? 1 : 0 } $fold, "ab";
    check("@after", "1 0", "the text of an object after it compiles with the op's own modifiers");
    my @found = "ab AB aB" =~ /($fold)/g;
    check("@found", "ab AB aB", "an object under /g in list context");
}

# A pattern value assigned over a string or over another pattern value takes the new pattern (and, in a
# build that checks for leaks, gives up what the variable held).
{
    my @texts;
    for my $i (1 .. 3) {
        my $held = "a string first";
        $held = ${qr/x$i/};
        push @texts, "$held";
        $held = ${qr/y/i};
        push @texts, ("Y" =~ $held) ? "matches" : "fails";
    }
    check("@texts", "(?-xism:x1) matches (?-xism:x2) matches (?-xism:x3) matches",
          "a pattern value over a string, then over another pattern value");
}

# A pattern held in a variable, in list context and under /g.
{
    my $pair = '(\w)=(\d)';
    my @got = "a=1" =~ /$pair/;
    check("@got", "a 1", "list context gives the groups");
    my @all = "a=1 b=2 c=3" =~ /$pair/g;
    check("@all", "a 1 b 2 c 3", "/g in list context gives every group of every match");
    my $word = '\w+';
    my @words = "one two  three" =~ /$word/g;
    check("@words", "one two three", "/g without groups gives the matches");
    my $s = "x1y22z333";
    my $digits = '\d+';
    my @pos;
    while ($s =~ /$digits/g) { push @pos, pos($s) }
    check("@pos", "2 5 9", "/g in scalar context walks on with pos");
    my $none = 'q';
    my @nothing = "abc" =~ /$none/g;
    check(scalar(@nothing), 0, "no match under /g gives the empty list");
}

# The empty pattern stands for the last one that matched.
{
    my $empty = "";
    if ("abc" =~ /b/) {
        check(("xbx" =~ /$empty/) ? 1 : 0, 1, "an empty interpolated pattern repeats the last match");
        check(("xyz" =~ /$empty/) ? 1 : 0, 0, "and fails where that one fails");
    }
}

# Overloaded qr conversion.
package Pat;
use overload 'qr' => sub { qr/z+/ }, '""' => sub { "text" };
sub new { bless {}, shift }
package Wrong;
use overload 'qr' => sub { "not a pattern" };
sub new { bless {}, shift }
package Joiner;
use overload '.' => sub { my ($self, $other, $swapped) = @_; $swapped ? "$other+" : "+$other" }, '""' => sub { "j" };
sub new { bless {}, shift }
package main;
{
    my $j = Joiner->new;
    my $x = "a";
    check(("aaa" =~ /^$x$j$/) ? 1 : 0, 1, "the parts are joined through an overloaded concatenation");
    check(("aj" =~ /^$x$j$/) ? 1 : 0, 0, "not through the part's string");
}
{
    my $o = Pat->new;
    check(("azzb" =~ $o) ? 1 : 0, 1, "an object overloading qr matches as its pattern");
    check(("atextb" =~ $o) ? 1 : 0, 0, "not as its string");
    check(("azzb" =~ /a${o}b/) ? 1 : 0, 1, "and inside a bigger pattern");
    my $w = Wrong->new;
    eval { "x" =~ $w };
    check($@ =~ /^Overloaded qr did not return a REGEXP at /, 1, "a conversion that gives no pattern croaks");
}

# Compile errors: the compiler's message, and the next run compiles again.
{
    my @results;
    for my $p ("(a", "a)", "a") {
        my $ok = eval { "xa" =~ /$p/ ? "yes" : "no" };
        push @results, defined $ok ? $ok : $@ =~ /^(Unmatched [()]) in regex/ ? $1 : "other: $@";
    }
    check("@results", "Unmatched ( Unmatched ) yes", "an invalid pattern croaks, a valid one after it works");
    my $bad = "a{1";
    my $ok = eval { "a{1" =~ /$bad/ };
    check($ok ? 1 : 0, 1, "a brace that is no quantifier is literal");
    my $quant = "x**";
    eval { "x" =~ /$quant/ };
    check($@ =~ /^Nested quantifiers in regex; marked by <-- HERE in m\/x\*\* <-- HERE \/ at /, 1,
          "the compiler's message names the pattern");
}

# Code blocks from interpolated text are refused, unless matchkit 'eval' allows them; those a qr object
# brings are its own.
{
    my $code = '(?{ 1 })';
    eval { "x" =~ /a$code/ };
    check($@ =~ /^Eval-group not allowed at runtime, use matchkit 'eval' in regex m\/a\(\?\{ 1 \}\)\/ at /, 1,
          "a code block in interpolated text");
    our $ran = 0;
    my $setter = '(?{ $ran = 5 })';
    {
        use matchkit 'eval';
        check(("ax" =~ /a${setter}x/ ? 1 : 0) . " $ran", "1 5", "under matchkit 'eval' it is allowed and runs");
    }
    my $own = qr/(?{ $ran = 7 })/;
    check(("ax" =~ /a${own}x/ ? 1 : 0) . " $ran", "1 7", "a qr object's code block is allowed");
    eval { "ax" =~ /a$own$code/ };
    check($@ =~ /^Eval-group not allowed at runtime/ ? 1 : 0, 1, "but not one more from the text beside it");
}

# The engine: a new text compiles through the engine of the pattern it replaces, and the same text is not
# compiled again. The tracing engine says when it compiles; a child shows it on its output.
{
    my $child = <<'CHILD';
open(STDERR, ">&STDOUT") or die "no dup: $!";
$| = 1;
my $traced = eval q{ use matchkit "debug"; qr/a/ } or die $@;
print "loop\n";
for my $p ($traced, "b", "b", "c") { print "match\n"; "xb" =~ $p }
print "plain\n";
for my $p ("d", "e") { "xb" =~ $p }
CHILD
    open(my $fh, "-|", $^X, "-e", $child) or die "can't run $^X: $!";
    my @seen = grep { /^(Compiling|loop|match|plain)/ } <$fh>;
    close $fh;
    chomp @seen;
    check(join("|", @seen), 'Compiling REx "a"|loop|match|match|Compiling REx "b"|match|match|Compiling REx "c"|plain',
          "after a qr object of the tracing engine, new texts compile through it, each once");
}

require CaseTable;
CaseTable::run(@cases);
