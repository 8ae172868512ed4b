# caller: the frames of subs and sort subs with their packages, files, lines, names, arguments and contexts
my @cases;
sub check { push @cases, [@_] }
sub show { join "|", map { defined $_ ? $_ : "U" } @_ }

package Here;
sub frame0 { my @c = caller(0); main::show(@c[0 .. 7]) }
sub plain { my @c = caller; main::show(@c) }
sub name_only { scalar caller }
sub up { my $n = shift; my @c = caller($n); @c ? main::show(@c[0 .. 3]) : "none" }
sub middle { up(@_) }
sub noargs { my @c = caller(0); $c[4] }
package main;

my @list = Here::frame0(1, 2); my $line = __LINE__;
check(show(@list), "main|caller.t|$line|Here::frame0|1|1|U|U", "list call: package, file, line, name, args, list");
my $scalar = Here::frame0(); $line = __LINE__;
check($scalar, "main|caller.t|$line|Here::frame0|1||U|U", "scalar call reports false context");
Here::frame0();
check((Here::frame0())[0], "main|caller.t|" . __LINE__ . "|Here::frame0|1|1|U|U", "list slice call");
check(Here::plain(), "main|caller.t|" . __LINE__, "without argument: package, file, line");
check(Here::name_only(), "main", "scalar context gives the package");
{ package Other; main::check(Here::name_only(), "Other", "the calling statement's package"); }
check(Here::middle(1), "main|caller.t|" . __LINE__ . "|Here::middle", "one frame up");
check(Here::middle(0), "Here|caller.t|11|Here::up", "frame 0 inside a nested call");
check(Here::middle(5), "none", "beyond the outermost frame: empty list");
check(scalar(() = caller), 0, "top level: empty list");
check(defined(scalar caller) ? "def" : "undef", "undef", "top level: undef in scalar context");
check(&Here::noargs ? "args" : "none", "none", "a call by & without parentheses has no arguments");
check(show((sub { (caller(0))[3] })->()), "main::__ANON__", "an anonymous sub");

sub void_ctx { $main::ctx = show((caller(0))[5]) }
void_ctx();
check($main::ctx, "U", "void context reports undef");

my ($in_sort, $outer_of_sort);
sub by_num { $in_sort = (caller(0))[3]; $outer_of_sort = (caller(1))[3]; $a <=> $b }
sub sorter { my @s = sort by_num 3, 1, 2; "@s" }
check(sorter(), "1 2 3", "sort sub ran");
check($in_sort, "main::by_num", "a sort sub sees itself");
check($outer_of_sort, "main::sorter", "and, through the sort's stack, its caller");

package Tracer;
sub TIESCALAR { bless {}, shift }
sub FETCH { my @c = caller(0); my @d = caller(1); "$c[3] $d[3]" }
package main;
tie my $traced, 'Tracer';
sub reads_traced { my $v = $traced; $v }
check(reads_traced(), "Tracer::FETCH main::reads_traced", "a tie method finds its reader through the stack sets");

sub through_eval { my @c = caller(1); show(@c[3 .. 7]) }
my $in_eval = eval { through_eval() };
check($in_eval, "(eval)|0||U|U", "an eval block's frame: no name, no arguments, no text");
check(scalar(eval { scalar caller }), "main", "the package an eval block runs in");

my @in_string = eval q{ (caller(0))[3, 6, 7] };
check($in_string[0], "(eval)", "an eval string's frame");
check(index($in_string[1], " (caller(0))[3, 6, 7] "), 0, "reports the text it runs");
check($in_string[2], "", "and is no require");

BEGIN { unshift @INC, "fixtures" }
require CallerProbe;
check(show(@CallerProbe::frame), "main|(eval)|CallerProbe.tmd|1", "a required file's frame: the file and true");

sub hints_of { [(caller(0))[8 .. 10]] }
my $none = hints_of();
check(defined $none->[2] ? "hash" : "undef", "undef", "no hints hash: undef");
check(length $none->[1], 12, "the warnings value has twelve bytes");
my $with;
{ BEGIN { $^H{tarnish} = "on" } $with = hints_of(); }
check(ref $with->[2] && $with->[2]{tarnish}, "on", "the calling statement's hints hash");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
