# The overload pragma: operators by code or by method name, fallback, nomethod, taking operators back,
# the questions Overloaded, Method and StrVal, and constant handlers
my @cases;
sub check { push @cases, [@_] }
my @warnings;
BEGIN { $SIG{__WARN__} = sub { push @warnings, $_[0] } }

package Typo;
{ use warnings; use overload 'plus' => sub { 1 }; } our $warned_line = __LINE__;
{ no warnings; use overload 'minus' => sub { 1 }; }
{ use warnings; no warnings 'overload'; use overload 'times' => sub { 1 }; }

package Money;
use overload
    '+' => \&add,
    '-' => sub { my ($x, $y, $swapped) = @_; Money->new($swapped ? $y - $x->{cents} : $x->{cents} - (ref $y ? $y->{cents} : $y)) },
    '""' => 'as_text',
    '==' => sub { $_[0]->{cents} == (ref $_[1] ? $_[1]->{cents} : $_[1]) };
sub new { my ($class, $cents) = @_; bless { cents => $cents }, $class }
sub add { my ($x, $y) = @_; Money->new($x->{cents} + (ref $y ? $y->{cents} : $y)) }
sub as_text { "\$" . $_[0]->{cents} }

package Loose;
use overload '""' => sub { "loose" }, fallback => 1;
sub new { bless {}, shift }

package Strict;
use overload '+' => sub { 1 }, fallback => 0;
sub new { bless {}, shift }

package Catchall;
use overload nomethod => sub { "nomethod $_[3]" };
sub new { bless {}, shift }

package Inherits;
our @ISA = ('Money');

package Retracted;
use overload '+' => sub { "plus" }, '-' => sub { "minus" };
no overload '-';
sub new { bless {}, shift }

package Plain;
sub new { bless {}, shift }

package main;
my $m = Money->new(150);
check("" . ($m + 25), "\$175", "an operator given as a code reference");
check("" . (200 - $m), "\$50", "the swapped flag");
check("$m", "\$150", "an operator given as a method name");
check($m == 150 ? "eq" : "ne", "eq", "a comparison");
check("" . (Inherits->new(5) + 1), "\$6", "overloading is inherited");
check("" . Loose->new . "!", "loose!", "fallback lets concatenation use the string form");
check(Loose->new eq "loose" ? "eq" : "ne", "eq", "and string comparison");
my $ok = eval { my $x = Strict->new; my $y = $x - 1; 1 };
check($ok ? "worked" : substr($@, 0, 31), "Operation \"-\": no method found,", "a false fallback refuses a missing operator");
check(Catchall->new * 2, "nomethod *", "nomethod gets the operator's name");
check(Retracted->new + 1, "plus", "a declared operator");
$ok = eval { my $x = Retracted->new - 1; 1 };
check($ok ? "worked" : substr($@, 0, 31), "Operation \"-\": no method found,", "no overload takes an operator back");

check(overload::Overloaded($m) ? 1 : 0, 1, "Overloaded of an object");
check(overload::Overloaded("Inherits") ? 1 : 0, 1, "Overloaded of an inheriting class");
check(overload::Overloaded(Plain->new) ? 1 : 0, 0, "Overloaded of a plain object");
check(overload::Method($m, "+") == \&Money::add ? 1 : 0, 1, "Method gives the code of an operator");
check(overload::Method($m, '""') == \&Money::as_text ? 1 : 0, 1, "Method resolves a method name");
check(defined(overload::Method($m, "*")) ? 1 : 0, 0, "Method of an operator not declared");
my $raw = overload::StrVal($m);
check(substr($raw, 0, 11), "Money=HASH(", "StrVal ignores the string conversion");

{
    package Constants;
    BEGIN { overload::constant(integer => sub { $_[1] * 2 }) }
    main::check(21, "42", "an integer constant handler");
}
check(21, "21", "the handler ends with its scope");

check(join("", @warnings), "overload arg 'plus' is invalid at overload.t line $Typo::warned_line.\n",
      "an unknown key warns at the declaration, only where overload warnings are on");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
