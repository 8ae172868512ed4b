# Sub calls: results by context, @_ as aliases, recursion, code references, & calls, AUTOLOAD,
# wantarray, lvalue subs and destructors.
use Testkit;
plan(15);

sub inc { $_[0] + 1 }
ok(inc(41) == 42, "a result in scalar context");

sub args { @_ }
my @r = args(4, 5, 6);
ok(scalar(@r) == 3, "all results in list context");
ok($r[2] == 6, "in order");

sub set_first { $_[0] = 5 }
my $v = 1;
set_first($v);
ok($v == 5, "assigning to \$_[0] assigns to the caller's variable");

sub fact { my $n = $_[0]; $n <= 1 ? 1 : $n * fact($n - 1) }
ok(fact(10) == 3628800, "recursion");

sub fresh { my $x = 10; $x }
my $a1 = fresh();
my $b1 = fresh();
$a1++;
ok($b1 == 10, "each call's result is a value of its own");

my $double = sub { $_[0] * 2 };
ok($double->(21) == 42, "a code reference called with ->");
ok(&$double(4) == 8, "a code reference called with &");

sub second { $_[1] }
sub pass_on { &second }
ok(pass_on(1, 2) == 2, "& without parentheses passes the caller's \@_ on");

sub AUTOLOAD { $AUTOLOAD }
ok(undefined_here(1) eq "main::undefined_here", "AUTOLOAD gets the name of the missing sub");

sub context { wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
my @c = context();
my $c = context();
ok($c[0] eq "list", "wantarray in list context");
ok($c eq "scalar", "wantarray in scalar context");

my $held = 3;
sub lv :lvalue { $held }
lv() = 9;
ok($held == 9, "an lvalue sub assigned to");

sub deep { my $d = $_[0]; $d < 150 ? deep($d + 1) : $d }
ok(deep(1) == 150, "recursion past the depth that warns");

my $destroyed = 0;
sub Obj::DESTROY { $destroyed++ }
sub make_and_drop { my $x = 1; my $o = bless \$x, "Obj"; 1 }
make_and_drop();
ok($destroyed == 1, "dropping an object calls its destructor");
done();
