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
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = $show->($code->());
    $n++;
    print $got eq $want ? "" : "not ", "ok $n - $what", $got eq $want ? "" : " (got $got)", "\n";
}
