# Objects: blessing and re-blessing, method calls by name and through a variable, inheritance through
# several levels and several parents, SUPER calls, AUTOLOAD, and when destructors run.
use Testkit;
plan(23);

package Animal;
sub new { my ($class, %args) = @_; my $self = bless { %args }, ref($class) || $class; $self->init; $self }
sub init { $_[0]{animal} = 1 }
sub kind { "animal" }
sub sound { "..." }
sub describe { my $self = $_[0]; $self->kind . " says " . $self->sound }
sub chain { "Animal" }
sub habitat { "land" }

package Dog;
@Dog::ISA = ("Animal");
sub init { $_[0]{dog} = 1; $_[0]->SUPER::init() }
sub sound { "woof" }
sub chain { "Dog>" . $_[0]->SUPER::chain() }

package Swimmer;
sub swim { "paddles" }
sub habitat { "water" }
sub sound { "splash" }
sub chain { "Swimmer" }

package WaterDog;
@WaterDog::ISA = ("Dog", "Swimmer");
sub kind { "water dog" }
sub chain { "WaterDog>" . $_[0]->SUPER::chain() }

package Puppy;
@Puppy::ISA = ("WaterDog");

package main;

my $p = Puppy->new(name => "rex");
ok(ref($p) eq "Puppy" && $p->{name} eq "rex", "a constructor inherited from three levels up blesses into the calling class");
ok($p->{dog} && $p->{animal}, "SUPER in an overriding method reaches the parent's method");
ok($p->describe eq "water dog says woof", "methods called on \$self dispatch on the object's class");
ok($p->swim eq "paddles", "a method found only in the second parent");
ok($p->chain eq "WaterDog>Dog>Animal", "SUPER follows the package a method was compiled in, not the object's class");
ok($p->habitat eq "land" && $p->sound eq "woof", "the first parent's line is searched to its root before the second parent");
ok($p->Swimmer::sound eq "splash" && $p->Animal::kind eq "animal", "a fully qualified method name starts its search at that class");
my $copy = $p->new(name => "pup");
ok(ref($copy) eq "Puppy" && $copy->{name} eq "pup", "a constructor called on an object uses the object's class");
my $indirect = new Dog(name => "fido");
ok(ref($indirect) eq "Dog" && Dog::->new->{dog} == 1, "indirect object syntax and a class name ending in ::");

# Method names and classes held in variables.
my $method = "describe";
my $class = "Dog";
my $qualified = "Swimmer::swim";
ok($p->$method eq "water dog says woof" && $p->$method() eq "water dog says woof" && $class->new->sound eq "woof"
    && $p->$qualified eq "paddles", "the method name or the class from a variable");
my $code = sub { ref($_[0]) . ":" . $_[1] };
ok($p->$code(5) eq "Puppy:5", "a code reference as the method gets the invocant first");
my $holder = { pet => $p };
ok($holder->{pet}->kind eq "water dog" && $holder->{pet}{name} eq "rex", "a method call on an element of a structure");

# Methods defined, and @ISA changed, after calls were made.
my $late = bless [], "Late";
@Late::ISA = ("Animal");
ok($late->kind eq "animal", "a class that gets its \@ISA at run time");
*Late::kind = sub { "late" };
ok($late->kind eq "late", "a method added at run time overrides the cached inherited one");
@Late::ISA = ("Swimmer");
ok($late->swim eq "paddles" && $late->kind eq "late", "a changed \@ISA is used at the next call");

# Blessing.
package Maker; sub make { bless {} } package main;
my $r = [];
my $before = "$r";
bless $r, "First";
ok("$r" eq "First=$before" && ref($r) eq "First" && ref(Maker::make()) eq "Maker",
    "a blessed reference shows its class before the referent's kind; one argument blesses into the current package");
bless $r, "Animal";
ok(ref($r) eq "Animal" && $r->kind eq "animal", "re-blessing moves the object to its new class");
my $v = 5;
my $blessed_code = bless sub { "code:$_[0]" }, "CodeObject";
sub CodeObject::name { "co" }
our $gs = 3;
my $blessed_glob = bless \*gs, "GlobObject";
ok(ref(bless(\$v, "ScalarObject")) eq "ScalarObject" && $blessed_code->(1) eq "code:1" && $blessed_code->name eq "co"
    && ref($blessed_glob) eq "GlobObject" && ${*$blessed_glob} == 3, "scalars, subs and globs can be blessed and keep working");

package Shown;
*{"Shown::()"} = sub { };
*{"Shown::(\"\""} = sub { "shown" };
$Shown::OVERLOAD{present} = 1;
package main;
my $o = bless {}, "Shown";
my $other = $o;
my @forms = ("$o");
bless $o, "Unshown";
$forms[1] = "$o";
bless $o, "Shown";
$forms[2] = "$other";
ok($forms[0] eq "shown" && $forms[1] ne "shown" && $forms[2] eq "shown",
    "re-blessing takes on or drops the new class's overloading, seen through every reference");

# AUTOLOAD.
package Auto;
sub new { bless {}, $_[0] }
sub AUTOLOAD { our $AUTOLOAD; "auto:$AUTOLOAD:" . scalar(@_) }
sub DESTROY { }
package main;
ok(Auto->new->anything(1, 2) eq "auto:Auto::anything:3" && Auto->class_call eq "auto:Auto::class_call:1",
    "a missing method goes to AUTOLOAD with its full name");

# Destructors.
our $log = "";
sub Node::DESTROY { my $s = $_[0]; $log = $log . "[" . $s->{n} . (exists $s->{kid} ? ">" . $s->{kid}{n} : "") . "]" }
sub Node::new { bless { n => $_[1] }, $_[0] }
sub Node::n { $_[0]{n} }
do { my $outer = bless { n => "outer", kid => Node->new("inner") }, "Node"; $log = $log . "in;"; };
ok($log eq "in;[outer>inner][inner]", "the outer object is destroyed first and still sees its parts");
$log = "";
Node->new("void");
$log = $log . ";";
my $name = Node->new("temp")->n;
$log = $log . ";";
ok($log eq "[void];[temp];" && $name eq "temp", "a temporary object is destroyed at the end of its statement");
$log = "";
my $one = Node->new("one");
my $two = $one;
undef $one;
my $after_first = $log;
$two = Node->new("two");
my @list = (Node->new("a0"), Node->new("a1"));
@list = ();
my %reg = (k => Node->new("h"));
delete $reg{k};
do { my $b = Node->new("b"); my $c = bless { n => "c", in => $b }, "Node"; };
sub Gone::DESTROY { $log = $log . "gone" }
do { my $re = bless {}, "Gone"; bless $re, "Kept"; };
ok($after_first eq "" && $log eq "[one][a1][a0][h][c][b]",
    "destroyed when the last reference goes: array elements from the end, a re-blessed object by its new class");
done();
