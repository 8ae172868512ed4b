# base and parent: loading each class's module once and adding the classes to @ISA
BEGIN { unshift @INC, "fixtures" }
my @cases;
sub check { push @cases, [@_] }

package Defined; sub kind { "defined here" }
package Child;
use parent 'ParentKit';
package Child2;
use parent 'ParentKit', 'Deep::Kit';
package Local;
use parent -norequire, 'Defined';
package Based;
use base 'BaseKit';
package BasedTwice;
use base qw(BaseKit Defined);
package main;

check(Child->kind, "parent kit", "parent loads the module and inherits from it");
check("@Child2::ISA", "ParentKit Deep::Kit", "several parents in order, a nested name found as a path");
check($ParentKit::loads, 1, "a module is loaded once");
check(Local->kind . " @Local::ISA", "defined here Defined", "-norequire inherits without loading");
check(Based->kind, "base kit", "base loads the module and inherits from it");
check("@BasedTwice::ISA", "BaseKit Defined", "base accepts a class defined in the script");
check($BaseKit::loads, 1, "base loads a module once");

my $ok = eval { package Orphan; base->import("NoSuchClassAnywhere"); 1 };
check($ok ? "loaded" : index($@, "Base class package \"NoSuchClassAnywhere\" is empty.\n"), 0, "base refuses an empty class with no module");
$ok = eval { package Broken; base->import("BaseBroken"); 1 };
check($ok ? "loaded" : substr($@, 0, index($@, "\n") + 1), "BaseBroken refuses to load\n", "base passes on the error of a module that fails");
$ok = eval { package Missing; parent->import("NoSuchParentKit"); 1 };
check($ok ? "loaded" : index($@, "Can't locate NoSuchParentKit.tmd in \@INC"), 0, "parent fails for a module it cannot find");
base->import("Defined");
check(scalar(@main::ISA), 1, "base run from main adds to main's \@ISA");
base->import("Defined");
check(scalar(@main::ISA), 1, "and adds a class only once");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
