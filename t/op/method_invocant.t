# `$obj->name` with a plain lexical invocant: the call's mark, the invocant and the cached method lookup are
# one step. Each call site runs written so (over a lexical aliased to the invocant) and so that nothing is
# cached or fused (the invocant a global, the method's name in a variable), through scenarios that change what the call finds between calls: several classes
# at one site, a method redefined or removed, @ISA changed, AUTOLOAD, DESTROY, a class name, an unblessed
# reference, undef, a tied invocant, a reblessed object, an overloaded class, the universal methods. The two
# must give the same values, deaths and warnings in the same order.
use Testkit;

{
    package TiedInv;
    our $fetches = 0;
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { ${$_[0]} = $_[1] }
}

our ($O, @out);
sub R { push @out, defined $_[0] ? "$_[0]" : 'undef' }

# Each scenario's code: PKG names its classes (fresh for each run), METH the method the site calls, and CALL
# runs the site once.
my @scenarios = (
    ['one class', 'm', 'sub PKG::A::m { "A::m " . ref $_[0] } $O = bless {}, "PKG::A"; CALL; CALL; CALL'],
    ['two classes at one site', 'm', 'sub PKG::A::m { "A" } sub PKG::B::m { "B" }
        for my $c (qw(A B A A B)) { $O = bless [], "PKG::$c"; CALL }'],
    ['a method redefined', 'm', 'sub PKG::A::m { "first" } $O = bless {}, "PKG::A"; CALL;
        { no warnings "redefine"; *PKG::A::m = sub { "assigned" }; } CALL;
        { no warnings "redefine"; eval q{ sub PKG::A::m { "compiled" } }; } CALL'],
    ['@ISA changed', 'm', 'sub PKG::A::m { "A" } sub PKG::B::m { "B" } @PKG::C::ISA = ("PKG::A");
        $O = bless {}, "PKG::C"; CALL; @PKG::C::ISA = ("PKG::B"); CALL; unshift @PKG::C::ISA, "PKG::A"; CALL;
        eval q{ sub PKG::C::m { "C" } }; CALL; @PKG::C::ISA = (); CALL'],
    ['a method inherited, then defined in between', 'm', 'sub PKG::A::m { "A" } @PKG::B::ISA = ("PKG::A");
        @PKG::C::ISA = ("PKG::B"); $O = bless {}, "PKG::C"; CALL; eval q{ sub PKG::B::m { "B" } }; CALL'],
    ['AUTOLOAD', 'm', 'sub PKG::D::AUTOLOAD { return if $PKG::D::AUTOLOAD =~ /DESTROY/; "auto $PKG::D::AUTOLOAD" }
        $O = bless {}, "PKG::D"; CALL; CALL; eval q{ sub PKG::D::m { "defined" } }; CALL'],
    ['DESTROY', 'm', 'sub PKG::E::m { "E" } sub PKG::E::DESTROY { R("destroyed " . ref $_[0]) }
        $O = bless {}, "PKG::E"; CALL; $O = bless {}, "PKG::E"; CALL; $O = undef; R("after")'],
    ['a class name', 'm', 'sub PKG::A::m { "class $_[0]" } $O = "PKG::A"; CALL; CALL; $O = "PKG::A::"; CALL;
        $O = "main::PKG::A"; CALL; $O = "PKG::Nowhere"; CALL; $O = "PKG::A"; CALL'],
    ['a class name, the class then emptied', 'm', 'sub PKG::A::m { "A" } $O = "PKG::A"; CALL; undef %PKG::A::; CALL'],
    ['an unblessed reference', 'm', 'sub PKG::A::m { "A" } $O = bless {}, "PKG::A"; CALL; $O = {}; CALL;
        $O = \1; CALL; $O = sub { 1 }; CALL'],
    ['undef and other values', 'm', 'sub PKG::A::m { "A" } $O = bless {}, "PKG::A"; CALL; $O = undef; CALL;
        $O = ""; CALL; $O = 3; CALL; $O = "not a package name!"; CALL'],
    ['a tied invocant', 'm', 'sub PKG::A::m { "A" } sub PKG::B::m { "B" } $O = undef;
        tie $O, "TiedInv", bless({}, "PKG::A"); CALL; CALL; (tied $O)->STORE(bless {}, "PKG::B"); CALL;
        untie $O; R("fetches $TiedInv::fetches")'],
    ['reblessed', 'm', 'sub PKG::A::m { "A" } sub PKG::B::m { "B" } $O = bless {}, "PKG::A"; CALL;
        bless $O, "PKG::B"; CALL; bless $O, "PKG::A"; CALL'],
    ['a method removed', 'm', 'sub PKG::A::m { "A" } sub PKG::P::m { "parent" } $O = bless {}, "PKG::A"; CALL;
        @PKG::A::ISA = ("PKG::P"); undef &PKG::A::m; CALL; delete $PKG::A::{m}; CALL'],
    ['an overloaded class', 'm', 'eval q{ package PKG::O; use overload q{""} => sub { "str" }, "+" => sub { 7 };
        sub m { "O::m " . ($_[0] + 1) } }; $O = bless {}, "PKG::O"; CALL; CALL'],
    ['a filehandle', 'fileno', '$O = \*STDIN; CALL; $O = *STDIN{IO}; CALL'],
    ['isa', 'isa', 'sub PKG::A::m { "A" } $O = bless {}, "PKG::A"; CALL; eval q{ sub PKG::A::isa { "own isa" } }; CALL'],
    ['can', 'can', '$O = bless {}, "PKG::A"; CALL; $O = "PKG::A"; CALL'],
    ['VERSION', 'VERSION', '$PKG::A::VERSION = "1.5"; $O = bless {}, "PKG::A"; CALL; $PKG::A::VERSION = "2"; CALL;
        eval q{ sub PKG::A::VERSION { "own" } }; CALL'],
    ['a method that dies and warns', 'm', 'sub PKG::A::m { warn "warned\n"; die "died\n" if $_[0]{die}; "A" }
        $O = bless { die => 1 }, "PKG::A"; CALL; $O = bless {}, "PKG::A"; CALL'],
    ['a method that changes its own class', 'm', 'sub PKG::A::m { no warnings "redefine";
        *PKG::A::m = sub { "second" }; "first" } $O = bless {}, "PKG::A"; CALL; CALL; CALL'],
);

my @forms = ('R(X->METH)', 'X->METH; R("void")', 'my $r = X->METH; R($r)', 'R(scalar(X->METH), "after")',
    'my @r = X->METH; R(scalar @r)');

my $runs = 0;
sub observe {
    my ($form, $fused, $scenario) = @_;
    my ($what, $meth, $code) = @$scenario;
    my $pkg = 'Run' . ++$runs;
    my $call = $form;
    $call =~ s/X->METH/$fused ? "\$x->$meth" : '$O->$name'/ge;
    my $site = eval($fused ? "sub { for my \$x (\$O) { $call } }" : "sub { my \$name = '$meth'; $call }")
        or die "$form: $@";
    (my $body = $code) =~ s/PKG/$pkg/g;
    $body =~ s/CALL/eval { \$site->(); 1 } or R("died: \$@");/g;
    local @out;
    local $TiedInv::fetches = 0;
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    local $O;
    eval "$body; 1" or push @out, "scenario died: $@";
    my $seen = join("\n", "gave: @out", "warned: @warnings");
    $seen =~ s/\(eval \d+\)/(eval)/g;
    $seen =~ s/$pkg\b/PKG/g;
    $seen =~ s/\$O\b|\$x\b/\$invocant/g;
    $seen =~ s/line \d+/line N/g;
    $seen =~ s/0x[0-9a-f]+/ADDR/g;
    return $seen;
}

plan(@forms * @scenarios + 1);
for my $form (@forms) {
    for my $s (@scenarios) {
        my $want = observe($form, 0, $s);
        my $got = observe($form, 1, $s);
        is($got, $want, "$s->[0]: $form");
    }
}

# The fused site stays on its cache while nothing changes, and a change made by the method itself is seen by
# the next call.
{
    package Steps;
    my $n = 0;
    sub step { $n++; if ($n == 500) { no warnings 'redefine'; *Steps::step = sub { $n += 1000 } } $n }
    package main;
    my $o = bless {}, 'Steps';
    $o->step for 1 .. 1000;
    is($o->step, 500 + 501 * 1000, 'a method replaced by itself midway');
}
done();
