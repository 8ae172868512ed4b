# s///: the count or truth it returns and the string it leaves, with constant and code replacements. No $&
# here: once a script names it every match keeps a copy of its subject, and the in-place ways are not taken.
use Testkit;

# each case runs a substitution on its own copy of the text and gives back "result|text"
my @cases = (
    ["shorter, once",            sub { my $x = "axbxc"; my $r = $x =~ s/x/-/; "$r|$x" },      "1|a-bxc"],
    ["equal length, global",     sub { my $x = "axbxc"; my $r = $x =~ s/x/-/g; "$r|$x" },     "2|a-b-c"],
    ["longer, global",           sub { my $x = "axbxc"; my $r = $x =~ s/x/<->/g; "$r|$x" },   "2|a<->b<->c"],
    ["shorter by two, global",   sub { my $x = "abcabcabc"; my $r = $x =~ s/abc/z/g; "$r|$x" }, "3|zzz"],
    ["deleting, global",         sub { my $x = "xaxxbx"; my $r = $x =~ s/x//g; "$r|$x" },     "4|ab"],
    ["deleting the whole",       sub { my $x = "xxxx"; my $r = $x =~ s/x//g; "$r|$x" },       "4|"],
    ["near the end, once",       sub { my $x = "abcdefgx"; my $r = $x =~ s/gx/G/; "$r|$x" },  "1|abcdefG"],
    ["near the start, once",     sub { my $x = "xabcdefg"; my $r = $x =~ s/xa/A/; "$r|$x" },  "1|Abcdefg"],
    ["in the middle, shorter",   sub { my $x = "abcXYdef"; my $r = $x =~ s/XY/z/; "$r|$x" },  "1|abczdef"],
    ["longer, once",             sub { my $x = "abc"; my $r = $x =~ s/b/BBB/; "$r|$x" },      "1|aBBBc"],
    ["no match",                 sub { my $x = "abc"; my $r = $x =~ s/z/y/; "$r|$x" },        "|abc"],
    ["no match, global",         sub { my $x = "abc"; my $r = $x =~ s/z/y/g; "$r|$x" },       "|abc"],
    ["empty matches insert",     sub { my $x = "abc"; my $r = $x =~ s/x*/-/g; "$r|$x" },      "4|-a-b-c-"],
    ["empty matches delete",     sub { my $x = "abc"; my $r = $x =~ s/x*//g; "$r|$x" },       "4|abc"],
    ["empty and full matches",   sub { my $x = "axxb"; my $r = $x =~ s/x*/-/g; "$r|$x" },     "4|-a--b-"],
    ["empty string",             sub { my $x = ""; my $r = $x =~ s/x*/-/g; "$r|$x" },         "1|-"],
    ["\$1 in the replacement",   sub { my $x = "hello world"; my $r = $x =~ s/(\w+)/<$1>/g; "$r|$x" }, "2|<hello> <world>"],
    ["groups swapped",           sub { my $x = "ab cd"; my $r = $x =~ s/(\w)(\w)/$2$1/g; "$r|$x" }, "2|ba dc"],
    ["/i",                       sub { my $x = "aAbB"; my $r = $x =~ s/a/x/gi; "$r|$x" },     "2|xxbB"],
    ["/m",                       sub { my $x = "a\nb\n"; my $r = $x =~ s/^/> /mg; "$r|$x" },  "2|> a\n> b\n"],
    ["/s",                       sub { my $x = "a\nb"; my $r = $x =~ s/a.b/X/s; "$r|$x" },    "1|X"],
    ["without /s",               sub { my $x = "a\nb"; my $r = $x =~ s/a.b/X/; "$r|$x" },     "|a\nb"],
    ["/x",                       sub { my $x = "abc"; my $r = $x =~ s/ b  c /Z/x; "$r|$x" },  "1|aZ"],
    ["anchored at the end",      sub { my $x = "aaa"; my $r = $x =~ s/a$/b/; "$r|$x" },       "1|aab"],
    ["look-behind, global",      sub { my $x = "aaaa"; my $r = $x =~ s/(?<=a)a/b/g; "$r|$x" }, "3|abbb"],
    ["look-ahead, global",       sub { my $x = "aaaa"; my $r = $x =~ s/a(?=a)//g; "$r|$x" },  "3|a"],
    ["\\u\\L in the replacement", sub { my $x = "hELLO wORLD"; my $r = $x =~ s/(\w+)/\u\L$1/g; "$r|$x" }, "2|Hello World"],
    ["\\U \\E in the replacement", sub { my $x = "ab"; my $r = $x =~ s/(a)(b)/\U$1\E$2/; "$r|$x" }, "1|Ab"],
    ["\\L on a constant",        sub { my $x = "a"; my $r = $x =~ s/a/\LXY\E!/; "$r|$x" },   "1|xy!"],
    ["a variable replacement",   sub { my $v = "V"; my $x = "aba"; my $r = $x =~ s/b/$v$v/; "$r|$x" }, "1|aVVa"],
    ["/e",                       sub { my $x = "a1b2"; my $r = $x =~ s/(\d)/$1*2/eg; "$r|$x" }, "2|a2b4"],
    ["/e once",                  sub { my $x = "a1b2"; my $r = $x =~ s/(\d)/$1+10/e; "$r|$x" }, "1|a11b2"],
    ["/e, no match",             sub { my $x = "abc"; my $r = $x =~ s/z/"q"/e; "$r|$x" },     "|abc"],
    ["/e with statements",       sub { my $x = "a1b2"; my $r = $x =~ s/(\d)/my $n = $1; $n += 5; $n/ge; "$r|$x" }, "2|a6b7"],
    ["/e with empty matches",    sub { my $x = "ab"; my $r = $x =~ s/x*/"-"/ge; "$r|$x" },    "3|-a-b-"],
    ["/e sees pos at the match", sub { my $x = "xx"; my $r = $x =~ s/x/pos($x)/eg; "$r|$x" }, "2|01"],
    ["/ee",                      sub { my $x = "a"; my $r = $x =~ s/a/'"b" x 2'/ee; "$r|$x" }, "1|bb"],
    ["/ee with a group",         sub { my $x = "2+3"; my $r = $x =~ s/(.*)/$1/ee; "$r|$x" },  "1|5"],
    ["nested s/// inside /e",    sub { my $x = "ab cd"; my $r = $x =~ s/(\w+)/my $w = $1; $w =~ s!(.)!<$1>!g; $w/ge; "$r|$x" },
        "2|<a><b> <c><d>"],
    ["\$1 after a nested s/// is its own",  sub { my $x = "ab"; my $r = $x =~ s/(a)/my $w = "q"; $w =~ s!(q)!Q!; "$1$w"/e; "$r|$x" },
        "1|qQb"],
    ["/r keeps the original",    sub { my $x = "abc"; my $r = $x =~ s/b/B/r; "$r|$x" },      "aBc|abc"],
    ["/r, global",               sub { my $x = "abab"; my $r = $x =~ s/b/BB/gr; "$r|$x" },   "aBBaBB|abab"],
    ["/r, no match",             sub { my $x = "abc"; my $r = $x =~ s/z/Z/r; "$r|$x" },      "abc|abc"],
    ["/r, shorter in place",     sub { my $x = "abc"; my $r = $x =~ s/bc/-/r; "$r|$x" },     "a-|abc"],
    ["/r with /e",               sub { my $x = "a1b2"; my $r = $x =~ s/(\d)/$1*3/ger; "$r|$x" }, "a3b6|a1b2"],
    ["/r on a constant",         sub { my $r = "abc" =~ s/a/A/r; "$r|" },                    "Abc|"],
    ["/r chained",               sub { my $x = "a"; my $r = $x =~ s/a/b/r =~ s/b/c/r; "$r|$x" }, "c|a"],
    ["/r on a number",           sub { my $x = 15; my $r = $x =~ s/5/6/r; "$r|" . ($x + 1) }, "16|16"],
    ["/r on the topic",          sub { local $_ = "xy"; my $r = s/x/z/r; "$r|$_" },          "zy|xy"],
    ["\\G after a character",   sub { my $x = "xaab"; pos($x) = 2; my $r = $x =~ s/a\G/X/; "$r|$x" }, "1|xXab"],
    ["\\G after a character, /e", sub { my $x = "xaab"; pos($x) = 2; my $r = $x =~ s/a\G/"X"/e; "$r|$x" }, "1|xXab"],
    ["\\G after a character, /ge", sub { my $x = "aab"; pos($x) = 1; my $r = $x =~ s/a\G/"X"/ge; "$r|$x" }, "1|Xab"],
    ["\\G after a character, /g", sub { my $x = "aab"; pos($x) = 1; my $r = $x =~ s/a\G/X/g; "$r|$x" }, "1|Xab"],
    ["\\G after a character, /g, deleting", sub { my $x = "aab"; pos($x) = 1; my $r = $x =~ s/a\G//g; "$r|$x" }, "1|ab"],
    ["\\G after a character, /g, longer", sub { my $x = "aab"; pos($x) = 1; my $r = $x =~ s/a\G/XX/g; "$r|$x" }, "1|XXab"],
    ["\\G inside, /g",           sub { my $x = "aaaa"; pos($x) = 1; my $r = $x =~ s/a\Ga/X/g; "$r|$x" }, "1|Xaa"],
    ["\\G inside, /g, longer",   sub { my $x = "aaaa"; pos($x) = 1; my $r = $x =~ s/a\Ga/XXX/g; "$r|$x" }, "1|XXXaa"],
    ["\\G inside, /ge",          sub { my $x = "aaaa"; pos($x) = 1; my $r = $x =~ s/a\Ga/"X"/ge; "$r|$x" }, "1|Xaa"],
    ["\\G at the start, /ge",    sub { my $x = "ababc"; my $r = $x =~ s/\Gab/"X"/ge; "$r|$x" }, "2|XXc"],
    ["a number that matches",    sub { my $x = 123; my $r = $x =~ s/2/9/; "$r|$x" },          "1|193"],
    ["a number grows",           sub { my $x = 10; my $r = $x =~ s/0/00/; "$r|" . ($x + 1) }, "1|101"],
    ["shortened in place, then a number", sub { my $n = "1,234.5"; $n =~ s/,//g; $n + 0 },     "1234.5"],
    ["shortened by two, then a number", sub { my $n = "1,2,3"; $n =~ s/,//g; $n + 0 },          "123"],
);

for my $c (@cases) {
    my ($what, $code, $want) = @$c;
    is($code->(), $want, $what);
}

# a studied string, changed in place and rebuilt
my @studied = (
    ["in place",   sub { my $x = "aaab"; study $x; my $r = $x =~ s/a/c/g; "$r|$x" },    "3|cccb"],
    ["rebuilt",    sub { my $x = "aaab"; study $x; my $r = $x =~ s/a/cc/g; "$r|$x" },   "3|ccccccb"],
    ["two bytes",  sub { my $x = "abcabcab"; study $x; my $r = $x =~ s/ca/-/g; "$r|$x" }, "2|ab-b-b"],
    ["with /e",    sub { my $x = "aaab"; study $x; my $r = $x =~ s/a/"c"/ge; "$r|$x" }, "3|cccb"],
);
for my $c (@studied) {
    my ($what, $code, $want) = @$c;
    is($code->(), $want, "a studied string, $what");
}

# patterns compiled at run time
my @texts_for = ("b", "c", "b");
my @runtime;
for my $p (@texts_for) {
    my $x = "abcb";
    my $r = $x =~ s/$p/X/g;
    push @runtime, "$r|$x";
}
is("@runtime", "2|aXcX 1|abXb 2|aXcX", "an interpolated pattern that changes between runs");
my $qr = qr/(\w)(\d)/;
my $pairs = "a1b2";
$pairs =~ s/$qr/$2$1/g;
is($pairs, "1a2b", "a qr object as the pattern");
$pairs =~ s/$qr/$1 + $2/ge;
is($pairs, "12b", "a qr object with /e");
"hello" =~ /l+/;
my $last = "allx";
my $last_r = $last =~ s//L/;
is("$last_r|$last", "1|aLx", "an empty pattern is the last successful one");
sub nested_subst {
    my ($s, $p) = @_;
    $s =~ s/$p/$p eq "a" ? nested_subst("xbxb", "b") : "B"/ge;
    $s;
}
is(nested_subst("aca", "a"), "xBxBcxBxB", "/e that runs the same op with another pattern");

# the topic, and an op whose target is its own pad slot
$_ = "topic x";
ok(s/x/y/ && $_ eq "topic y", "the topic by default");
for my $e (my @list = ("ax", "bx")) { $e =~ s/x/!/ }
my @words = ("ax", "bx", "c");
s/x/!/ for @words;
is("@words", "a! b! c", "the topic aliased to each array element");
my $count = 0;
$count += s/x/y/g for my @copies = ("xx", "x", "");
is($count, 3, "counts added across aliased elements");

# captures after a failed substitution keep the last successful ones
my $s = "abc";
$s =~ s/(b)/B/;
is($1, "b", "\$1 after a substitution");
$s =~ s/(z)/Z/;
is($1, "b", "\$1 kept after a failed substitution with another pattern");
is($s, "aBc", "the text after both");
for my $i (1, 2) {
    my $u = $i == 1 ? "q1" : "q";
    $u =~ s/q(\d)/Q/;
    is($1, "1", "\$1 kept after the same pattern fails (pass $i)");
}
$s = "x=1,y=2";
$s =~ s/(\w)=(\d)/$2=$1/g;
ok($1 eq "y" && $2 eq "2", "the captures of the last match of a /g substitution");
$s =~ s/(\d)=(\w)/($1)/e;
ok($1 eq "1" && $2 eq "x", "the captures after a /e substitution");

# tr against s/// on the same text
my @texts = ("hello world", "aaa", "", "\x{263a}a\x{263a}b");
for my $i (0 .. $#texts) {
    my $text = $texts[$i];
    (my $by_tr = $text) =~ tr/a-z/A-Z/;
    (my $by_s = $text) =~ s/([a-z])/uc $1/ge;
    my $tr_n = (my $copy = $text) =~ tr/a//;
    my $s_n = (my $c = $text) =~ s/a/a/g;
    is($by_s, $by_tr, "tr and s///e agree on text $i");
    is(0 + $s_n, $tr_n, "tr and s///g count the same a's in text $i");
}

# read-only values
my @readonly = (
    ["a constant",      sub { for my $v ("abc") { $v =~ s/a/b/ } }],
    ["a constant that does not match", sub { for my $v ("abc") { $v =~ s/z/b/ } }],
    ["undef",           sub { for my $v (undef) { $v =~ s/z/b/ } }],
    ["a /e on a constant", sub { for my $v ("abc") { $v =~ s/a/"b"/e } }],
);
for my $v ("abc") {
    my $r = $v =~ s/a/b/r;
    is("$r|$v", "bbc|abc", "/r on a read-only value");
}
for my $c (@readonly) {
    my ($what, $code) = @$c;
    my $ok = eval { $code->(); 1 };
    ok(!$ok && $@ =~ /^Modification of a read-only value attempted at /, "read-only: $what");
}
my %h = (key => 1);
for my $k (keys %h) {
    my $r = $k =~ s/k/K/;
    is("$r|$k", "1|Key", "a hash key works on its own copy");
}
is(join(",", keys %h), "key", "the hash keeps its key");

# a die in the replacement code leaves the target as it was
my $d = "abc";
my $ok = eval { $d =~ s/b/die "boom\n"/e; 1 };
ok(!$ok && $@ eq "boom\n" && $d eq "abc", "a die in /e leaves the text unchanged");
$d =~ s/c/C/;
is($d, "abC", "a substitution works after the die");

# replacement code that changes or drops the target: the scan goes on over the text as it was
my $topic_count = do { local $_ = "aaa"; my $n = s/a/$_ = "x" x 1000; "b"/ge; "$n|$_" };
is($topic_count, "3|bbb", "/e that assigns to its own target");
my %drop = (k => "xax");
my $res = $drop{k} =~ s/a/delete $drop{k}; "b"/e;
ok($res == 1 && !exists $drop{k}, "/e that deletes its own target");
my $grow = "ab";
$res = $grow =~ s/(.)/$grow .= "zz"; "<$1>"/ge;
is("$res|$grow", "2|<a><b>", "/e that lengthens its own target");

# leaving replacement code by a loop exit or a return
my @exiting;
my @kept;
{
    local $SIG{__WARN__} = sub { push @exiting, $_[0] };
    use warnings;
    for my $w ("axb", "cxd") {
        my $v = $w;
        $v =~ s/x/last/e;
        push @kept, $v;
    }
}
ok(!@kept && @exiting == 1 && $exiting[0] =~ /^Exiting substitution via last at /, "last inside /e leaves the loop");
my $tries = 0;
for my $w ("axbx", "cx") {
    my $v = $w;
    $v =~ s/x/$tries++ ? next : "1"/ge;
    push @kept, $v;
}
is("$tries|@kept", "3|", "next inside /e goes on with the loop");
sub early_return { my $v = shift; $v =~ s/x/return "early"/e; "late" }
is(early_return("axb"), "early", "return inside /e returns from the sub");
my $after = "axb";
$after =~ s/x/-/;
is($after, "a-b", "substitutions work after those exits");

# references stay references until they match
my $ref = [];
my $orig = "$ref";
my $r = $ref =~ s/^nomatch//;
ok(!$r && ref($ref) eq "ARRAY", "a reference that does not match stays a reference");
$r = $ref =~ s/^ARRAY/LIST/;
ok($r && !ref($ref) && $ref eq "LIST" . substr($orig, 5), "a reference that matches becomes a string");
my $glob_copy = *STDOUT;
$r = $glob_copy =~ s/zzz/M/;
ok(!$r && ref(\$glob_copy) eq "GLOB", "a glob copy that does not match stays a glob");
$r = $glob_copy =~ s/main/M/;
ok($r && ref(\$glob_copy) eq "SCALAR" && $glob_copy eq "*M::STDOUT", "a glob copy that matches becomes a string");
my $glob_ref = \*STDOUT;
ok(!eval { $$glob_ref =~ s/zzz/y/; 1 } && $@ =~ /^Modification of a read-only value attempted at /,
   "a real glob dies even when it would not match");
my $num = 42;
$num =~ s/x/y/;
ok($num == 42, "a number that does not match keeps its value");

# magical targets: a tied scalar and a substr lvalue
package Counted;
sub TIESCALAR { my ($class, $v) = @_; bless { v => $v, f => 0, s => 0 }, $class }
sub FETCH { $_[0]{f}++; $_[0]{v} }
sub STORE { $_[0]{s}++; $_[0]{v} = $_[1] }
package main;
my $tied;
my $obj = tie $tied, "Counted", "abcabc";
$r = $tied =~ s/b/X/g;
ok($r == 2 && $obj->{v} eq "aXcaXc" && $obj->{s} == 1, "a tied scalar is fetched and stored once");
$r = $tied =~ s/q/X/g;
ok(!$r && $obj->{s} == 1, "a tied scalar that does not match is not stored");
$r = $tied =~ s/(c)/uc $1/ge;
ok($r == 2 && $obj->{v} eq "aXCaXC" && $obj->{s} == 2, "a tied scalar with a /e replacement");
untie $tied;
my $str = "hello";
substr($str, 1, 3) =~ s/l/L/g;
is($str, "heLLo", "a substr lvalue");
substr($str, 0, 1) =~ s/h/"HH"/e;
is($str, "HHeLLo", "a substr lvalue with /e");

# warnings, under their categories
my @warnings;
{
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    use warnings;
    my $undef;
    my $w = "a";
    $undef =~ s/x/y/;
    $w =~ s/a/$undef/e;
    {
        no warnings "uninitialized";
        $undef =~ s/x/y/;
        $w = "a";
        $w =~ s/a/$undef/e;
    }
    eval q{ my $v = "a"; $v =~ s/a/b/c; 1 } or push @warnings, "compile: $@";
    {
        no warnings "regexp";
        eval q{ my $v = "a"; $v =~ s/a/b/c; 1 } or push @warnings, "compile: $@";
    }
}
my @want_warnings = (
    qr/^Use of uninitialized value \$undef in substitution \(s\/\/\/\) at /,
    qr/^Use of uninitialized value \$undef in substitution iterator at /,
    qr/^Use of \/c modifier is meaningless in s\/\/\/ at /,
);
ok(@warnings == @want_warnings, "the warnings raised and only those") or print map "# $_", @warnings;
for my $i (0 .. $#want_warnings) {
    ok(defined $warnings[$i] && $warnings[$i] =~ $want_warnings[$i], "warning $i: $want_warnings[$i]");
}

done();
