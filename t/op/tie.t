# tie, tied and untie: scalars, arrays, hashes and handles bound to objects, self-ties, UNTIE and errors
my @cases;
sub check { push @cases, [@_] }

package Doubler;
sub TIESCALAR { my ($class, $v) = @_; bless { v => $v, reads => 0 }, $class }
sub FETCH { $_[0]{reads}++; $_[0]{v} }
sub STORE { $_[0]{v} = $_[1] * 2 }
package UpperHash;
sub TIEHASH { bless { h => {} }, shift }
sub FETCH { uc $_[0]{h}{$_[1]} }
sub STORE { $_[0]{h}{$_[1]} = $_[2] }
sub EXISTS { exists $_[0]{h}{$_[1]} }
sub DELETE { delete $_[0]{h}{$_[1]} }
sub FIRSTKEY { my @k = sort keys %{ $_[0]{h} }; $k[0] }
sub NEXTKEY { my @k = sort keys %{ $_[0]{h} }; for my $i (0 .. $#k) { return $k[$i + 1] if $k[$i] eq $_[1] } undef }
sub UNTIE { $main::untie_count = $_[1] }
package Squares;
sub TIEARRAY { bless [], shift }
sub FETCH { $_[1] * $_[1] }
sub FETCHSIZE { 4 }
package Handle;
sub TIEHANDLE { bless {}, shift }
package Itself;
sub TIESCALAR { my ($class, $ref) = @_; bless $ref, $class }
sub FETCH { "itself" }
package Plain;
sub TIESCALAR { 42 }
package main;

my $obj = tie my $s, 'Doubler', 5;
check("$s $s", "5 5", "a tied scalar reads through FETCH");
check(ref($obj) . " " . $obj->{reads}, "Doubler 2", "tie returns the object");
$s = 4;
check($s, 8, "and writes through STORE");
check(ref tied $s, "Doubler", "tied gives the object");
check(untie($s) ? 1 : 0, 1, "untie is true");
check(defined(tied $s) ? 1 : 0, 0, "and the scalar is no longer tied");

tie my %h, 'UpperHash';
$h{b} = "y";
$h{a} = "x";
check("$h{a} " . join(",", keys %h) . " " . (exists $h{b} ? 1 : 0), "X a,b 1", "a tied hash");
my $keep = tied %h;
untie %h;
check($main::untie_count, 1, "UNTIE hears of the references still held");
undef $keep;

tie my @a, 'Squares';
check("@a", "0 1 4 9", "a tied array");
tie *FH, 'Handle';
check(ref tied(*FH), "Handle", "a tied handle");
check(defined(tied *NEVER_OPENED) ? 1 : 0, 0, "a handle that was never tied");

my $x;
tie $x, 'Itself', \$x;
check($x . " " . ref(tied $x), "itself Itself", "a scalar tied to itself");
my $plain = tie my $p, 'Plain';
check($plain . " " . (defined(tied $p) ? 1 : 0), "42 0", "a constructor returning no object ties nothing");

my $ok = eval { tie my $y, 'NoSuchClass'; 1 }; my $line = __LINE__;
check($ok ? "tied" : $@, "Can't locate object method \"TIESCALAR\" via package \"NoSuchClass\" at tie.t line $line.\n",
      "a class that is not loaded");
$ok = eval { my %self; tie %self, 'SelfHash', \%self; 1 };
check($ok ? "tied" : substr($@, 0, 48), "Self-ties of arrays and hashes are not supported", "a hash cannot be tied to itself");
package SelfHash; sub TIEHASH { bless $_[1], $_[0] }
package main;

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
