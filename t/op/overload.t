# operator overloading through methods named "(" and the operator, and the "()" fallback carrier
print "1..14\n";
package Num;
sub new { my ($class, $v) = @_; return bless { v => $v }, $class }
sub val { my ($x) = @_; return ref $x ? $x->{v} : $x }
*{"Num::()"} = sub {};
*{"Num::(+"} = sub { my ($a, $b) = @_; return Num->new(Num::val($a) + Num::val($b)) };
*{"Num::(-"} = sub { my ($a, $b, $swapped) = @_; my $r = Num::val($a) - Num::val($b); $r = -$r if $swapped; return Num->new($r) };
*{"Num::(<=>"} = sub { my ($a, $b, $swapped) = @_; my $r = Num::val($a) <=> Num::val($b); return $swapped ? -$r : $r };
*{"Num::(\"\""} = sub { my ($a) = @_; return "Num(" . $a->{v} . ")" };
*{"Num::(bool"} = sub { my ($a) = @_; return $a->{v} != 0 };
our $destroyed = 0;
sub DESTROY { $Num::destroyed++ }
# declaring overloading anywhere makes every class's table be rebuilt
$Num::OVERLOAD{dummy} = 1;
package main;
my $a = Num->new(2);
my $b = $a + 3;
print "not " unless ref $b eq "Num" && $b->{v} == 5; print "ok 1 # + calls its method\n";
my $c = 10 - $a;
print "not " unless $c->{v} == 8; print "ok 2 # swapped operands say so\n";
my $d = $a;
$d += 4;
print "not " unless $d->{v} == 6 && $a->{v} == 2; print "ok 3 # += falls back to +, the original is untouched\n";
print "not " unless $a < $b; print "ok 4 # < through <=>\n";
print "not " if $b < $a; print "ok 5\n";
print "not " unless $b == 5; print "ok 6 # == through <=> against a plain number\n";
print "not " unless "$a" eq "Num(2)"; print "ok 7 # string conversion\n";
print "not " unless "" . $b eq "Num(5)"; print "ok 8 # concatenation uses the string conversion\n";
my $zero = Num->new(0);
print "not " if $zero; print "ok 9 # truth through bool\n";
print "not " unless $a; print "ok 10\n";
my $n = -$a;
print "not " unless ref $n eq "Num" && $n->{v} == -2; print "ok 11 # negation through subtraction from 0\n";
my $inc = Num->new(7);
$inc++;
print "not " unless ref $inc eq "Num" && $inc->{v} == 8; print "ok 12 # ++ through +\n";
my $before = $Num::destroyed;
{
    my $tmp = Num->new(1);
}
print "not " unless $Num::destroyed == $before + 1; print "ok 13 # the destructor runs when the last reference goes\n";
my $plain = bless {}, "Plain";
print "not " unless ref $plain eq "Plain"; print "ok 14 # a class without overloading is untouched\n";
