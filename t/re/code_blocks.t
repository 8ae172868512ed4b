# Code blocks inside patterns: (?{ }) and (??{ }), $^R, local undone on backtracking, the match so far as the
# code sees it, the variables of the enclosing code, conditions on code, and dies that leave the match.
our ($c, $got, $n, @log);

# [subject, pattern, the value $^R is left with, what]
my @result = (
    ['abc', 'a(?{ 42 })bc', 42, 'the value of the block is $^R'],
    ['abc', 'a(?{ 1 })b(?{ 2 })c', 2, 'a later block replaces it'],
    ['ab', '(?:a(?{ "first" })x|a(?{ "second" })b)', 'second', 'a block on a path that failed leaves no value'],
    ['xay', '(a)(?{ $1 })', 'a', 'the block sees the groups closed so far'],
    ['abc', '(a)(b)(?{ $^N })c', 'b', '$^N is the group closed last'],
    ['abcd', 'bc(?{ pos() })', 3, 'pos() is where the match stands'],
    ['subj', 'j(?{ $_ })', 'subj', '$_ is the subject'],
    ['abc', 'b(?{ $& })', 'b', '$& is the match so far'],
    ['abc', 'b(?{ $` })', 'a', '$` is the text before it'],
    ['aaa', '^(?:a(?{ $^R + 1 }))*$', 3, 'a block reads the value of the one before'],
    ['abc', '(?{ 7 })a(??{ "b" })c', 7, 'a pattern block does not set it'],
);
# [subject, pattern, the value $got is left with, what]: local in a block is undone when the matcher
# backtracks past it, and when the match ends.
my @local = (
    ['aaab', '^(?:a(?{ local $c = $c + 1 }))*aab(?{ $got = $c })', 1, 'the passes given back are undone'],
    ['aaa', '^(?:a(?{ local $c = $c + 1 }))*$(?{ $got = $c })', 3, 'the passes kept count'],
    ['ab', '(?:a(?{ local $c = 10 })x|a(?{ $got = $c })b)', 0, 'a failed alternative is undone'],
    ['xab', 'a(?{ local $c = 5 })(?{ $got = $c })b', 5, 'a later block sees the local value'],
);
# [subject, pattern, the text matched, what]: what a pattern block's value matches, and conditions on code
my @matched = (
    ['xaay', 'x(??{ "a+" })y', 'xaay', 'a string is compiled as a pattern'],
    ['x12y', 'x(??{ $::digits })y', 'x12y', 'a compiled pattern object'],
    ['x12y', 'x(??{ \\$::digits_text })y', undef, 'a reference to a string is its text'],
    ['3aaab', '(\d)(??{ "a{$1}" })b', '3aaab', 'the pattern is made from the groups so far'],
    ['abab', '(ab)(??{ quotemeta $1 })', 'abab', 'a backreference by code'],
    ['x7', 'x(??{ 7 })', 'x7', 'a number is text'],
    ['a.b', 'a(??{ quotemeta "." })b', 'a.b', 'an escaped metacharacter'],
    ['ab', '(??{ "(a)" })(b)', 'ab', 'the inner pattern\'s groups are its own'],
    ['xaz', 'x(??{ "a|b" })z', 'xaz', 'an alternation in the inner pattern stays inside it'],
    ['xbz', 'x(??{ "a" })z', undef, 'an inner pattern that fails fails the match'],
    ['AB', '(?i)a(??{ "b" })', undef, 'the inner pattern has flags of its own'],
    ['ab', '(?(?{ 1 })a|z)b', 'ab', 'a true condition takes the first branch'],
    ['zb', '(?(?{ 0 })a|z)b', 'zb', 'a false one the second'],
    ['ab', '(?(?{ 0 })a|z)b', undef, 'and not the first'],
    ['1a', '^(\d)(?(?{ $1 > 0 })a|b)', '1a', 'the condition sees the groups'],
    ['0b', '^(\d)(?(?{ $1 > 0 })a|b)', '0b', 'on both sides'],
    ['x', 'x(?(?{ "0" })y)', 'x', 'the string 0 is false and a missing branch matches nothing'],
    ['xy', 'x(?(?{ "00" })y)', 'xy', 'the string 00 is true'],
);
# [subject, pattern, how often the block runs, what]
my @count = (
    ['aaa', '^a*(?{ $n++ })(?!)', 4, 'a greedy star gives back one at a time'],
    ['aaaa', '^(a+)(?{ $n++ })(?!)', 4, 'a plus down to one'],
    ['ab', '^(?:a|ab)(?{ $n++ })(?!)', 2, 'each alternative once'],
    ['aaa', '^(?:a(?{ $n++ }))*(?!)', 3, 'a block inside the loop runs once a pass'],
    ['abc', '(?{ $n++ })(?!)', 4, 'once at every start, the end too'],
    ['aaab', '^(a+)(?{ $n++ })ab', 1, 'positions where the next text cannot match are skipped'],
    ['abc', '(?{ $n++ })x', 0, 'not at all when the text the pattern needs is missing'],
);
# [code that dies inside a pattern, what $@ begins with, what]
my @die = (
    [sub { "ab" =~ /a(?{ die "plain\n" })b/ }, "plain\n", 'a die in a block'],
    [sub { my $z = 0; "ab" =~ m{a(?{ 1 / $z })b} }, 'Illegal division by zero', 'an error of the block\'s code'],
    [sub { "ab" =~ /a(??{ die "in pattern\n" })b/ }, "in pattern\n", 'a die in a pattern block'],
    [sub { "ab" =~ /a(??{ $::dies })/ }, "inner\n", 'a die in a block of the inner pattern'],
    [sub { "ab" =~ /(?(?{ die "cond\n" })a|b)/ }, "cond\n", 'a die in a condition'],
    [sub { "ab" =~ /a(?{ "x" =~ m{x(?{ die "nested\n" })} })b/ }, "nested\n", 'a die in a match run by a block'],
    [sub { my $r; $r = qr/(??{ $r })/; "a" =~ /(??{ $r })/ }, 'EVAL without pos change exceeded limit in regex',
     'a pattern that calls itself without moving'],
    [sub { "b" =~ /((?1))/ }, 'Infinite recursion in regex', 'a group that calls itself without moving'],
    [sub { my $s = "abc"; $s =~ /b(?{ $s = "x" x 100 })c/ }, 'Modification of a read-only value attempted',
     'a block may not change the subject under the match'],
    [sub { local $_ = "abc"; /b(?{ $_ .= "x" x 100 })c/ }, 'Modification of a read-only value attempted',
     'nor the topic when it is the subject'],
    [sub { "a" =~ /(??{ "(?{ 1 })" })/ },
     "Eval-group not allowed at runtime, use matchkit 'eval' in regex m/(?{ 1 })/", 'code in a pattern made at run time'],
);
my @bad = (
    ['a(?{ 1 ', 'Sequence (?{...}) not terminated or not {}-balanced in regex; marked by <-- HERE in m/a(?{ 1  <-- HERE /'],
    ['a(?{ { 1 })', 'Sequence (?{...}) not terminated or not {}-balanced in regex; marked by <-- HERE in m/a(?{ { 1 }) <-- HERE /'],
    ['a(?{ 1 }b)', 'Sequence (?{...}) not terminated or not {}-balanced in regex; marked by <-- HERE in m/a(?{ 1 } <-- HERE b)/'],
);

use Testkit;
sub show { defined $_[0] ? "'$_[0]'" : 'undef' }
plan(3 * @result + 2 * @local + @matched + @count + 3 * @die + @bad + 39);

$::digits = qr/\d+/;
$::digits_text = '\d+';
$::dies = qr/b(?{ die "inner\n" })/;

for my $case (@result) {
    my ($s, $pat, $want, $what) = @$case;
    $^R = 'before';
    my $m = eval "\$s =~ m{$pat}";
    ok($m, "$pat matches $s") or print "# $@";
    ok($^R eq $want, $what) or print "# \$^R is ", show($^R), "\n";
    $^R = 'kept';
    eval "'' =~ m{$pat}";
    ok($^R eq 'kept', "$pat: a match that fails leaves \$^R alone");
}
for my $case (@local) {
    my ($s, $pat, $want, $what) = @$case;
    ($c, $got) = (0, 'unset');
    eval "\$s =~ m{$pat}; 1" or print "# $@";
    ok($got eq $want, $what) or print "# got ", show($got), "\n";
    ok($c == 0, "$pat: the local value is gone after the match");
}
for my $case (@matched) {
    my ($s, $pat, $want, $what) = @$case;
    my $m = eval "\$s =~ m{$pat} ? \$& : undef";
    print "# $@" if $@;
    ok(defined $want ? defined $m && $m eq $want : !defined $m, $what) or print "# matched ", show($m), "\n";
}
for my $case (@count) {
    my ($s, $pat, $want, $what) = @$case;
    $n = 0;
    eval "\$s =~ m{$pat}; 1" or print "# $@";
    ok($n == $want, $what) or print "# ran $n times\n";
}
for my $case (@die) {
    my ($code, $want, $what) = @$case;
    $_ = 'topic';
    my $before = 'kept';
    "ok" =~ /(o)/;
    my $ok = eval { $code->(); 1 };
    my $err = ref $@ ? $@ : "$@";
    ok(!$ok && index($err, $want) == 0, $what) or print "# \$@ is ", show($err), "\n";
    ok($_ eq 'topic' && $before eq 'kept' && $1 eq 'o', "$what: \$_, lexicals and the last match are as before");
    ok("xyz" =~ /y(?{ "after" })/ && $^R eq 'after' && $& eq 'y', "$what: matching goes on");
}
for my $case (@bad) {
    my ($pat, $msg) = @$case;
    my $ok = eval "0 and m/$pat/; 1";
    ok(!$ok && index($@, $msg) == 0, "$pat does not compile") or print "# $@";
}

# A die that is an object reaches the eval as it is.
my $ok = eval { "ab" =~ /a(?{ die { code => 5 } })b/; 1 };
ok(!$ok && ref $@ eq 'HASH' && $@->{code} == 5, 'a die with an object');

# Variables of the enclosing code, as the running call sees them.
my $x = 5;
"a" =~ /a(?{ $x * 2 })/;
ok($^R == 10, 'a variable of the file');
$x = 6;
"a" =~ /a(?{ $x * 2 })/;
ok($^R == 12, 'and its new value');
my $count = 0;
"aaa" =~ /^(?:a(?{ $count++ }))*$/;
ok($count == 3, 'a block changes a variable of the file');
my $seen = '';
for my $i (1 .. 3) { "x" =~ /x(?{ $seen .= $i })/ }
ok($seen eq '123', 'the variable of a loop, pass by pass') or print "# $seen\n";
sub twice { my $p = shift; "x" =~ /x(?{ $p })/; $^R }
ok(twice(1) eq '1' && twice(2) eq '2', 'a variable of a sub, call by call');
sub rec { my $d = shift; my $below = $d ? rec($d - 1) : ''; "x" =~ /x(?{ $d })/; "$^R$below" }
ok(rec(2) eq '210', 'a variable of a sub that calls itself, depth by depth');
my @subs = map { my $v = $_; sub { "x" =~ /x(?{ $v })/; $^R } } 1 .. 3;
ok(join(',', map { $_->() } @subs) eq '1,2,3', 'the variables of closures');
my $anon = sub { my $v = shift; "x" =~ /x(?{ $v })/; $^R };
ok($anon->(7) eq '7' && $anon->(8) eq '8', 'a variable of an anonymous sub');
my @nested = map { my $w = $_; sub { my $u = shift; sub { "x" =~ /x(?{ "$w$u" })/; $^R } } } qw(a b);
ok($nested[0]->(0)->() eq 'a0' && $nested[1]->(1)->() eq 'b1', 'variables two closures out');
{
    my $warned = '';
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    my $ok = eval q{ use warnings; my $f = sub { my $v = shift; "x" =~ /x(?{ $v })/; $^R }; $f->(3) eq '3' };
    ok($ok && $warned eq '', 'no closure warnings for the variables a block uses') or print "# $warned$@\n";
}

# Compiled pattern objects with code, used later.
@log = ();
my $q = qr/(\d)(?{ push @log, "q$1" })/;
ok("a5" =~ /a(??{ $q })/ && "@log" eq 'q5', 'a pattern object with a block, matched inside another');
sub made { my $v = shift; qr/x(?{ push @log, $v })/ }
my $made = made('one');
@log = ();
ok("x" =~ /(??{ $made })/ && "@log" eq 'one', 'a pattern object made in a sub sees its variable');
# Each object keeps the variables of the call or loop pass that made it, wherever it is matched.
my ($one, $two) = (made(1), made(2));
@log = ();
"x" =~ $one;
"x" =~ $two;
"x" =~ /(??{ $one })/;
ok("@log" eq '1 2 1', 'pattern objects made by two calls, matched later') or print "# @log\n";
my @objects;
for my $i (1 .. 3) { push @objects, qr/x(?{ $i })/ }
ok(join(',', map { "x" =~ $_; $^R } @objects) eq '1,2,3', 'pattern objects made by the passes of a loop');
sub at_least { my $min = shift; qr/^(\d+)(?(?{ $1 < $min })(?!))$/ }
my ($ten, $hundred) = (at_least(10), at_least(100));
ok("50" =~ $ten && "50" !~ $hundred && "500" =~ $hundred, 'a condition on a variable of the call that made it');

# A pattern block's value: the compiled text is kept on a variable, and compiled again when it changes.
my $text = 'a';
ok("xa" =~ /x(??{ $text })/, 'the text of a variable');
$text = 'b';
ok("xb" =~ /x(??{ $text })/ && "xa" !~ /x(??{ $text })/, 'its new text after an assignment');

# A recursive pattern: balanced parentheses.
my $balanced;
$balanced = qr/\((?:[^()]++|(??{ $balanced }))*\)/;
my @paren = (['()', 1], ['(a(b)c)', 1], ['(()())', 1], ['((x)', 0], ['(a))', 0], ['x', 0], ['((((((((a))))))))', 1]);
for my $case (@paren) {
    my ($s, $want) = @$case;
    ok(!!($s =~ /^(??{ $balanced })$/) == !!$want, "balanced parentheses: $s");
}
ok("x(a(b))y(c)" =~ /(??{ $balanced })/ && $& eq '(a(b))', 'the first balanced group in a text');

# The subject is $_ only while the match runs.
$_ = 'outer';
"xyz" =~ /y(?{ $got = $_ })/;
ok($got eq 'xyz' && $_ eq 'outer', '$_ is the subject in the block and itself again after');
# A match inside a block leaves the outer match as it was.
ok("ab" =~ /(a)(?{ "x" =~ m{(x)}; $got = $1 })(b)/ && $got eq 'x' && "$1$2" eq 'ab',
   'a match inside a block has its own groups; the outer match keeps its own');
ok("ab" =~ /(a)(?{ "zz" =~ m{(?:z(?{ 1 }))+} })(?{ $got = $1 })b/ && $got eq 'a',
   'a match with blocks inside a block');
# A block's own work on the argument stack leaves the results of the match alone, however much it pushes.
my @pairs = ("abab" =~ /(a)(?{ my @c = (1, 2, 3) })(b)/g);
ok("@pairs" eq 'a b a b', 'the groups of a list match with /g and a block') or print "# @pairs\n";
my @grown = ("ab" =~ /(a)(?{ my @c = (1) x 100000 })(b)/);
ok("@grown" eq 'a b', 'a block that grows the argument stack') or print "# @grown[0..3]\n";
@grown = ("abab" =~ /(a)(?{ my @c = (1) x 100000 })(b)/g);
ok("@grown" eq 'a b a b', 'and again with /g') or print "# @grown[0..3]\n";
# The variables a block declares are its own: undoing them leaves those of the enclosing code alone.
sub declares { my $v = "v"; my $w = "w"; "ab" =~ /a(?{ my $t = 1; my $u = 2 })b/; "$v$w" }
ok(declares() eq 'vw', 'a block with my variables, in a sub') or print "# ", declares(), "\n";
my $subject = "abab";
$subject =~ s/(a)(?{ my @c = (1) x 10 })/X/g;
ok($subject eq 'XbXb', 'a substitution whose block declares a variable') or print "# $subject\n";
# The subject can be changed again once the match is over.
my $changed = "abc";
$changed =~ /b(?{ 1 })/;
$changed .= "d";
ok($changed eq "abcd", 'the subject is writable after the match');
($changed = "aXbX") =~ s/X(?{ 1 })/-/g;
ok($changed eq "a-b-", 'a substitution with a block changes its target');
# pos() of the subject is its own again after the match.
my $s = "aaa";
pos($s) = 1;
$s =~ /a(?{ 1 })/;
ok(pos($s) == 1, 'pos() of the subject is restored');
# Code blocks with the pragma for run-time patterns.
{
    use matchkit 'eval';
    $got = 0;
    ok("a" =~ /a(??{ "(?{ \$::got = 7 })" })/ && $got == 7, 'a pattern block may give code under the pragma');
}
# A trie of words before a block: the block's statements keep the trie's list of words.
$n = 0;
ok("abx" =~ /^(?:a|ab)(?{ $n++ })x/ && $n == 2, 'a block after a list of words');
done();
