# What a sub call keeps and gives back on every way out: localised values undone on return, on die through
# eval, on last out of a loop around the call and on goto &sub; the caller's lexicals and temporaries after
# recursion; a sub that replaces or undefines itself while it runs; when temporaries are destroyed; sort
# with a named comparator; wantarray; @_ aliasing; calls from destructors, tie handlers and native code.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

our ($g, @ga, %gh) = ("g0");
@ga = (1, 2, 3);
%gh = (k => "v0");

# ---- localisations undone on every way out
sub localise { local $g = "in"; local $ga[1] = "e"; local $gh{k} = "h"; local $/ = "X"; local $_ = "u"; $_[0]->() }
sub state_of { join ",", $g, "@ga", $gh{k}, defined $/ ? $/ eq "\n" ? "nl" : $/ : "undef", defined $_ ? $_ : "undef" }
$_ = "topic";
my $outside = state_of();
case("state before", $outside, "g0,1 2 3,v0,nl,topic");
my $seen;
localise(sub { $seen = state_of() });
case("localised inside", $seen, "in,1 e 3,h,X,u");
case("undone on return", state_of(), $outside);
eval { localise(sub { die "out\n" }) };
case("die through eval: the error", $@, "out\n");
case("undone on die through eval", state_of(), $outside);
my $iterations = 0;
for my $i (1 .. 3) { $iterations++; no warnings; localise(sub { last }) }
case("last out of a loop around the call", $iterations, 1);
case("undone on last", state_of(), $outside);
for my $i (1 .. 2) { no warnings; localise(sub { next }) }
case("undone on next", state_of(), $outside);
sub goto_target { state_of() }
sub goto_from { local $g = "before goto"; local $gh{k} = "g"; goto &goto_target }
case("undone before goto &sub's target runs", goto_from(), $outside);
case("and after it returns", state_of(), $outside);
sub nested_return { local $g = "n"; for my $x (1, 2) { { local $ga[0] = "z"; return "$g $ga[0]" } } }
case("return from inside blocks and a loop", nested_return(), "n z");
case("undone from inside blocks", state_of(), $outside);
sub goto_label_out { local $g = "label"; goto AFTER_CALL }
my $label_result = "untouched";
$label_result = goto_label_out();
AFTER_CALL:
case("goto out of a sub to a label", "$label_result " . state_of(), "untouched $outside");

# ---- recursion: every level's lexicals, captured by closures, keep their values
my @closures;
sub deep {
    my ($n, $max) = @_;
    my $mine = "level$n";
    push @closures, sub { $mine };
    my $below = $n < $max ? deep($n + 1, $max) : "";
    return "$mine|" . ($mine eq "level$n" ? "kept" : "lost:$mine") . ($below eq "" ? "" : ";$below");
}
for my $max (2, 3, 100) {
    @closures = ();
    my $r;
    { no warnings 'recursion'; $r = deep(1, $max); }
    my @levels = split /;/, $r;
    my $bad = grep { !/^level\d+\|kept$/ } @levels;
    case("recursion to depth $max: each level's lexical after the inner return", scalar(@levels) . " $bad", "$max 0");
    my $closed = join ",", map { $_->() } @closures[0, -1];
    case("recursion to depth $max: closures keep their level", $closed, "level1,level$max");
}
sub fact { my $n = shift; return $n <= 1 ? 1 : $n * fact($n - 1) }
case("results through the levels", fact(20), "2432902008176640000");

# ---- a sub that replaces or undefines itself runs to its end
no warnings 'redefine';
sub replaced { *replaced = sub { "new" }; my $x = "still"; return "old $x" }
case("replacing itself: the running call ends", replaced(), "old still");
case("replacing itself: the next call", replaced(), "new");
sub undefined_self { my @l = (1, 2); undef &undefined_self; return "ran @l" }
my $undef_result = eval { undefined_self() };
case("undefining itself while active is refused", ($undef_result // "undef") . " $@",
     "undef Can't undef active subroutine at sub_protocol.t line 70.\n");
undef &undefined_self;
case("once the call is unwound it can be undefined", defined(&undefined_self) ? "defined" : "undef", "undef");
my $anon;
$anon = sub { undef $anon; my $y = "anon end"; $y };
case("an anonymous sub dropping the last reference to itself", $anon->(), "anon end");

# ---- when temporaries made in a sub are destroyed
my @events;
{ package Noted; sub new { bless { n => $_[1] }, $_[0] } sub DESTROY { push @events, "destroy $_[0]{n}" } }
sub makes_temp { push @events, "start"; Noted->new("temp")->{n}; push @events, "after statement"; "r" }
@events = ();
my $r1 = makes_temp();
push @events, "returned";
case("a temporary goes at its statement's end", join(",", @events), "start,destroy temp,after statement,returned");
sub returns_object { Noted->new("result") }
@events = ();
{ push @events, "used " . length(returns_object()->{n}); push @events, "next"; }
case("a returned temporary lives to the caller's statement end", join(",", @events), "used 6,destroy result,next");
sub local_object { local $g = Noted->new("local"); push @events, "body"; 1 }
@events = ();
local_object();
push @events, "back";
case("a localised object goes as the sub returns", join(",", @events), "body,destroy local,back");
sub lexical_object { my $o = Noted->new("lexical"); push @events, "body"; 1 }
@events = ();
lexical_object();
push @events, "back";
case("a lexical object goes as the sub returns", join(",", @events), "body,destroy lexical,back");
@events = ();
eval { my $o = Noted->new("died"); local $g = Noted->new("died local"); die "x\n" };
push @events, "caught";
case("die: lexical and localised objects go before the eval ends", join(",", sort @events),
     "caught,destroy died,destroy died local");
sub dies_with_objects { my $o = Noted->new("sub lexical"); local $g = Noted->new("sub local"); die "y\n" }
@events = ();
eval { dies_with_objects() };
push @events, "caught";
case("die out of a sub: its objects go first", join(",", @events), "destroy sub local,destroy sub lexical,caught");

sub lexical_last { my $o = Noted->new("last"); my $n = 5; last }
@events = ();
my $loop_lexical = "kept";
for my $i (1 .. 2) { my $inner = "inner$i"; no warnings; lexical_last(); push @events, "not reached" }
push @events, "after loop $loop_lexical";
case("last out of a sub: its lexical object goes, the caller's lexicals stay", join(",", @events),
     "destroy last,after loop kept");
sub goto_with_lexicals { my $o = Noted->new("goto"); my @l = (1, 2); goto &goto_lexical_target }
sub goto_lexical_target { push @events, "target @_"; "t" }
@events = ();
my $goto_result = goto_with_lexicals("a", "b");
case("goto &sub: the old call's lexicals go before the target runs", join(",", @events) . " $goto_result",
     "destroy goto,target a b t");

# ---- sort with a named comparator
sub by_num { $a <=> $b }
sub by_num_return { return $b <=> $a }
sub by_args($$) { my ($x, $y) = @_; return $x <=> $y }
case("sort with a named sub", join(",", sort by_num 3, 10, 2), "2,3,10");
case("sort with a named sub that returns", join(",", sort by_num_return 3, 10, 2), "10,3,2");
case("sort with a prototyped sub", join(",", sort by_args 3, 10, 2), "2,3,10");
sub sort_local { local $g = "sorting"; $a <=> $b }
case("sort comparator localising", join(",", sort sort_local 5, 1, 4) . " $g", "1,4,5 g0");
my @sorted = eval { sort { die "in sort\n" if $a == 4 || $b == 4; $a <=> $b } 5, 1, 4 };
case("die inside a sort block", $@, "in sort\n");
sub sort_dies { local $g = "dying"; die "cmp\n" if $a == 4 || $b == 4; $a <=> $b }
@sorted = eval { sort sort_dies 5, 1, 4 };
case("die inside a named comparator", "$@ $g", "cmp\n g0");
case("calls after sort", fact(5), 120);

# ---- wantarray and @_
sub context { wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
my @cx = (context());
my $cx = context();
my $void;
sub void_probe { $void = context_of_caller() }
sub context_of_caller { (caller(1))[5] }
context();
case("wantarray", "$cx[0] $cx", "list scalar");
sub ret_context { return wantarray ? "list" : "scalar" }
my @rl = ret_context();
case("wantarray with return", "$rl[0] " . ret_context(), "list scalar");
sub alias_first { $_[0] = "changed"; $_[1] .= "+" }
my ($p, $q) = ("orig", "q");
alias_first($p, $q);
case("@_ aliases the arguments", "$p $q", "changed q+");
sub keep_args { return \@_ }
my $kept = keep_args($p, $q);
$$kept[0] = "through ref";
case("@_ kept past the return still aliases", $p, "through ref");
sub shifted { shift; shift; scalar(@_) }
case("@_ after shifts", shifted(1, 2, 3, 4), 2);
case("@_ comes back empty for the next call", shifted(), 0);
sub outer_args { inner_args("x"); return "@_" }
sub inner_args { return "@_" }
case("the caller's @_ comes back", outer_args("a", "b"), "a b");
sub list_ret { return (1, 2, 3) }
my $last = list_ret();
my @all = list_ret();
case("a list returned in scalar and list context", "$last @all", "3 1 2 3");
sub tail_list { my @x = (4, 5); @x }
case("a tail array in scalar and list context", scalar(tail_list()) . " " . join(",", tail_list()), "2 4,5");

# ---- calls from destructors, tie handlers and native code
{ package Dies; sub new { bless {}, $_[0] } sub DESTROY { eval { main::dies_in_sub() }; $main::destroy_err = $@ } }
sub dies_in_sub { local $g = "destroy"; die "from destroy\n" }
our $destroy_err;
{ my $d = Dies->new; }
case("die inside a sub called from DESTROY", "$destroy_err $g", "from destroy\n g0");
{
    package Tied;
    sub TIESCALAR { bless {}, $_[0] }
    sub FETCH { main::fetch_helper() }
    sub STORE { }
}
sub fetch_helper { local $g = "fetching"; die "fetch died\n" if $main::fetch_dies; return "fetched" }
our $fetch_dies = 0;
tie my $tv, "Tied";
case("a sub called from a tie FETCH", "$tv $g", "fetched g0");
$fetch_dies = 1;
my $got = eval { my $v = $tv; "no" };
case("die inside a sub called from a tie FETCH", ($got // "undef") . " $@ $g", "undef fetch died\n g0");
$fetch_dies = 0;
sub deeper_fetch { return "d:" . $tv }
case("a tie handler called from inside a sub", deeper_fetch(), "d:fetched");
my @mapped = map { fact($_) } 1 .. 5;
case("subs called from map", "@mapped", "1 2 6 24 120");
case("a sub called from a native function through sort", join(",", sort { fact($a) <=> fact($b) } 3, 1, 2), "1,2,3");

# ---- what a call can be given: the direct entry for a glob, a sub or a plain code reference, the general
# one for the rest
{ package Base; sub m { "base m @_" } package Child; our @ISA = ("Base"); }
case("an inherited method", Child->m(1), "base m Child 1");
case("its cached entry is no sub of the class", eval { Child::m(2) } // $@,
     "Undefined subroutine &Child::m called at sub_protocol.t line " . (__LINE__ - 1) . ".\n");
my $blessed = bless sub { "blessed @_" }, "Cls";
case("a blessed code reference", $blessed->(1), "blessed 1");
{ package Ov; use overload '&{}' => sub { my $s = shift; sub { "via overload $s->{n} @_" } }; }
my $ov = bless { n => 7 }, "Ov";
case("an object overloading code dereference", $ov->(3), "via overload 7 3");
{ package OvCode; use overload '&{}' => sub { sub { "replaced @_" } }; }
my $overloaded_code = bless sub { "original @_" }, "OvCode";
case("a code reference blessed into a class overloading code dereference", $overloaded_code->(2), "replaced 2");
my $native = \&UNIVERSAL::isa;
case("a reference to native code", $native->($blessed, "Cls") ? "yes" : "no", "yes");
my $sub_name = "Base::m";
{ no strict 'refs'; case("a sub by name", &$sub_name(5), "base m 5"); }
my $later = \&defined_later;
eval 'sub defined_later { "later @_" }';
case("a reference taken before the sub was defined", $later->(8), "later 8");
my $ref_to_named = \&Base::m;
case("a reference to a named sub", $ref_to_named->(9), "base m 9");
case("a sub given with &", &Base::m(10), "base m 10");

# ---- AUTOLOAD
our $AUTOLOAD;
sub AUTOLOAD { my $n = $AUTOLOAD; $n =~ s/.*:://; return if $n eq "DESTROY"; local $g = "auto"; "auto($n @_)" }
case("AUTOLOAD", missing_sub(1, 2) . " $g", "auto(missing_sub 1 2) g0");
my $stub = \&not_yet_defined;
case("a reference to a stub goes to AUTOLOAD", $stub->(4), "auto(not_yet_defined 4)");

run_cases();
