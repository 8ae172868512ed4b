# die: messages with and without a newline, lists, objects, the empty list, $@ propagation, and what an
# eval block that died leaves behind.
use Testkit;
plan(30);

my $file = __FILE__;

# ---- the message: each case dies inside an eval block at a known line
my @messages = (
    [sub { die "plain\n" },        "plain\n",                          "a message ending in a newline is kept as it is"],
    [sub { die "where" },          "where at $file line " . __LINE__ . ".\n", "without a newline the place is added"],
    [sub { die "a", "b", "\n" },   "ab\n",                             "a list is joined without a separator"],
    [sub { die "x", 1 + 1 },       "x2 at $file line " . __LINE__ . ".\n", "a joined list without a newline gets the place"],
    [sub { die },                  "Died at $file line " . __LINE__ . ".\n", "an empty list dies with Died"],
    [sub { die "" },               "Died at $file line " . __LINE__ . ".\n", "an empty string dies with Died"],
    [sub { die undef },            "Died at $file line " . __LINE__ . ".\n", "undef dies with Died"],
    [sub { die 42 },               "42 at $file line " . __LINE__ . ".\n", "a number becomes its string"],
);
for my $case (@messages) {
    my ($code, $want, $what) = @$case;
    my $r = eval { $code->(); 1 };
    is(defined $r ? "lived" : $@, $want, $what);
}

# ---- what the eval yields after a die
my $scalar = eval { die "s\n" };
ok(!defined $scalar, "an eval that died is undef in scalar context");
my @list = eval { die "l\n" };
is(scalar(@list), 0, "and the empty list in list context");
my $after = 0;
eval { die "x\n"; $after = 1 };
is($after, 0, "nothing after the die runs");
my $next = 0;
eval { die "y\n" };
$next = 1;
is($next, 1, "the statement after the eval runs");

# ---- $@ cleared on success, set by each failure
eval { die "first\n" };
my $v = eval { "fine" };
is("$v|$@", "fine|", "a successful eval clears \$@ and yields its value");
my @vals = eval { (1, 2, 3) };
is(join(",", @vals) . "|$@", "1,2,3|", "a list comes back whole");
eval { 1 };
is($@, "", "an eval of a plain value leaves \$@ empty");

# ---- objects
my $hash = { code => 7 };
eval { die $hash };
ok(ref($@) eq "HASH" && $@ == $hash, "a hash reference is thrown as the same reference");
package Err; sub new { bless { msg => $_[1] }, $_[0] } package main;
eval { die Err->new("obj") };
is(ref($@) . ":" . $@->{msg}, "Err:obj", "an object is thrown unchanged");
my $thrown = $@;
eval { $@ = $thrown; die };
ok(ref($@) eq "Err" && $@ == $thrown, "die without arguments throws an object in \$@ again");
package Prop; sub new { bless { trail => [] }, $_[0] }
sub PROPAGATE { my ($self, $f, $l) = @_; push @{$self->{trail}}, $l; $self } package main;
my $prop = Prop->new;
eval { $@ = $prop; die };
my $line = __LINE__ - 1;
is(join(",", @{$prop->{trail}}), $line, "PROPAGATE is called with the line of the die");
ok($@ == $prop, "and what it returns is thrown");
package Swap; sub PROPAGATE { "swapped\n" } package main;
eval { $@ = bless({}, "Swap"); die };
is($@, "swapped\n", "the value PROPAGATE returns replaces \$@");
eval { $@ = [1]; die "" };
is(substr($@, 0, 6), "ARRAY(", "die with one empty string turns a reference in \$@ into its string");

# ---- propagation of an earlier error
eval { eval { die "inner\n" }; die }; $line = __LINE__;
is($@, "inner\n\t...propagated at $file line $line.\n", "die without a message propagates \$@");
eval { eval { eval { die "deep\n" }; die }; die }; $line = __LINE__;
is($@, "deep\n\t...propagated at $file line $line.\n\t...propagated at $file line $line.\n",
   "each propagation adds its own place");

# ---- nesting
my @trace;
eval {
    eval { die "in\n" };
    push @trace, $@;
    eval { push @trace, "ok" };
    push @trace, "[$@]";
    die "out\n";
};
push @trace, $@;
is(join("", @trace), "in\nok[]out\n", "an inner eval catches its own die, the outer one the next");
sub thrower { die "from sub\n" }
sub middle { thrower(); "not here" }
my $m = eval { middle() };
is(defined $m ? $m : $@, "from sub\n", "a die inside nested subs reaches the eval");
my $loops = eval { for my $i (1 .. 3) { for my $j (1 .. 3) { die "at $i $j\n" if $i == 2 && $j == 2 } } 1 };
is($@, "at 2 2\n", "a die inside nested loops leaves them all");
my $count = 0;
for my $i (1 .. 5) { eval { die "again\n" if $i % 2; $count++ } }
is($count, 2, "an eval in a loop catches each iteration's die on its own");

# ---- local and scopes are restored
our $g = "outer";
sub localiser { local $g = "inner"; die "unwound\n" }
eval { localiser() };
is($g, "outer", "a local value is restored when a die leaves its scope");
our @arr = (1, 2);
eval { local @arr = (9); die "x\n" };
is("@arr", "1 2", "a localised array comes back");
done();
