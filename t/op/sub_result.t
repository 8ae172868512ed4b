# A sub's scalar result: a value of its own each time it is kept, references and objects living exactly as
# long as before, results of recursion and of nested calls intact.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

sub num { return $_[0] * 2 }
sub str { my $s = "v$_[0]"; return $s }
my @refs = map { \ scalar(num($_)) } 1 .. 3;
case("a reference to each result is its own", join(",", map { $$_ } @refs), "2,4,6");
my @kept;
push @kept, scalar(str($_)) for 1 .. 3;
case("kept results", "@kept", "v1 v2 v3");
my @aliases;
for my $v (scalar(str(7))) { $v .= "!"; push @aliases, $v }
case("an alias to a result may change it", "@aliases " . str(8), "v7! v8");
sub fib { my $n = shift; return $n < 2 ? $n : fib($n - 1) + fib($n - 2) }
case("recursion", fib(15), 610);
case("nested calls", num(num(num(1))) . " " . str(str(1)), "8 vv1");
case("two calls in one expression", num(1) + num(2) * num(3), 26);
sub undef_result { return undef }
case("an undefined result", defined(undef_result()) ? "def" : "undef", "undef");
sub empty { return }
case("an empty return in scalar context", defined(scalar(empty())) ? "def" : "undef", "undef");
my $u = "\x{263a}";
sub wide { return $u . "x" }
case("a UTF-8 result", length(wide()) . " " . (wide() eq "\x{263a}x" ? "same" : "differs"), "2 same");

my @events;
{ package Obj; sub new { bless { n => $_[1] } } sub DESTROY { push @events, "gone $_[0]{n}" } }
sub make { my $o = Obj->new($_[0]); return $o }
{
    my $o = make(1);
    push @events, "made";
}
push @events, "after block";
case("an object returned is destroyed when its last holder goes", "@events", "made gone 1 after block");
@events = ();
make(2);
push @events, "next statement";
case("an object result dropped at once", "@events", "gone 2 next statement");
@events = ();
sub make_str { my $o = Obj->new($_[0]); return "s" }
my $r = make_str(3);
case("an object local to the sub goes with the sub", "@events $r", "gone 3 s");
sub counter { my $n = 0; return sub { return ++$n } }
my $c = counter();
$c->();
case("a closure's result", $c->() + $c->(), 5);
"ab" =~ /(b)/;
sub capture { return $1 }
case("a capture variable's value", capture(), "b");
my @m = map { my $x = num($_); $x } 1 .. 2;
case("in a map block", "@m", "2 4");
run_cases();
