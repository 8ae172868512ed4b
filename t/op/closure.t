# Closures: anonymous subs capture the lexicals in scope where they are made, one capture per instance of
# the variable (per loop iteration, per call of the enclosing sub), shared among the subs made together;
# named subs see the file's lexicals; closures nest.
use Testkit;
plan(21);

# Each pass of a loop makes a new variable, so each closure keeps its own.
my @subs;
for my $i (1, 2, 3) { $subs[$i - 1] = sub { $i } }
ok($subs[0]->() == 1 && $subs[1]->() == 2 && $subs[2]->() == 3, "the foreach variable is captured per iteration");
my @inner;
my $n = 0;
while ($n < 3) { my $v = $n * 10; $inner[$n] = sub { $v = $v + 1; $v }; $n++ }
$inner[0]->();
ok($inner[0]->() == 2 && $inner[1]->() == 11 && $inner[2]->() == 21, "a my in a loop body is a new variable each pass");

# Each call of the enclosing sub makes new variables for the closures it returns.
sub make_counter { my $c = $_[0]; sub { $c = $c + 1; $c } }
my $ca = make_counter(10);
my $cb = make_counter(20);
$ca->();
ok($ca->() == 12 && $cb->() == 21, "closures from different calls do not share");

# Closures made together share the variable, and the variable is the one the enclosing scope sees.
sub pair { my $s = 0; (sub { $s = $s + $_[0] }, sub { $s }) }
my ($add, $get) = pair();
$add->(3);
$add->(4);
ok($get->() == 7, "two closures over one variable share it");
my $outer = 1;
my $bump = sub { $outer = $outer + 1 };
my $peek = sub { $outer };
$bump->();
ok($outer == 2 && $peek->() == 2, "a closure assigns the enclosing scope's variable itself");
$outer = 40;
ok($peek->() == 40, "and sees later assignments to it");

# Named subs see the file's lexicals, also after the definition assigns them.
my $file_level = 3;
sub read_file_level { $file_level }
sub write_file_level { $file_level = $_[0] }
write_file_level(8);
ok(read_file_level() == 8 && $file_level == 8, "named subs share the file lexical");

# A closure keeps its variables alive after the scope that declared them has ended.
my $kept;
{ my $gone = "still here"; $kept = sub { $gone } }
ok($kept->() eq "still here", "a captured variable outlives its block");

# Nested closures capture from every enclosing level.
sub outer_sub { my $x = $_[0]; my $mid = sub { my $y = $_[0]; sub { $x . $y } }; $mid }
my $mid = outer_sub("a");
my $ab = $mid->("b");
my $ac = $mid->("c");
ok($ab->() eq "ab" && $ac->() eq "ac", "a closure made inside a closure");
my $level = 1;
my $maker = sub { my $m = $_[0]; sub { $level . $m } };
my $m2 = $maker->(2);
my $m3 = $maker->(3);
$level = 9;
ok($m2->() eq "92" && $m3->() eq "93", "nested closures share the outermost variable");

# Recursion: each level has its own lexicals, and closures made at each level keep that level's.
sub levels { my $d = $_[0]; my $f = sub { $d }; $d > 0 ? levels($d - 1) . $f->() : $f->() }
ok(levels(3) eq "0123", "each recursion level captures its own variable");
my $fact;
$fact = sub { my $k = $_[0]; $k <= 1 ? 1 : $k * $fact->($k - 1) };
ok($fact->(6) == 720, "an anonymous sub calls itself through a captured variable");

# A closure's arguments are its own; the captured variable stays in place across calls.
my $total = 0;
my $acc = sub { my ($amount, $times) = @_; while ($times > 0) { $total = $total + $amount; $times-- } $total };
$acc->(2, 3);
ok($acc->(5, 1) == 11 && $total == 11, "arguments and captures together");

# A code reference to a closure stays the same sub; copies of it call the same instance.
my $orig = make_counter(0);
my $copy = $orig;
$orig->();
ok($copy->() == 2, "a copied code reference is the same closure");
ok(ref($orig) eq "CODE", "a closure is a code reference");

# A C-style for declares its variable once, so every closure made in it shares that one.
my @shared;
for (my $j = 0; $j < 3; $j++) { $shared[$j] = sub { $j } }
ok($shared[0]->() == 3 && $shared[2]->() == 3, "the variable of a for's first clause is one for all passes");

# A foreach variable is an alias: the closure keeps the element itself.
my @elems = (1, 2);
my @by_elem;
my $e_ix = 0;
for my $e (@elems) { $by_elem[$e_ix] = sub { $e }; $e_ix++ }
$elems[0] = 9;
ok($by_elem[0]->() == 9 && $by_elem[1]->() == 2, "a closure over a foreach alias sees the element change");

# Arrays and hashes are captured whole.
my @cap_a = (1, 2, 3);
my %cap_h;
my $size = sub { scalar(@cap_a) . $cap_a[-1] };
my $mark = sub { $cap_h{$_[0]} = 1 };
$cap_a[3] = 4;
$mark->("q");
ok($size->() eq "44" && exists $cap_h{q}, "captured arrays and hashes are the enclosing scope's");

# Inside the closure a my of the same name hides the capture; its initializer still reads the capture.
my $shade = 5;
my $doubled = sub { my $shade = $shade * 2; $shade };
ok($doubled->() == 10 && $shade == 5, "a closure's own my shadows the captured variable");

# A named sub sees the lexicals where it is written, not those of its caller.
my $where = "definition";
sub which_where { $where }
{ my $where = "caller"; ok(which_where() eq "definition", "lexical scope, not dynamic"); }

# The captured variables are freed with the last closure that holds them.
my $destroyed = 0;
sub Guard::DESTROY { $destroyed = $destroyed + 1 }
my $holder;
{ my $guard = bless {}, "Guard"; $holder = sub { $guard }; }
my $alive = $destroyed;
undef $holder;
ok($alive == 0 && $destroyed == 1, "a captured object lives as long as its closure");
done();
