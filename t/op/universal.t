# UNIVERSAL's isa, can, DOES and VERSION, by class name and by object
package Base;
sub new { return bless {}, shift }
sub hello { return "hello" }
package Derived;
@Derived::ISA = ("Base");
package Role;
sub isa { return $_[1] eq "Player" ? 1 : 0 }
package Versioned;
$Versioned::VERSION = 1.5;
package Dotted;
$Dotted::VERSION = "v1.2.3";
package NoVersion;
sub exists_here { 1 }
package main;

my $obj = Derived->new;
my $show = sub { my ($v) = @_; return defined $v ? ($v ? "yes" : "no") : "undef" };
my @cases = (
    [sub { UNIVERSAL::isa([], "ARRAY") }, "yes", "an unblessed array reference is an ARRAY"],
    [sub { UNIVERSAL::isa({}, "ARRAY") }, "no", "a hash reference is not an ARRAY"],
    [sub { UNIVERSAL::isa(undef, "Base") }, "undef", "an undefined invocant gives undef"],
    [sub { UNIVERSAL::isa("", "Base") }, "undef", "an empty string gives undef"],
    [sub { Derived->isa("UNIVERSAL") }, "yes", "every class is a UNIVERSAL"],
    [sub { $obj->isa("Base") }, "yes", "an object is its parent class"],
    [sub { $obj->isa("main::Base") }, "yes", "the parent spelled with the main prefix"],
    [sub { $obj->isa("Derived") }, "yes", "an object is its own class"],
    [sub { $obj->isa("HASH") }, "yes", "an object is its referent's type"],
    [sub { $obj->isa("Role") }, "no", "an unrelated class"],
    [sub { Base->isa("Derived") }, "no", "a parent is not its child"],
    [sub { ref(Derived->can("hello")) }, "yes", "can finds an inherited method"],
    [sub { Derived->can("hello") == \&Base::hello }, "yes", "can returns the method itself"],
    [sub { $obj->can("nothing") }, "undef", "can of a missing method"],
    [sub { Nowhere->can("hello") }, "undef", "can of a class without a stash"],
    [sub { UNIVERSAL::can([], "hello") }, "undef", "can of an unblessed reference"],
    [sub { ref(Derived->can("can")) }, "yes", "can finds UNIVERSAL's own methods"],
    [sub { $obj->DOES("Base") }, "yes", "DOES follows isa"],
    [sub { Role->DOES("Player") }, "yes", "DOES calls an overridden isa"],
    [sub { Role->DOES("Role") }, "yes", "DOES of the class itself needs no call"],
    [sub { Role->DOES("Other") }, "no", "DOES with the overridden isa refusing"],
    [sub { Versioned->VERSION }, "yes", "VERSION gives the class's version"],
    [sub { Versioned->VERSION eq "1.5" }, "yes", "the version as declared"],
    [sub { Versioned->VERSION(1.2) eq "1.5" }, "yes", "a lower requirement passes"],
    [sub { Versioned->VERSION(1.5) eq "1.5" }, "yes", "an equal requirement passes"],
    [sub { Dotted->VERSION(v1.2.2) eq "v1.2.3" }, "yes", "a dotted requirement against a dotted version"],
    [sub { NoVersion->VERSION }, "undef", "a class without a version gives undef"],
    [sub { (bless [], "Versioned")->VERSION eq "1.5" }, "yes", "an object asks its class"],
    [sub { $obj->VERSION }, "undef", "a version is not inherited"],
    [sub { Role->isa("Base") }, "no", "before a parent is added"],
    [sub { push @Role::ISA, "Base"; UNIVERSAL::isa("Role", "Base") }, "yes", "after a parent is added"],
);
# What a failed version check says, caught as a use statement or a method call would be.
BEGIN { $Loaded::VERSION = "1.5"; $INC{"Loaded.tmd"} = 1; $Bare::x = 1; $INC{"Bare.tmd"} = 1 }
my @failures = (
    ['use Loaded 2', "Loaded version 2 required--this is only version 1.5", "use with too high a version"],
    ['use Loaded v2', "Loaded version v2.0.0 required--this is only version v1.500.0",
     "a dotted requirement prints both in dotted form"],
    ['use Loaded 1.2', "", "use with a version that is low enough"],
    ['use Bare 1', 'Bare does not define $Bare::VERSION--version check failed', "use of a module without a version"],
    ['Nowhere->VERSION(1)', "Nowhere defines neither package nor VERSION--version check failed",
     "a version check of a class that does not exist"],
    ['UNIVERSAL::VERSION([])', "Cannot find version of an unblessed reference", "an unblessed reference has no class"],
    ['UNIVERSAL::isa([])', "Usage: UNIVERSAL::isa(reference, kind)", "isa with one argument"],
    ['UNIVERSAL::DOES(1)', "Usage: invocant->DOES(kind)", "DOES with one argument"],
    ['[]->DOES("X")', 'Can\'t call method "DOES" on unblessed reference', "DOES names itself in the method call's message"],
);
print "1..", @cases + @failures, "\n";
my $n = 0;
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = $show->($code->());
    $n++;
    print $got eq $want ? "" : "not ", "ok $n - $what", $got eq $want ? "" : " (got $got)", "\n";
}
for my $case (@failures) {
    my ($code, $want, $what) = @$case;
    my $got = eval "$code; 1" ? "" : substr($@, 0, index($@, " at "));
    $n++;
    print $got eq $want ? "" : "not ", "ok $n - $what", $got eq $want ? "" : " (got $got)", "\n";
}
