# `$x = CALL` and `my $x = CALL` where the call hands back a plain number in a value of its own: the fetch
# of $x after the call copies the number into $x and skips the assignment; where the call leaves a plain
# string in its own target, $x takes the target's buffer instead. Every call is compared with the
# same call inside `do { }`, which leaves the assignment to run as it stands, over a table of results, of
# what the sub does besides (binds its arguments, changes its first one, lets a destructor read it as the
# sub ends, keeps it through caller() in package DB, dies), of what $x is (plain, tied, read-only, magical,
# referenced, captured, an alias of an array element, among the arguments or not) and of ways of calling.
use Testkit;
use Valueshape;

our (@log, $F, $dbref);
package Log;
sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v }, $class }
sub FETCH { push @main::log, "fetch"; return $_[0]{v} }
sub STORE { push @main::log, "store " . main::shown($_[1]); $_[0]{v} = $_[1] }
package Guard;
sub new { my ($class, $code) = @_; return bless { code => $code }, $class }
sub DESTROY { $_[0]{code}->() }
package Over;
use overload '""' => sub { "over" }, '0+' => sub { 17 }, fallback => 1;
package Meth;
sub m { shift; return $main::F->(@_) }
package DB;
sub peek { my @c = caller(1); $main::dbref = \$DB::args[0]; return }
package main;

sub shown {
    return 'undef' unless defined $_[0];
    return 'ref ' . ref($_[0]) if ref $_[0];
    return shape($_[0]) . ' len ' . length($_[0]) . (utf8::is_utf8($_[0]) ? ' utf8' : '');
}
sub died { my $e = shift; $e =~ s/ at .*//s; return "died $e" }

our $Over = bless {}, 'Over';
tie our $Tie, 'Log', 'tv';
our %Keys = (key => 1);
our $Kept = "kept in a global";
my $kept = "kept in a closure";

# What the sub hands back.
my @results = (
    ['an integer', '42'],
    ['a negative integer', '-7'],
    ['a float', '2.5'],
    ['an unsigned integer', '18446744073709551615'],
    ['a string', '"abc"'],
    ['undef', 'undef'],
    ['a new reference', '[1]'],
    ['an overloaded object', '$main::Over'],
    ['a tied value', '$main::Tie'],
    ['a capture', 'do { "x7y" =~ /(\d)/; $1 }'],
    ['a sum of a string', '"13" + 0'],
    ['an integer read as text', 'my $t = 9; my $u = "$t"; $t'],
    ['its first argument', '$_[0]'],
    ['a product of its second argument', '$_[1] * 3'],
    ['an empty string', '""'],
    ['a long string', '"q" x 500'],
    ['a UTF-8 string', '"\x{263a}b"'],
    ['a numeric string', '"12"'],
    ['a numeric string read as a number', 'my $t = "12"; my $u = $t + 1; $t'],
    ['a shared key', 'my $k; $k = $_ for keys %main::Keys; $k'],
    ['a substring', 'substr("abcdefgh", 2, 3)'],
    ['a string with an offset', 'my $t = "abcdefgh"; $t =~ s/^...//; $t'],
    ['a joined string', '"$_[1]:" . @_'],
    ['a string kept in a global', '$main::Kept'],
    ['a string kept in a closure', '$kept'],
);

# What the sub does before it hands the value back.
my @behaviours = (
    ['plainly', ''],
    ['binding its arguments', 'my ($p, $q) = @_;'],
    ['changing its first argument', '$_[0] = 77;'],
    ['with a destructor reading its first argument as it ends',
     'my $a = \$_[0]; my $g = Guard->new(sub { push @main::log, "saw " . main::shown($$a) });'],
    ['with caller in package DB keeping its first argument',
     'DB::peek(); my $g = Guard->new(sub { push @main::log, "db " . main::shown(${$main::dbref}) });'],
    ['dying', 'die "no\n";'],
);

# What $x is: the code around the call (CALL), declaring $x as $s; what is seen of it follows the call.
my @targets = (
    ['undef', 'my $s; CALL'],
    ['an integer', 'my $s = 3; CALL'],
    ['a float', 'my $s = 1.5; CALL'],
    ['a string', 'my $s = "text"; CALL'],
    ['a long string', 'my $s = "z" x 300; CALL $s .= "!" unless ref $s; push @out, shown($s);'],
    ['a UTF-8 string', 'my $s = "\x{100}"; CALL $s .= "!" unless ref $s; push @out, shown($s);'],
    ['a string with an offset', 'my $s = "abcdefgh"; $s =~ s/^...//; CALL $s .= "!" unless ref $s; push @out, shown($s);'],
    ['a shared key', 'my $s; $s = $_ for keys %main::Keys; CALL $s .= "!" unless ref $s; push @out, shown($s);'],
    ['a reference', 'my $s = [9]; CALL'],
    ['tied', 'tie my $s, "Log", 8; CALL untie $s;'],
    ['read-only', 'for my $s (1) { CALL }'],
    ['with pos magic', 'my $s = "aaa"; pos($s) = 1; CALL push @out, "pos " . shown(pos($s));'],
    ['referenced', 'my $s = 4; my $r = \$s; CALL push @out, "ref " . shown($$r);'],
    ['captured by a closure', 'my $s = 4; my $k = sub { $s }; CALL push @out, "closure " . shown($k->());'],
    ['an alias of an array element', 'my @a = (6); for my $s (@a) { CALL } push @out, "element " . shown($a[0]);'],
);

# The ways of calling; ARGS is replaced by the arguments.
my @forms = (
    ['a named call', '$s = f(ARGS)'],
    ['a call through a code reference', '$s = $c->(ARGS)'],
    ['a call from an array of closures', '$s = $cs[0]->(ARGS)'],
    ['a method call', '$s = $o->m(ARGS)'],
    ['a call assigned to a new lexical', 'my $m = $c->(ARGS); $s = $m'],
);
my @args = (['$x among the arguments', '$s, 2'], ['$x not among them', '$n, 2']);

# One runner per target, form and arguments, in the fused form and inside do { }.
my @runners;
for my $t (@targets) {
    for my $fm (@forms) {
        for my $a (@args) {
            my @pair;
            for my $wrap (0, 1) {
                my $call = $fm->[1];
                $call =~ s/ARGS/$a->[1]/;
                $call =~ s/= (.*?)(;|$)/= do { $1 }$2/ if $wrap;
                my $step = "eval { $call; 1 } or push \@out, died(\$@); push \@out, shown(\$s);";
                (my $code = $t->[1]) =~ s/CALL/$step/;
                my $src = "sub { my \@out; my \$n = 5; my \$c = \$main::F; my \@cs = (\$main::F);"
                        . " my \$o = bless {}, 'Meth'; \@log = (); for my \$round (1, 2) { $code }"
                        . " return join ', ', \@out, \@log }";
                my $runner = eval $src or die "$src: $@";
                push @pair, $runner;
            }
            push @runners, ["$t->[0] \$x, $fm->[0], $a->[0]", @pair];
        }
    }
}

plan(scalar(@results) * scalar(@behaviours) + 10);

{
    no warnings qw(redefine numeric);
    for my $r (@results) {
        for my $b (@behaviours) {
            my $body = "sub { $b->[1] $r->[1] }";
            $F = eval $body or die "$body: $@";
            *main::f = $F;
            my (@fused, @general);
            for my $run (@runners) {
                my ($what, $fused, $general) = @$run;
                push @fused, "$what: " . $fused->();
                push @general, "$what: " . $general->();
            }
            is(join("\n", @fused), join("\n", @general), "$r->[0] handed back $b->[0]: the copy gives what the assignment gives");
        }
    }
}

# The copy itself, against fixed values: the number lands in $x with the flags a plain number has.
{
    sub plus { $_[0] + $_[1] }
    my $c = \&plus;
    my $s = "text";
    $s = plus(2, 3);
    is(shape($s), shape(5), "a named call's integer replaces a string");
    $s = $c->($s, 0.5);
    is(shape($s), shape(5.5), "a code reference's float, its argument the lexical itself");
    my $m = $c->($s, 1);
    is(shape($m), shape(6.5), "a new lexical");
    my @got;
    for my $i (1 .. 3) { my $v = $c->($i, 0); push @got, \$v }
    is(join(",", map { $$_ } @got), "1,2,3", "each loop step's new lexical keeps its own value");
}

# A string the call leaves in its own target, against fixed values: each $x gets its own text, and the
# target's next value is made afresh whatever $x held before.
{
    sub pair { return "$_[0]:$_[1]" }
    my $c = \&pair;
    my $s = "z" x 1000;
    my $r = \$s;
    $s = pair("a", 1);
    my $t = pair("b", 2);
    is("$s $t $$r", "a:1 b:2 a:1", "two calls' strings, the first lexical through a reference");
    my $u = "\x{263a}";
    $u = $c->("\x{100}", "");
    is(shown($u), shown("\x{100}:"), "a UTF-8 string replaces a UTF-8 string");
    $u = $c->("x", 2);
    is(shown($u), shown("x:2"), "a byte string replaces a UTF-8 string");
    my @got;
    for my $i (1 .. 3) { my $v = pair($i, "x" x $i); push @got, \$v }
    is(join(",", map { $$_ } @got), "1:x,2:xx,3:xxx", "each loop step's new lexical keeps its own string");
    my @texts;
    for my $len (300, 0, 40, 2000, 1) { $s = pair("y" x $len, $len); push @texts, length($s) . " " . substr($s, -5) }
    is(join(",", @texts), "304 y:300,2 :0,43 yy:40,2005 :2000,3 y:1", "strings of growing and shrinking lengths");
    sub nest { my $n = shift; my $s = "<"; $s = nest($n - 1) if $n; return "$n($s)" }
    is(nest(3), "3(2(1(0(<))))", "a recursive call's string into each depth's own lexical");
}
done();
