# eval STRING and eval BLOCK: values by context, compile errors with their lines, #line, the lexicals of the
# enclosing scope, nesting, $@, dies inside destructors while unwinding, and very deep nesting.
use Testkit;
plan(63);

# ---- values of eval strings, each with $@ afterwards
my @values = (
    ['1 + 2',                  '3',        'an expression'],
    ['my $v = 4; $v * $v',     '16',       'statements: the last value'],
    ['join ",", (1, 2, 3)',    '1,2,3',    'a list operator'],
    ['"line\n"',               "line\n",   'a string with a newline'],
    ['return 5; 6',            '5',        'return leaves the eval'],
    ['',                       'undef',    'empty text yields undef'],
    ['__PACKAGE__',            'main',     'the package of the caller'],
);
for my $case (@values) {
    my ($code, $want, $what) = @$case;
    $@ = "stale";
    my $got = eval $code;
    is((defined $got ? $got : "undef") . "|$@", "$want|", $what);
}
my @l = eval '(7, 8, 9)';
is("@l", "7 8 9", "list context reaches the text");
my $count = () = eval '(7, 8, 9)';
is($count, 3, "and the list is whole");
package Other; my $pkg = eval '__PACKAGE__'; package main;
is($pkg, "Other", "the package where the eval stands");

# ---- compile errors: undef or nothing, $@ with the message and its line in the eval
my $bad = eval "1;\n2;\nmy = 5;\n";
ok(!defined $bad, "a compile error yields undef");
is(substr($@, 0, 22), "syntax error at (eval ", "the message names the eval");
ok(index($@, ") line 3,") > 0, "and the line in the text");
my @bad = eval "1 +* ;";
is(scalar(@bad), 0, "a compile error yields nothing in list context");
eval "1 +* ;";
my $n1 = substr($@, index($@, "(eval ") + 6);
$n1 = substr($n1, 0, index($n1, ")"));
eval "2 +* ;";
my $n2 = substr($@, index($@, "(eval ") + 6);
$n2 = substr($n2, 0, index($n2, ")"));
is($n2 - $n1, 1, "each eval takes the next number, also when it fails");
my $ok = eval "7";
is("$ok|$@", "7|", "the next eval after a failure clears \$@");
eval "die 'runtime'";
is(substr($@, 0, 17), "runtime at (eval ", "a die in the text names the eval");
eval "\n\n\ndie 'on four'";
ok(index($@, ") line 4.") > 0, "with the line of the die in the text");

# ---- #line
eval qq{#line 200 "named.tn"\ndie "renamed"};
is($@, "renamed at named.tn line 200.\n", "#line renames the file and the line");
eval qq{1;\n#line 7\ndie "moved"};
ok(index($@, ") line 7.") > 0, "#line with a number only moves the line");

# ---- the lexicals of the enclosing scope
my $outer = 10;
eval '$outer += 5';
is($outer, 15, "the text changes a lexical of the enclosing scope");
sub adder { my $base = shift; return eval 'sub { $base + $_[0] }' }
my ($add2, $add7) = (adder(2), adder(7));
is($add2->(1) . "," . $add7->(1), "3,8", "closures made in the text keep each call's lexical");
my @subs;
for my $i (1 .. 3) { push @subs, eval 'sub { $i * 10 }' }
is(join(",", map { $_->() } @subs), "10,20,30", "each loop iteration's variable is captured");
eval 'my $inside = 1';
is(eval 'defined $inside ? "seen" : "unseen"', "unseen", "a lexical declared in one eval is not seen by another");
eval 'sub defined_in_eval { "callable" }';
is(defined_in_eval(), "callable", "a named sub defined in the text stays");
sub recurse_eval { my $d = shift; return $d ? eval 'recurse_eval($d - 1) + 1' : 0 }
is(recurse_eval(50), 50, "nested eval strings each see their own call's lexicals");

# ---- nesting and $@
eval 'eval "die qq(inner\\n)"; die "outer saw: $@"';
is($@, "outer saw: inner\n", "an inner eval string catches its die, the outer one sees \$@");
eval { eval 'die "from string\n"'; die "block saw: $@" };
is($@, "block saw: from string\n", "an eval string inside an eval block");
eval 'eval { die "from block\n" }; die "string saw: $@"';
is($@, "string saw: from block\n", "an eval block inside an eval string");
eval { die bless({ v => 3 }, "Obj") };
my $obj = $@;
eval 'die $obj';
ok(ref($@) eq "Obj" && $@ == $obj, "an object thrown in the text arrives unchanged");

# ---- the UTF-8 flag of $@ follows each message
eval { die "\x{100}\n" };
eval { die "\xe9\xe9\n" };
is(length($@) . ":" . ord($@), "3:233", "a byte message after a wide one is read as bytes");
eval { die "\x{263a}\n" };
is(length($@) . ":" . ord($@), "2:9786", "a wide message after a byte one is read as characters");

# ---- a die inside a destructor while a die unwinds
package Boom; sub new { bless {}, shift } sub DESTROY { die "in destroy\n" } package main;
eval { my $b = Boom->new; die "main\n" };
is($@, "main\n\t(in cleanup) in destroy\n", "the destructor's die is appended, marked as cleanup");
package Same; sub new { bless {}, shift } sub DESTROY { die "same\n" } package main;
eval { my $x = Same->new; my $y = Same->new; die "main\n" };
is($@, "main\n\t(in cleanup) same\n", "a second destructor's message already at the end of \$@ is not appended again");

# ---- very deep nesting: a clear message or a result, never a crash
my $code = "1";
$code = "eval { $code }" for 1 .. 10000;
my $deep = eval $code;
is(substr($@, 0, 22), "Too deeply nested code", "ten thousand nested eval blocks in one text stop with a message");
sub deep_block { my $d = shift; return $d ? eval { deep_block($d - 1) } : "bottom" }
is(deep_block(10000), "bottom", "ten thousand evals nested by recursion work");
sub deep_string { my $d = shift; return $d ? eval 'deep_string($d - 1)' : "bottom" }
is(deep_string(10000), "bottom", "ten thousand eval strings nested by recursion work");
sub deep_die { my $d = shift; die "deepest\n" unless $d; eval { deep_die($d - 1) }; die $@ }
eval { deep_die(10000) };
is($@, "deepest\n", "a die passed out through ten thousand evals");

# ---- evals beneath native code: a sort comparison, a destructor
my @sorted = sort { my $x = eval { die "in cmp\n" }; $a <=> $b } (3, 1, 2);
is("@sorted|$@", "1 2 3|in cmp\n", "an eval inside a sort comparison catches its die and the sort goes on");
@sorted = sort { eval { eval { die "in2\n" }; die "out:$@" }; $b <=> $a } (3, 1, 2);
is("@sorted|$@", "3 2 1|out:in2\n", "nested evals inside a comparison each catch their own die");
@sorted = sort { eval "die qq(string in cmp\\n)"; $a <=> $b } (2, 1);
is("@sorted|$@", "1 2|string in cmp\n", "an eval string inside a comparison");
my @none = eval { sort { die "cmp died\n" } (3, 1, 2) };
is(scalar(@none) . "|$@", "0|cmp died\n", "a die in a comparison leaves the sort for the eval around it");
package InDestroy; our $seen; sub DESTROY { eval { die "destroy eval\n" }; $seen = $@ } package main;
{ my $d = bless {}, "InDestroy"; }
is($InDestroy::seen, "destroy eval\n", "an eval inside a destructor catches its die");

# ---- the state variable, the default text, hints and compile time
is($^S, 0, "\$^S is 0 outside every eval");
my ($in_block, $in_string);
eval { $in_block = $^S };
eval '$in_string = $^S';
is("$in_block$in_string", "11", "and 1 inside an eval block or string");
my $compile_state;
BEGIN { $compile_state = defined $^S ? $^S : "undef" }
is($compile_state, "undef", "and undefined while compiling");
$_ = "6 * 7";
is(eval, 42, "eval without an argument evaluates \$_");
BEGIN { $^H |= 0x20000; $^H{eval_key} = "in hints" }
my $hint;
eval 'BEGIN { $hint = $^H{eval_key} }';
is($hint, "in hints", "the text compiles under the hints hash where the eval was written");
my $at_compile;
BEGIN { $at_compile = eval "2 + 3" }
is($at_compile, 5, "an eval string runs while the script is compiled");
my $wide = "\x{100}";
is(length(eval "\"$wide\" . 'x'"), 2, "text with wide characters compiles as characters");

# ---- the file entry "_<(eval N)" of each eval: gone afterwards, unless the debugger's flags keep it
my @entries = (
    [0,      "1",              0, "a successful eval's entry goes"],
    [0,      "1 +* ;",         0, "a failed eval's entry goes"],
    [0x800,  "2",              1, "the flag for evals without subs keeps a successful one"],
    [0x800,  "2 +* ;",         0, "but not a failed one"],
    [0x1000, "3 +* ;",         1, "the flag for failed evals keeps a failed one"],
);
for my $case (@entries) {
    my ($flags, $code, $stays, $what) = @$case;
    $^P = $flags;
    eval $code;
    $^P = 0;
    eval "die 'probe'";
    my $probe = substr($@, index($@, "(eval ") + 6);
    my $number = substr($probe, 0, index($probe, ")")) - 1;
    is(exists $main::{"_<(eval $number)"} ? 1 : 0, $stays, $what);
}

# ---- evals named after their place, for the debugger, also in a file with a long name
$^P = 0x100;
eval "die 'placed'"; my $placed_line = __LINE__;
$^P = 0;
is(substr($@, 0, 16) . substr($@, index($@, ")[")), "placed at (eval )[" . __FILE__ . ":$placed_line] line 1.\n",
   "the name carries the file and line of the eval");
my $long = "f" x 300;
eval qq{#line 5 "$long"\n\$^P = 0x100; eval "die 'deep name'"; \$^P = 0; die \$@};
is(substr($@, index($@, ")[") + 2), "$long:5] line 1.\n", "a long file name is kept whole in the name");

# ---- closures over the text's own lexicals outlive the eval
my $counter = eval 'my $x = 5; sub { $x++ }';
is($counter->() . $counter->(), "56", "an anonymous sub keeps a lexical of the text");
eval 'my $y = 7; sub named_over_text { $y }';
is(named_over_text(), 7, "and so does a named one");

# ---- a die that the inner eval beneath native code does not catch passes outward
my @passed = eval { sort { eval { 1 }; die "passed out\n" } (1, 2) };
is(scalar(@passed) . "|$@", "0|passed out\n", "a die after an inner eval in a comparison reaches the outer eval");
my $both = eval { my @s = sort { eval { die "in\n" }; $a <=> $b } (2, 1); eval { die "again\n" }; "@s $@" };
is($both, "1 2 again\n", "after the sort the outer eval goes on catching");

# ---- the debugger's copy of an eval's source: one value per line, from index 1
$^P = 0x400 | 0x800;
my $kept = eval "my \$p = 1;\nmy \$q = 2;\n\$p + \$q";
$^P = 0;
eval "die 'probe'";
my $probe_n = substr($@, index($@, "(eval ") + 6);
$probe_n = substr($probe_n, 0, index($probe_n, ")")) - 1;
my $source = \@{$main::{"_<(eval $probe_n)"}};
is($kept, 3, "an eval whose source is kept runs as any other");
is(join("|", @$source[1 .. 3]), "my \$p = 1;\n|my \$q = 2;\n|\$p + \$q\n", "each line of its text is kept in order");
done();
