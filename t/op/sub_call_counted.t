# A named call whose arguments are at most three single values (`f($n - 1)`, `f($s, $i & 7)`) pushes no mark:
# its glob op finds the arguments below the top. Each call here is compared with the same call given one more
# argument, an empty array, which keeps the mark and the general call: the values handed back in each
# context, what the sub sees of its arguments and its caller, what it changes, the dies, the warnings, the
# fetches of tied arguments, a match's variables after the call, and the calls that follow.
use Testkit;

our (@log, @none, $L);
package Log;
sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v }, $class }
sub FETCH { push @main::log, "fetch"; return $_[0]{v} }
sub STORE { push @main::log, "store $_[1]"; $_[0]{v} = $_[1] }
package Guard;
sub new { my ($class, $code) = @_; return bless { code => $code }, $class }
sub DESTROY { $_[0]{code}->() }
package Over;
use overload '-' => sub { push @main::log, "minus"; 40 }, '""' => sub { "over" }, fallback => 1;
package Auto;
our $AUTOLOAD;
sub AUTOLOAD { return "auto $AUTOLOAD @_" }
package main;

sub shown { return join ",", map { defined $_ ? (ref $_ ? "ref" : "'$_'") : "undef" } @_ }

# The subs called; each is named f (and g where it hands on).
my @subs = (
    'sub f { my $n = shift; return $n + 1 }',
    'sub f { my ($x, $y) = @_; return "$x:$y" }',
    'sub f { return scalar(@_) . ":" . main::shown(@_) }',
    'sub f { $_[0] = "changed" if @_; return wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }',
    'sub f { my @c = caller(0); my @d = caller(1); return "$c[3] $c[2] $c[4] " . main::shown($d[3]) }',
    'sub f { my @c = do { package DB; my @x = caller(0); @x }; return main::shown(@DB::args) }',
    'sub f { my $g = Guard->new(sub { my @c = caller(1); push @main::log, "destroy in $c[3]" }); return 7 }',
    'sub f { die "inner @_\n" if $_[0]; return 3 }',
    'sub f { "xbz" =~ /(b)/; return $1 }',
    'sub f { my $n = shift; return $n <= 0 ? 0 : 1 + f($n - 1) }',
    'sub f { local $main::L = $_[0]; return g() } sub g { return "g sees " . main::shown($main::L) }',
    'sub f { return (1, 2, @_) }',
    'sub f { goto &g } sub g { return "g got " . main::shown(@_) }',
    'sub f { &g } sub g { return "g got " . main::shown(@_) }',
    'sub f { my $x = shift; my $y = shift; return $x . "/" . (defined $y ? $y : "none") }',
    'sub f { return sort { $a <=> $b } 3, 1, @_ }',
    'sub f { return eval { die "caught\n" } || $@ }',
    "sub f {\n    my \$n = shift;\n    warn 'first';\n    die 'second' if \$n;\n    return 1;\n}",
    "sub f {\n    warn 'unbound ' . scalar(\@_);\n    return (caller(0))[2];\n}",
    "sub f {\n    my (\$x, \$y) = \@_; my \$z = \$x;\n    local \$SIG{__WARN__} = sub { \$main::L = shift };\n    warn 'in ' . main::shown(\$z, \$y);\n    return \$main::L;\n}",
);

# The argument lists, each a fixed number of single values.
my @args = ('()', '($i)', '($i - 1)', '($i, $s . "x")', '($i & 7, $t, -$i)', '($tied)', '($over - 2)',
    '($i, $i)', '($s)', '($i / $zero)', '(150)', '($t, 0)', '("a" . $tied, 1, $i == 4)');

my @contexts = ('my $r = CALL; $out = main::shown($r)', 'my @r = CALL; $out = main::shown(@r)', 'CALL; $out = "void"',
    'my $r = 5 + CALL; $out = main::shown($r)');

# What a run shows: the values, the die, the warnings, the log, the variables after, $1 after, the next call.
sub run {
    my ($sub, $call) = @_;
    @log = ();
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    "keep" =~ /(ee)/;
    delete $main::{$_} for qw(h1 h4);
    my $out;
    my $code = "no warnings 'redefine'; use warnings 'recursion'; $sub; "
        . 'my ($i, $s, $t, $zero) = (4, "str", 2.5, 0); tie my $tied, "Log", "tv"; my $over = bless {}, "Over"; '
        . 'my $code = defined &f ? \&f : undef; '
        . "$call; \$out .= ' then ' . main::shown(f(9)) if defined &f; \$out .= \" vars \$i \$s \$t\"; 1";
    my $ok = eval $code;
    my $err = $ok ? "" : $@;
    my $shown = "out " . (defined $out ? $out : "undef") . "; err $err; warned @warned; log @log; match $1";
    $shown =~ s/\(eval \d+\)/(eval)/g;
    return $shown;
}

plan(2 * scalar(@subs) * scalar(@args) * scalar(@contexts) + 36);

for my $sub (@subs) {
    for my $arg (@args) {
        (my $general = $arg) =~ s/\)$/, \@none)/;
        $general =~ s/^\(, /(/;
        for my $context (@contexts) {
            (my $fast_call = $context) =~ s/CALL/f$arg/g;
            (my $general_call = $context) =~ s/CALL/f$general/g;
            (my $name = "$sub / $fast_call") =~ s/\n\s*/ /g;
            is(run($sub, $fast_call), run($sub, $general_call), $name);
            # the same through a code reference
            (my $code_call = $fast_call) =~ s/\bf\(/\$code->(/;
            (my $code_general = $general_call) =~ s/\bf\(/\$code->(/;
            is(run($sub, $code_call), run($sub, $code_general), "$name, by reference");
        }
    }
}

# The calls the glob op's forms hand to the general call: an empty sub slot, AUTOLOAD, native code, a stub,
# a sub replaced or localised while the calls run, the debugger's flag not set.
my @cases = (
    ['no sub', 'sub f; my $r = eval { h1($i, 2) }; $out = main::shown($r) . " $@"'],
    ['autoload', 'sub f; $out = Auto::h2($i, "a") . " " . Auto::h3()'],
    ['native', 'sub f; my $x = "a"; $out = main::shown(utf8::is_utf8($x), utf8::upgrade($x), utf8::is_utf8($x))'],
    ['stub', 'sub f; sub h4; my $r = eval { h4($i) }; $out = main::shown($r) . " $@"; eval q{sub h4 { "now @_" }}; $out .= h4($i)'],
    ['replaced', 'sub f { "one" } my @r; for my $k (1 .. 3) { push @r, f($k); no warnings; *f = sub { "two @_" } } $out = main::shown(@r)'],
    ['localised', 'sub f { "outer" } my @r = (f(1)); { no warnings; local *f = sub { "inner @_" }; push @r, f(2) } push @r, f(3); $out = main::shown(@r)'],
    ['native by reference', 'sub f; my $x = "a"; my $c = \&utf8::is_utf8; $out = main::shown($c->($x))'],
    ['by name', 'sub f { "named @_" } no strict "refs"; my $c = "f"; $out = $c->(1, 2)'],
    ['undefined code', 'sub f; my $c; my $r = eval { $c->(1) }; $out = main::shown($r) . " $@"'],
    ['a glob', 'sub f { "glob @_" } my $c = \*f; $out = $c->(3) . " " . *f{CODE}->(4)'],
    ['an overloaded object', 'sub f; package Code { use overload "&{}" => sub { sub { "over @_" } } } my $c = bless {}, "Code"; $out = $c->(5, 6)'],
    ['list constants', 'use constant LC => (1, 2, 3); use constant EC => (); sub f { scalar(@_) . ":@_" } $out = f(LC) . " " . f(EC) . " " . f(1, EC, 2) . " " . f(LC, 4)'],
    ['elements made by the call', 'sub f { $_[0] = "set"; scalar(@_) } my (%h, @a); $out = f($h{k}) . f($a[2]) . " $h{k} $a[2] " . scalar(@a)'],
    ['undefined while running', 'sub f { undef &f if $_[0]; "ran" } $out = main::shown(f(1), eval { f(0) }) . " $@"'],
);

# Calls reached other than by the op before them alone: a branch of a logical op or a condition, a loop's
# first op, a loop's restart, a label's statement, a sub's or a block's first op, a replacement's start.
my $both = 'sub f { "f" . join("/", @_) } sub h5 { "h5" . join("/", @_) } my @r; ';
my @reached = (
    ['conditional', 'for my $c (0, 1) { push @r, $c ? f($i) : h5($i) } $out = "@r"'],
    ['nested conditionals', 'for my $c (0 .. 2) { push @r, $c == 0 ? f($c) : $c == 1 ? h5($c, 1) : f($c, 2) } $out = "@r"'],
    ['statement modifiers', 'for my $c (0, 1) { push @r, f($c) if $c; push @r, h5($c) unless $c; f($c) if $c } $out = "@r"'],
    ['logical operators', 'for my $c (0, 1) { push @r, $c || f($c), $c && h5($i), f($c) || h5($i), f() && h5($c, $i) } $out = "@r"'],
    ['defined-or', 'my $u; push @r, $u // f($i), h5($i) // 1; $out = "@r"'],
    ['assignments of logic', 'my ($a1, $a2, $a3) = (0, 1); $a1 ||= f($i); $a2 &&= h5($i); $a3 //= f(); $out = "$a1 $a2 $a3"'],
    ['a loop\'s first op', 'my $k = 0; f($k++) while $k < 3; push @r, f($_) for 1 .. 3; push @r, $k; $out = "@r"'],
    ['a loop\'s condition', 'my $k = 0; while (f($k) ne "f3") { $k++ } push @r, $k; until (h5($k) eq "h50") { $k-- } $out = "@r $k"'],
    ['a do loop', 'my $k = 0; do { push @r, f($k) } until ++$k > 2; $out = "@r"'],
    ['redo', 'my $k = 0; { push @r, f($k); $k++; redo if $k < 3 } $out = "@r"'],
    ['next and last to a label', 'L: for my $k (1 .. 4) { push @r, h5($k); next L if $k == 2; push @r, f($k); last L if $k == 3 } $out = "@r"'],
    ['a labelled call', 'my $k = 0; L: { f($k); push @r, f($k, 1); $k++; redo L if $k < 2 } $out = "@r"'],
    ['a sub\'s first op', 'sub h6 { f($_[0]) } sub h7 { f($_[0]) . h5() } my $s2 = sub { f($_[0], 2) }; $out = h6(1) . h7(2) . $s2->(3)'],
    ['blocks', 'push @r, map { f($_) } 1, 2; push @r, grep { h5($_) ne "h52" } 1 .. 3; push @r, sort { f($b) cmp f($a) } 1 .. 3; $out = "@r"'],
    ['a replacement', '(my $x = "a1b2") =~ s/(\\d)/f($1)/ge; $out = $x'],
    ['a string eval', '$out = eval(q{f($i)}) . eval(q{ h5($i, 2)})'],
);
push @cases, map { [$_->[0], $both . $_->[1]] } @reached;
for my $case (@cases) {
    my ($what, $code) = @$case;
    # the calls, each given one more argument
    (my $general = $code) =~ s/((?:\bf|\bh\d|\$c->|\}->)\()([^()]*)\)/$1@{[length $2 ? "$2, " : ""]}\@none)/g;
    is(run('', $code), run('', $general), $what);
}

# The body's first statement runs as its own start would run it: its line in messages, its warnings, the
# arguments gone from the stack, bound or not, called with a counted mark or not.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    sub first_bound {
        my ($n, $m) = @_;
        warn "bound " . __LINE__;
        return (1, 2);
    }
    sub first_plain {
        warn "plain " . scalar(@_) . " " . __LINE__;
        return (3);
    }
    sub first_warnings {
        use warnings;
        my $n = shift; my $v = $n + 1; $main::L = __LINE__;
        return $v;
    }
    sub first_returns_bound { my ($n, $m) = @_; return (1, 2) }
    sub first_returns_plain { return (3) }
    my @r = (first_bound(7, 8), first_plain(7), first_bound(7, 8, @none), first_plain(7, @none));
    is("@r", "1 2 3 1 2 3", "the arguments are gone when the first statement runs");
    @r = (first_returns_bound(7, 8), first_returns_plain(7), first_returns_bound(7, 8, @none),
        first_returns_plain(7, @none));
    is("@r", "1 2 3 1 2 3", "the arguments are gone when the first statement returns");
    is(scalar(grep { /^bound (\d+) at .* line \1\.$/ } @w), 2, "a bound sub's first statement is current");
    is(scalar(grep { /^plain 1 (\d+) at .* line \1\.$/ } @w), 2, "an unbound sub's first statement is current");
    @w = ();
    no warnings;
    my $v = first_warnings("3x") + first_warnings("4y", @none);
    is($v, 9, "the values");
    is(scalar(grep { /isn't numeric .* line $main::L\.$/ } @w), 2, "the first statement's warnings are in effect");
}
done();
