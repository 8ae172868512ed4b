# return by context, from loops and recursion; goto to labels, computed labels and out of subs; exit.
print "1..29\n";
my $test = 0;
sub ok { my ($good, $what) = @_; $test++; print $good ? "ok $test - $what\n" : "not ok $test - $what\n"; }
sub is { my ($got, $want, $what) = @_; ok($got eq $want, $what . ($got eq $want ? "" : " (got '$got', want '$want')")); }

# ---- return by context
sub three { return (4, 5, 6) }
my @l = three();
my $sc = three();
is(scalar(@l) . ":$l[2]", "3:6", "a list is returned whole in list context");
is($sc, 6, "scalar context takes the last value");
sub nothing { return }
my $u = nothing();
my @n = nothing();
ok(!defined $u, "an empty return is undef in scalar context");
is(scalar(@n), 0, "and the empty list in list context");
sub ctx { return wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
my @c = ctx();
my $c = ctx();
is("$c[0] $c", "list scalar", "the caller's context reaches the sub");
sub args { return @_ }
my @back = args(7, 8, 9);
is("$back[0] $back[1] $back[2]", "7 8 9", "the arguments come back");

# ---- the value is the sub's own copy
my $var = "orig";
sub give { return $var }
my $got = give();
$got .= "-changed";
is($var, "orig", "a returned variable is copied");
sub lexical { my $x = "mine"; return $x }
is(lexical() . lexical(), "minemine", "a returned lexical survives its scope");

# ---- from loops and recursion
sub find3 { for my $x (1 .. 10) { while (1) { return $x if $x == 3; last } } return -1 }
is(find3(), 3, "return leaves nested loops");
sub fact { my $n = $_[0]; return 1 if $n <= 1; return $n * fact($n - 1) }
is(fact(10), 3628800, "recursive returns of numbers");
sub chain { my $d = $_[0]; my $s = "v$d"; return $s if $d == 0; my $r = chain($d - 1); return $r . $d }
is(chain(4), "v01234", "a recursive call's value survives the freeing of the callee's temporaries");
sub pair { my $d = $_[0]; return ($d, "x") if $d == 0; my @r = pair($d - 1); return (@r, $d) }
my @p = pair(3);
is(scalar(@p) . ":$p[0]$p[1]$p[4]", "5:0x3", "recursive list returns");

# ---- goto
my $s = "";
my $count = 0;
AGAIN: $count++;
$s .= $count;
goto AGAIN if $count < 3;
is($s, "123", "goto a label before the statement");
goto FORWARD;
$s = "skipped";
FORWARD: is($s, "123", "goto a label after the statement");
my $name = "COMPUTED";
goto $name;
$s = "not computed";
COMPUTED: is($s, "123", "goto a label computed at run time");
sub inner_goto { my $r = "a"; goto DONE; $r = "b"; DONE: return $r . "c" }
is(inner_goto(), "ac", "goto inside a sub");
$s = "";
for my $x (1 .. 5) { $s .= $x; goto OUT if $x == 2 }
OUT: is($s, "12", "goto out of a loop");
sub leave_by_goto { goto OUTSIDE; return "returned" }
my $r = "before";
$r = leave_by_goto();
OUTSIDE: is($r, "before", "goto to a label outside the sub leaves the sub");
$s = "";
goto INTO;
if ($s eq "never") { $s = "ran"; INTO: $s .= "inside" }
is($s, "inside", "goto into an if block");

# ---- goto &sub: the new sub takes over the call
sub target { my $s = "target("; for (@_) { $s .= "$_," } return $s . ")" }
sub jumper { goto &target }
is(jumper(1, 2, 3), "target(1,2,3,)", "the new sub gets the arguments");
sub modify { $_[0] = "changed" }
sub jump_modify { goto &modify }
my $alias = "orig";
jump_modify($alias);
is($alias, "changed", "the arguments stay aliases of the caller's values");
sub jump_ctx { goto &ctx }
my @jc = jump_ctx();
my $jc = jump_ctx();
is("$jc[0] $jc", "list scalar", "the new sub runs in the old call's context");
sub count_args { return scalar(@_) }
sub jump_count { goto &count_args }
sub share_args { &jump_count }
is(share_args(7, 8), 2, "a call without its own arguments passes on the current \@_");
my $anon = sub { return "anon:$_[0]" };
sub jump_anon { goto &$anon }
is(jump_anon("a"), "anon:a", "goto an anonymous sub by reference");
sub countdown { my $n = $_[0]; return "done" if $n == 0; @_ = ($n - 1); goto &countdown }
is(countdown(300), "done", "goto &sub in place of deep recursion");

# ---- loops seen from subs
my @subs;
for my $x (1 .. 3) { @subs = (@subs, sub { $x }) }
is($subs[0]->() . $subs[1]->() . $subs[2]->(), "123", "each iteration's variable is its own");
sub leave_loop { last LOOP }
$s = "";
LOOP: for my $x (1 .. 3) { $s .= $x; leave_loop(); $s .= "not reached" }
is($s, "1", "a labelled last inside a sub leaves the sub and the loop");
sub early { for my $x (1, 2, 3) { last } }
my @early = (9, early(), 8);
is(scalar(@early), 2, "a sub ending in last from a foreach returns nothing");

# ---- exit ends the program through END blocks, from deep inside
END { ok($test == 28, "END blocks run after exit"); }
sub quit { for my $x (1) { exit } }
quit();
ok(0, "not reached after exit");
