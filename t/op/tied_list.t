# List mutators, join, reverse and sort on a tied array: each goes through the tie class's methods and
# gives the same result as on a plain array.
package Rec;
our @log;
sub TIEARRAY { my ($class) = @_; return bless { a => [] }, $class }
sub FETCH { push @log, "FETCH"; return $_[0]{a}[$_[1]] }
sub STORE { push @log, "STORE"; $_[0]{a}[$_[1]] = $_[2] }
sub FETCHSIZE { return scalar @{ $_[0]{a} } }
sub STORESIZE { $#{ $_[0]{a} } = $_[1] - 1 }
sub EXTEND { }
sub CLEAR { push @log, "CLEAR"; @{ $_[0]{a} } = () }
sub PUSH { my $self = shift; push @log, "PUSH"; push @{ $self->{a} }, @_ }
sub POP { push @log, "POP"; return pop @{ $_[0]{a} } }
sub SHIFT { push @log, "SHIFT"; return shift @{ $_[0]{a} } }
sub UNSHIFT { my $self = shift; push @log, "UNSHIFT"; unshift @{ $self->{a} }, @_ }
sub SPLICE { my $self = shift; push @log, "SPLICE"; my $off = shift; my $len = shift; return splice @{ $self->{a} }, $off, $len, @_ }

package main;
use Testkit;
plan(8);
sub used { my ($m) = @_; my @hit = grep { $_ eq $m } @Rec::log; @Rec::log = (); return scalar @hit }

my @t;
tie @t, 'Rec';
push @t, 3, 1, 2;
ok(used("PUSH") == 1 && join(",", @t) eq "3,1,2", 'push calls PUSH once');
unshift @t, 9;
ok(used("UNSHIFT") == 1 && "@t" eq "9 3 1 2", 'unshift calls UNSHIFT');
my $p = pop @t;
my $s = shift @t;
ok($p == 2 && $s == 9 && "@t" eq "3 1", 'pop and shift give the ends');
my @gone = splice @t, 0, 1, 7, 8;
ok(used("SPLICE") == 1 && "@gone" eq "3" && "@t" eq "7 8 1", 'splice calls SPLICE with the replacement');
ok(join("-", reverse @t) eq "1-8-7", 'reverse reads through FETCH');
my @sorted = sort { $a <=> $b } @t;
ok("@sorted" eq "1 7 8", 'sort of a tied array');
@t = sort { $a <=> $b } @t;
ok(join(",", @{ (tied @t)->{a} }) eq "1,7,8", 'an in-place sort stores through the tie');
@Rec::log = ();
@t = reverse @t;
ok("@t" eq "8 7 1" && used("STORE") == 2, 'an in-place reverse stores each swapped element');
done();
