# `$x = f(...)` and `my $x = f(...)`: the result lands in $x exactly as an assignment after the call would put
# it there, whatever $x and the result are: tied, read-only, captured by closures or aliased through the
# arguments, an object, an overloaded object, an lvalue sub's result, a die in the sub, a sub redefined in the
# loop; what destructors that run as the sub ends see of $x, and in which order objects go.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";
no warnings 'redefine';

sub died { my $code = shift; eval { $code->(); 1 } ? "lived" : ($@ =~ /^(.*?) at /)[0] }
sub num { $_[0] * 2 }
sub str { "s" x $_[0] }

my $x;
$x = num(4);
my $y = num(5);
case("a plain assignment and a my", "$x $y", "8 10");
$x = str(300);
case("a long string", length $x, 300);
$x = str(2);
case("a number, then a string", $x, "ss");
my $z = ($x = num(3)) + 1;
case("the assignment's value", "$x $z", "6 7");

my @got;
for my $i (1 .. 3) {
    my $t = num($i);
    $x = num($i);
    push @got, "$t/$x";
    *num = sub { $_[0] * 3 } if $i == 1;
}
case("redefined mid-loop", "@got", "2/2 6/6 9/9");
*num = sub { $_[0] * 2 };

sub ctx { wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
sub several { return (1, 2, 3) }
sub none { return }
sub undef_value { undef }
$x = ctx(); case("the call's context", $x, "scalar");
$x = several(); case("the last of several", $x, 3);
$x = 5; $x = none(); case("no value", defined $x ? "defined" : "undef", "undef");
$x = 5; $x = undef_value(); case("undef", defined $x ? "defined" : "undef", "undef");

# A die in the sub leaves $x as it was.
sub dies { die "no\n" if $_[0]; 7 }
$x = "before";
eval { $x = dies(1) };
case("a die leaves \$x", $x, "before");
eval { my $m = "kept"; $m = dies(1); };
$x = dies(0);
case("and the next call stores", $x, 7);

# Tied: one store of the result.
{
    package Log;
    sub TIESCALAR { bless { log => [] }, shift }
    sub FETCH { push @{ $_[0]{log} }, "F"; "fetched" }
    sub STORE { push @{ $_[0]{log} }, "S:$_[1]" }
}
{
    tie my $t, "Log";
    $t = num(21);
    case("a tied \$x: one store", join(",", @{ tied($t)->{log} }), "S:42");
}

# Read-only: the assignment's own message.
case("a read-only \$x", died(sub { for my $r (1) { $r = num(1) } }), "Modification of a read-only value attempted");

# Captured by a closure: the closure sees the value from the sub's end on, not while the sub's frame is undone.
{
    package Guard;
    sub new { my ($c, $f) = @_; bless { f => $f }, $c }
    sub DESTROY { $_[0]{f}->() }
}
my $cap = "old";
my $seen;
sub guarded { my $g = Guard->new(sub { $seen = $cap }); "new" }
$cap = guarded();
case("a closure's variable seen as the sub ends", "$seen $cap", "old new");
my $lex = "old";
my $seen2;
my $gref = sub { my $g = Guard->new(sub { $seen2 = $lex }); "new" };
sub call_it { $gref->() }
$lex = call_it();
case("a variable a closure holds, through a named call", "$seen2 $lex", "old new");

# Aliased through the arguments without being named there: map's $_ is $x itself.
our $alias;
sub keeps_alias { $alias = \$_[0]; my $g = Guard->new(sub { $seen = ${$alias} }); "after" }
my $al = "before";
map { $al = keeps_alias($_) } $al;
case("an argument aliased to \$x, read as the sub ends", "$seen $al", "before after");

# Objects: the old value of $x goes after the sub's own objects, as it would in a later assignment.
my @order;
{
    package Noted;
    sub new { my ($c, $n) = @_; bless { n => $n }, $c }
    sub DESTROY { push @order, $_[0]{n} }
}
sub make { my $inner = Noted->new("inner"); Noted->new("made $_[0]") }
my $obj = Noted->new("first");
$obj = make(1);
case("an object replaced by a new one", join(",", @order), "inner,first");
case("the new object held", ref $obj ? $obj->{n} : "none", "made 1");
@order = ();
undef $obj;

{
    package Ovl;
    use overload '""' => sub { "str" }, '0+' => sub { 9 }, fallback => 1;
}
sub ovl { bless {}, "Ovl" }
$x = ovl();
case("an overloaded object is kept as it is", ref($x) . " $x", "Ovl str");
$x = num(1);
case("and a number replaces it", $x, 2);

# An lvalue sub's result is a copy.
our $lv = "lv";
sub lvs :lvalue { $lv }
$x = lvs();
$x .= "!";
case("an lvalue sub's result copied", "$lv $x", "lv lv!");

# Closures over each iteration's `my`.
my @subs;
for my $i (1 .. 3) { my $v = num($i); push @subs, sub { $v } }
case("each iteration's variable kept by its closure", join(",", map { $_->() } @subs), "2,4,6");

# Recursion, with the result assigned at every depth.
sub fact { my $n = shift; my $r = $n <= 1 ? 1 : 0; $r = $n * fact($n - 1) if $n > 1; $r }
sub depth { my $n = shift; my $r; $r = $n ? depth($n - 1) : "bottom"; $r }
case("recursion", fact(10) . " " . depth(5), "3628800 bottom");

# A sub handing back $x itself, native code, AUTOLOAD.
my $self_val = "self";
sub gives_self { $self_val }
$self_val = gives_self();
case("the sub hands back \$x itself", $self_val, "self");
$x = utf8::is_utf8("\x{100}");
case("native code", $x, 1);
{
    package Auto;
    our $AUTOLOAD;
    sub AUTOLOAD { "auto" }
    sub run { my $r; $r = nothing(1); my $s = nothing(2); "$r $s" }
}
case("AUTOLOAD", Auto::run(), "auto auto");

# A sub that changes $x and then returns.
my $changed = 1;
sub changes { $changed = 100; 5 }
$changed = changes();
case("the sub assigns \$x itself first", $changed, 5);

run_cases();
