# A named method call remembers the class it was last called on and the code found there: every change
# that could give another answer is seen by the same call site on its next run.
my @cases;
use Testkit;
local $SIG{__WARN__} = sub { };

# One call site for every case: what it gives, or how it died.
sub call_m { my $inv = shift; my $r = eval { $inv->m }; defined $r ? $r : "died: " . ($@ =~ /^(.*)/)[0] }
sub call_can { my $inv = shift; my $c = $inv->can("m"); $c ? $c->($inv) : "none" }
sub call_does { my $inv = shift; $inv->DOES("Base") ? "does" : "not" }

@cases = (
    # [what, class set-up, invocant, result before, the change, result after]
    ["the method redefined", 'sub Redef::m { "one" }', 'Redef', "one",
        'sub Redef::m { "two" }', "two"],
    ["a code reference assigned to the glob", 'sub Cref::m { "one" }', 'Cref', "one",
        '*Cref::m = sub { "code" }', "code"],
    ["another glob assigned to the glob", 'sub Gas::m { "one" } sub Other::m { "other" }', 'Gas', "one",
        '*Gas::m = *Other::m', "other"],
    ["\@ISA changed", 'sub IsaA::m { "a" } sub IsaB::m { "b" } @Isa::ISA = ("IsaA")', 'Isa', "a",
        '@Isa::ISA = ("IsaB")', "b"],
    ["a parent pushed onto \@ISA", 'sub PushB::m { "b" } @Push::ISA = ("PushA")', 'Push', "died",
        'push @Push::ISA, "PushB"', "b"],
    ["inherited, then defined in the class", 'sub LateP::m { "parent" } @Late::ISA = ("LateP")', 'Late', "parent",
        'sub Late::m { "own" }', "own"],
    ["inherited, then defined in a nearer parent",
        'sub NearR::m { "root" } @NearP::ISA = ("NearR"); @Near::ISA = ("NearP")', 'Near', "root",
        '*NearP::m = sub { "near" }', "near"],
    ["a method added to a subclass later", 'sub SubP::m { "parent" } @SubC::ISA = ("SubP")', 'SubP', "parent",
        'sub SubC::m { "child" }', "parent"],
    ["the stash entry deleted, an inherited one left", 'sub DelP::m { "parent" } sub Del::m { "own" } @Del::ISA = ("DelP")',
        'Del', "own", 'delete $Del::{m}', "parent"],
    ["the stash entry deleted, nothing left", 'sub Gone::m { "own" }', 'Gone', "own", 'delete $Gone::{m}', "died"],
    ["the sub undefined", 'sub Undef::m { "own" }', 'Undef', "own", 'undef &Undef::m', "died"],
    ["the class's stash emptied and filled again", 'sub Empty::m { "old" }', 'Empty', "old",
        'undef %Empty::; eval q{sub Empty::m { "new" }}', "new"],
    ["AUTOLOAD, then a real method",
        'package Auto; sub AUTOLOAD { our $AUTOLOAD; "auto $AUTOLOAD" }', 'Auto',
        "auto Auto::m", 'sub Auto::m { "real" }', "real"],
    ["a real method, then AUTOLOAD",
        'package Back; sub AUTOLOAD { our $AUTOLOAD; "auto $AUTOLOAD" } sub m { "real" }', 'Back', "real",
        'delete $Back::{m}', "auto Back::m"],
    ["an inherited AUTOLOAD", 'package AutoP; sub AUTOLOAD { our $AUTOLOAD; "auto $AUTOLOAD" } @AutoC::ISA = ("AutoP")',
        'AutoC', "auto AutoC::m", 'sub AutoP::m { "parent" }', "parent"],
    ["a universal method added", '', 'Univ', "died", 'sub UNIVERSAL::m { "universal" }', "universal"],
    ["a universal method hidden by the class's own", '', 'Hide', "universal", 'sub Hide::m { "own" }', "own"],
);
plan(4 * @cases + 14);

for my $c (@cases) {
    my ($what, $setup, $class, $before, $change, $after) = @$c;
    eval $setup;
    my @inv = ($class, bless({}, $class));
    for my $step ([before => $before], [after => $after]) {
        my ($when, $want) = @$step;
        for my $inv (@inv) {
            my $got = call_m($inv);
            ok(index($got, $want) == 0 && call_m($inv) eq $got,
               "$what: $when, on " . (ref $inv ? "an object" : "the class name") . " ($got)");
        }
        next if $when eq "after";
        eval $change;
        die $@ if $@;
    }
}

# Two classes in turn from one call site.
sub Left::m { "left" }
sub Right::m { "right" }
my @seen = map { call_m($_) } (bless({}, "Left"), "Right", bless({}, "Right"), "Left", bless({}, "Left"));
ok("@seen" eq "left right right left left", "two classes in turn from one call site (@seen)");
*Right::m = sub { "right again" };
@seen = map { call_m($_) } (bless({}, "Left"), bless({}, "Right"), bless({}, "Left"));
ok("@seen" eq "left right again left", "one of them changed meanwhile (@seen)");

# An object blessed into another class between calls.
my $obj = bless {}, "Left";
my @rebless = (call_m($obj));
bless $obj, "Right";
push @rebless, call_m($obj);
ok("@rebless" eq "left right again", "an object blessed again (@rebless)");

# can and DOES are methods too: the universal ones, then a class's own.
@CanP::ISA = ("Base");
sub CanP::m { "m of " . (ref($_[0]) || $_[0]) }
my $cp = bless {}, "CanP";
ok(call_can($cp) eq "m of CanP", "can finds the method");
ok(call_can("CanP") eq "m of CanP", "can on the class name");
*CanP::m = sub { "new m" };
ok(call_can($cp) eq "new m", "can finds the method redefined");
ok(call_does($cp) eq "does", "DOES through \@ISA");
@CanP::ISA = ();
ok(call_does($cp) eq "not", "DOES after \@ISA emptied");
*CanP::can = sub { sub { "own can" } };
*CanP::DOES = sub { 1 };
ok(call_can($cp) eq "own can", "the class's own can");
ok(call_does($cp) eq "does", "the class's own DOES");

# A local definition is seen inside its scope and gone after it.
sub Loc::m { "global" }
my @loc;
{
    local *Loc::m = sub { "local" };
    push @loc, call_m("Loc");
}
push @loc, call_m("Loc");
ok("@loc" eq "local global", "a local glob and its end (@loc)");

# The code a cache kept is not called once its class has been freed and another class made.
for my $round (1 .. 3) {
    eval qq{sub Fresh::m { "round $round" }};
    my $got = call_m(bless {}, "Fresh");
    undef %Fresh::;
    delete $main::{"Fresh::"};
    ok($got eq "round $round", "a class made again, round $round ($got)");
}
done();
