# next::method, next::can and maybe::next::method: chains through diamonds in C3 order, the caches and
# their invalidation when @ISA or methods change, and the croaks.
use Testkit;
use linorder;

{
    package Base;   sub new { bless {}, shift } sub hello { "Base" } sub only_base { "ob" }
    package Left;   our @ISA = ('Base'); sub hello { "Left>" . $_[0]->next::method }
    package Right;  our @ISA = ('Base'); sub hello { "Right>" . $_[0]->next::method }
    package Bottom; use linorder 'c3'; our @ISA = ('Left', 'Right');
    sub hello { "Bottom>" . $_[0]->next::method }
}
my $obj = Bottom->new;
is($obj->hello, "Bottom>Left>Right>Base", "next::method follows the C3 order through a diamond");
is(Bottom->hello, "Bottom>Left>Right>Base", "called on the class too");
is(Left->new->hello, "Left>Base", "the order is the object's class's, not the method's");

# the arguments pass through
{
    package Args1; sub m { join ",", "A1", @_[1 .. $#_] }
    package Args2; our @ISA = ('Args1'); sub m { my $s = shift; $s->next::method(@_, "two") }
}
is(Args2->m("one"), "A1,one,two", "next::method passes the arguments given");

# @ISA changes: the next-method cache and the linearisations are dropped
@Bottom::ISA = ('Right', 'Left');
is($obj->hello, "Bottom>Right>Left>Base", "a changed \@ISA changes the chain");
@Left::ISA = ();
is($obj->hello, "Bottom>Right>Base", "a parent's changed \@ISA too");
@Left::ISA = ('Base');

# methods defined or removed after a lookup was cached
{
    package Mid; our @ISA = ('Top'); sub greet { "Mid>" . ($_[0]->maybe::next::method || "none") }
    package Low; our @ISA = ('Mid');
}
is(Low->greet, "Mid>none", "maybe::next::method with nothing further");
is(Low->greet, "Mid>none", "and again from the cache");
eval 'package Top; sub greet { "Top" } 1' or die $@;
is(Low->greet, "Mid>Top", "a method defined later is found");
undef &Top::greet;
{
    no warnings;
    delete $Top::{greet};
}
is(Low->greet, "Mid>none", "and one taken away is no longer found");

# next::can
{
    package CanA; sub x { "A" }
    package CanB; our @ISA = ('CanA'); sub x { my $n = $_[0]->next::can; $n ? "B>" . $n->($_[0]) : "B" }
    sub y { defined($_[0]->next::can) ? "found" : "none" }
}
is(CanB->x, "B>A", "next::can gives the next method");
is(CanB->y, "none", "and undef when there is none");

# the croaks
{
    package NoNext; sub m { $_[0]->next::method }
}
dies_like(sub { NoNext->m }, qr/^No next::method 'm' found for NoNext at /, "next::method with nothing further");
dies_like(sub { NoNext->m }, qr/^No next::method 'm' found for NoNext at /, "and again, from the cached miss");
eval { next::method("NoNext") };
like($@, qr/^next::method\/next::can\/maybe::next::method must be used in method context/, "outside any method");

# the primitive itself: a missing flag is false, a string flag is read as a number
{
    package Prim1; sub m { "p1" }
    package Prim2; our @ISA = ('Prim1');
    sub m { main::wrap_str($_[0]) . "," . (defined(main::wrap_none($_[0])) ? "found" : "none") }
}
sub wrap_str { my $c = linorder::_nextcan($_[0], "1"); $c->($_[0]) }
sub wrap_none { linorder::_nextcan($_[0]) }
is(Prim2->m, "p1,found", "_nextcan with a string flag, and with none, through named wrappers");
dies_like(sub { &linorder::_nextcan() }, qr/^Usage: linorder::_nextcan\(self, throw\)/, "_nextcan without arguments");

# an anonymous sub is skipped: the next named sub below it is the method
{
    package AnonA; sub m { "A" }
    package AnonB; our @ISA = ('AnonA'); sub m { my $s = shift; my $f = sub { $s->next::method }; "B>" . $f->() }
}
is(AnonB->m, "B>A", "an anonymous sub inside the method is skipped");

# a sub reached through a second name is looked up by its own name
{
    package Alias1; sub real { "alias1" }
    package Alias2; our @ISA = ('Alias1'); sub real { "alias2>" . $_[0]->next::method }
}
*Alias2::other = \&Alias2::real;
is(Alias2->other, "alias2>alias1", "the method's own name decides, not the name it was called by");

# a parent without a package is skipped with a warning
{
    package Orphan; our @ISA = ('Nowhere', 'OrphanBase'); sub m { $_[0]->next::method }
    package OrphanBase; sub m { "base" }
}
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, @_ };
    use warnings;
    is(Orphan->m, "base", "a missing package in the order is passed over");
}

# deep chains and recursion through next::method
{
    my $prev = "Chain0";
    eval "package Chain0; sub depth { 0 } 1" or die $@;
    for my $i (1 .. 30) {
        eval "package Chain$i; our \@ISA = ('$prev'); sub depth { 1 + \$_[0]->next::method } 1" or die $@;
        $prev = "Chain$i";
    }
    is(Chain30->depth, 30, "a chain of 30 classes");
}

done();
