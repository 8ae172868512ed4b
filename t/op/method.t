# Method calls: on objects and class names, computed names and code references, inheritance and the
# method cache following changes of @ISA and of the methods.
use Testkit;
plan(9);

my $value = 7;
my $dog = bless \$value, "Dog";
sub Dog::value { ${$_[0]} }
sub Dog::class_of { $_[0] }
sub Dog::second { $_[1] }

ok($dog->value == 7, "a method of the object's class");
ok(Dog->class_of eq "Dog", "a class method gets the class name");
ok($dog->second(3) == 3, "arguments follow the invocant");
my $name = "value";
ok($dog->$name() == 7, "a method name computed at run time");
my $code = sub { ref($_[0]) };
ok($dog->$code() eq "Dog", "a code reference as the method");

sub Cat::speak { "cat" }
sub Pet::speak { "pet" }
@Pup::ISA = ("Pet");
my $pup = bless \$value, "Pup";
ok($pup->speak eq "pet", "an inherited method");
ok($pup->speak eq "pet", "again, through the cache");
@Pup::ISA = ("Cat");
ok($pup->speak eq "cat", "a change of \@ISA is seen");
*Pup::speak = sub { "pup" };
ok($pup->speak eq "pup", "a method defined in the class itself is seen");
done();
