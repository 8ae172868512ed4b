# A sub's end and its tail return share a short exit for the common case (nothing saved in the sub's scope,
# void context, or one plain number, string or reference in scalar context); everything else takes the
# general exit. Each body below is compiled as it stands and behind a leading `local $Unlisted;`, whose
# save entry sends every exit of the sub the general way, and both must give the same values, flags, @_,
# lexicals and release order, ending in a tail return, an ordinary return and a last value, called in every
# context and at two depths.
use Testkit;
use Valueshape;
use Innards;
use Scalar::Util qw(weaken isweak blessed);

our ($Unlisted, $Me, @log);
package Noted;
sub new { my ($class, $name) = @_; return bless { name => $name }, $class }
sub DESTROY { push @main::log, "destroy $_[0]{name}" }
package Fetched;
sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v }, $class }
sub FETCH { push @main::log, "fetch"; return $_[0]{v} }
sub STORE { $_[0]{v} = $_[1] }
package Over;
use overload '""' => sub { "over" }, '0+' => sub { 17 }, fallback => 1;
package main;

# a reference by its kind alone: its address differs between the two forms
sub shown { ref $_[0] ? 'ref ' . ref($_[0]) : shape($_[0]) }
# what is seen of a call's result as an argument or in a lexical: its flag word, length and UTF-8 bit, or
# a reference's kind, class and weakness
sub handed {
    # the body type is left out: a target keeps the largest body it has needed so far
    my $flags = sprintf "%x", Innards::svref_2object(\$_[0])->FLAGS & ~0xff;
    return "ref " . ref($_[0]) . " " . (blessed($_[0]) // '-') . " " . (isweak($_[0]) ? 'weak' : 'strong') . " $flags"
        if ref $_[0];
    return "undef $flags" unless defined $_[0];
    return join " ", length($_[0]), (utf8::is_utf8($_[0]) ? 'utf8' : 'bytes'), $flags, "[$_[0]]";
}
sub show { join ",", map { defined $_ ? (ref $_ ? ref $_ : $_) : 'u' } @_ }

my $shared = [1];
my $over = bless {}, 'Over';
tie my $tied, 'Fetched', 'tv';
our %H = (k => 11);

# What each body hands back: its statements before the value, and the value.
my @results = (
    ['an integer', '', '42'],
    ['a negative integer', '', '-7'],
    ['an integer lexical', 'my $l = 9;', '$l'],
    ['an unsigned integer', 'my $u = 18446744073709551615;', '$u'],
    ['a float', '', '2.5'],
    ['a float lexical', 'my $f = 0.25; $f *= 3;', '$f'],
    ['a sum', 'my ($p, $q) = (3, 4);', '$p + $q'],
    ['a string', '', '"abc"'],
    ['an integer read as text', 'my $i = 17; my $t = "$i";', '$i'],
    ['a string read as a number', 'my $s = "13"; my $n = $s + 0;', '$s'],
    ['undef', '', 'undef'],
    ['a shared reference', '', '$shared'],
    ['a new reference', 'my @a = (1, 2);', '\@a'],
    ['a tied value', '', '$tied'],
    ['an overloaded object', '', '$over'],
    ['a capture', '"x7y" =~ /(\d)/;', '$1'],
    ['a hash element', '', '$H{k}'],
    ['a global', 'our $Gv = 5;', '$Gv'],
    ['the arguments', '', '@_'],
    ['a list', '', '(1, 2.5, "c")'],
    ['an empty list', '', '()'],
    ['a temporary beside a lexical', 'my $a = Noted->new("a");', '5 + (Noted->new("t") ? 0 : 0)'],
    ['a temporary beside a plain lexical', 'my $p = 2;', '$p + (Noted->new("t") ? 0 : 0)'],
    ['an object lexical', 'my $o = Noted->new("o");', '$o->{name}'],
    ['a lexical a closure keeps', 'my $k = 3; $Keep = sub { $k };', '$k'],
    ['a lexical held by a reference', 'my $k = 4; $KeepRef = \$k;', '$k'],
    ['a reference to a shared value in a lexical', 'my $r = $shared;', 'scalar(@$r)'],
    ['an empty string', '', '""'],
    ['an empty string lexical', 'my $e = "x"; chop $e;', '$e'],
    ['a long string', 'my $l = "0123456789" x 40;', '$l'],
    ['a long string made there', 'my $n = 300;', '"ab" x $n'],
    ['a UTF-8 string', '', '"caf\x{e9} \x{263a}"'],
    ['a UTF-8 lexical', 'my $u = "\x{100}" x 20; $u .= "tail";', '$u'],
    ['a UTF-8 string after a byte string', 'my $b = "bytes" x 3; my $u = "\x{3b1}\x{3b2}";', '$u'],
    ['a shared hash key', 'my $k; ($k) = keys %H;', '$k'],
    ['a temporary string', '', '(two_texts(1))[0]'],
    ['a temporary UTF-8 string', '', '(two_texts("\x{394}"))[0]'],
    ['a string lexical', 'my $s = "lex"; $s .= "ical";', '$s'],
    ['a joined string', 'my ($p, $q) = ("pp", "qq");', '"$p:$q"'],
    ['a constant sub', '', 'TEXT_CONST'],
    ['a substring', 'my $w = "abcdefgh";', 'substr($w, 2, 3)'],
    ['a substring in a lexical', 'my $w = "abcdefgh"; my $t = substr($w, 1, 4);', '$t'],
    ['a string with an offset', 'my $o = "abcdefgh" x 4; substr($o, 0, 5) = "";', '$o'],
    ['a string cut at the front', 'my $o = "  leading" x 3; $o =~ s/^\s+//;', '$o'],
    ['a numeric string', 'my $n = "0042";', '$n'],
    ['a read-only string', 'my $ro = \"read only";', '$$ro'],
    ['a string after a reference', 'my $s = [1]; $s = "was a ref";', '$s'],
    ['a reference to a lexical', 'my $l = 5;', '\$l'],
    ['a reference in a lexical', 'my $l = [7]; my $r = $l;', '$r'],
    ['a reference in a string lexical', 'my $r = "text"; $r = $shared;', '$r'],
    ['a blessed reference', 'my $b = Noted->new("b");', '$b'],
    ['a new blessed reference', '', 'Noted->new("n")'],
    ['a weak reference', 'my $w = $shared; weaken($w);', '$w'],
    ['a weak reference to an object', 'my $o = Noted->new("w"); $KeepObj = $o; my $w = $o; weaken($w);', '$w'],
    ['a code reference', '', '\&two_texts'],
    ['a closure', 'my $k = 8;', 'sub { $k }'],
);
our $KeepObj;
sub two_texts { my $s = "t$_[0]"; return ($s, "u") }
sub TEXT_CONST () { "constant text" }
our ($Keep, $KeepRef);

my @exits = (
    ['a tail return', sub { "return $_[0]" }],
    ['an ordinary return', sub { "return $_[0] if 1; 0" }],
    ['a last value', sub { $_[0] }],
    ['a return in a block', sub { "if (\$d == 0) { return $_[0] } 0" }],
    ['a return in a loop', sub { "for my \$once (1) { return $_[0] } 0" }],
    ['a return in a list', sub { "my \@l = (9, $_[0], return); 0" }],
    ['a return in an eval', sub { "my \@r = eval { return $_[0] }; \@r ? \$r[-1] : undef" }],
);

# The ways of calling a sub and what is seen of its result, three times each (a first call meets targets
# and lexicals that were never set); each gives one line. The sub is in $f and under the name exit_named.
sub seen_of {
    my ($f) = @_;
    my @seen;
    @log = ();
    for my $round (1 .. 3) {
        my $x = $f->(0, 'a1');
        push @seen, 'scalar ' . shown($x);
        my $y = 'old text';
        $y = exit_named(0, 'a2');
        push @seen, 'named ' . shown($y);
        my $z = 1.5;
        $z = $f->(0, 'a3') . "";
        # a new reference's address differs between the calls: only its kind is compared
        $z =~ s/\(0x[0-9a-f]+\)/(addr)/;
        push @seen, 'text ' . $z;
        my $sum = 0;
        { no warnings; $sum = $f->(0, 'a4') + 1; }
        push @seen, 'sum ' . (ref $x ? 'of a reference' : shown($sum));
        my @l = $f->(0, 'a5', 'b5');
        push @seen, 'list ' . show(@l);
        $f->(0, 'a6');
        push @seen, 'void';
        push @seen, 'args ' . wrapped($f, 'w1', 'w2');
        push @seen, 'handed ' . handed(scalar $f->(0, 'a7'));
        my $held = $f->(0, 'a8');
        push @seen, 'held ' . handed($held);
        undef $held;
        ($Keep, $KeepRef, $KeepObj) = ();
        push @seen, 'log ' . join(";", @log);
        @log = ();
    }
    return join " | ", @seen;
}
sub wrapped { my $f = shift; my $r = $f->(0, 'in'); my $s = $f->(0, 'in') + 0; return show($r) . " / " . show(@_) }

my @forms = ('', 'local $Unlisted; ');

plan(scalar(@results) * scalar(@exits) + 10);

{
    no strict 'refs';
    no warnings 'redefine';
    for my $r (@results) {
        my ($what, $pre, $value) = @$r;
        for my $e (@exits) {
            my ($how, $make) = @$e;
            my @got;
            for my $form (@forms) {
                # called with a true first argument, the sub runs the calls again from within itself
                my $body = "sub { ${form}my \$d = shift; return main::seen_of(\$Me) if \$d; $pre " . $make->($value) . " }";
                my $f = eval $body or die "$body: $@";
                local $Me = $f;
                *{"main::exit_named"} = $f;
                push @got, seen_of($f) . " || " . $f->(1);
            }
            is($got[0], $got[1], "$what, $how: the short exit gives what the general one gives");
        }
    }
}

# The caller's @_ comes back after a call that made its own, and is left alone by one that made none.
{
    sub reads_args { my $n = $_[0]; return $n + 1 }
    sub binds_only { my $n = shift; return $n + 1 }
    sub outer_a { my $r = reads_args(5); my $s = binds_only(6); return "$r $s @_" }
    sub outer_v { reads_args(1); binds_only(2); return scalar(@_) . " @_" }
    my @got = map { outer_a(7, $_) . "/" . outer_v('p', $_) } 1 .. 3;
    is("@got", "6 7 7 1/2 p 1 6 7 7 2/2 p 2 6 7 7 3/2 p 3", "the caller's \@_ after calls with and without their own");
}

# Each call's end gives the depth back: many calls in turn are no recursion.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    use warnings;
    sub shallow { my $n = shift; return $n + 1 }
    sub shallow_void { my $n = shift; my $s = $n * 2; return }
    sub shallow_last { $_[0] + 0.5 }
    my $t = 0;
    for my $i (1 .. 150) { $t = shallow($i); shallow_void($i); $t += shallow_last($i) }
    is("$t " . scalar(@warned), "301.5 0", "150 calls in turn warn of no deep recursion");
}

# A closure a call keeps alive only while it runs lets go of what it captured once nothing holds it.
{
    @log = ();
    {
        my $o = Noted->new("captured");
        my $f = sub { my $n = $o ? 1 : 0; return $n + 1 };
        my $g = sub { my $n = shift; $n * 2 };
        $f->() + $g->(2) for 1 .. 3;
        push @log, "block end";
    }
    push @log, "after";
    is(join(";", @log), "block end;destroy captured;after", "a called closure is released with its captures");
}

# A sub whose last reference goes while it runs is released at its end, after its result is handed back.
{
    our $Self;
    $Self = sub { undef $Self; my $v = 40; $v + 2 };
    is($Self->(), 42, "a sub that drops its last reference returns its result");
    $Self = sub { undef $Self; return 43 };
    is($Self->(), 43, "and by a tail return");
    my $w = sub { undef $Self; my $l = Noted->new("l"); return 44 };
    $Self = $w;
    undef $w;
    @log = ();
    my $got = $Self->();
    is("$got " . join(";", @log), "44 destroy l", "and its lexicals are released first");
}

# Recursion: each level's depth and lexicals come back, the deepest first.
{
    sub count_down { my $n = shift; my $here = $n * 10; return $n ? $here + count_down($n - 1) : 0 }
    is(count_down(30), 4650, "a recursion through the short exit");
    sub float_down { my $n = shift; return $n ? 0.5 + float_down($n - 1) : 0.25 }
    is(float_down(10), 5.25, "a float result through every level");
    sub void_down { my $n = shift; my $o = $_[0]; void_down($n - 1, $o) if $n; return }
    my $obj = Noted->new("shared");
    @log = ();
    void_down(5, $obj);
    is(scalar(@log), 0, "lexicals holding a shared reference let go of it without releasing it");
    undef $obj;
    is(join(";", @log), "destroy shared", "and the last holder releases it");
}
done();
