# The debugger's hooks: DB::DB before statements, DB::sub around calls (its frames hidden from caller),
# $DB::sub, and @DB::args filled by caller from package DB
BEGIN { $^P = 0x03; }
package DB;
our (@lines, $nested);
sub DB { push @lines, (caller(0))[2]; main::helper() if $nested }
sub sub { &$DB::sub }
sub args_up { my @c = caller($_[0]); [@DB::args] }
package main;

my @cases;
sub check { push @cases, [@_] }

sub helper { 1 }
sub inner { my @c = caller(0); my @d = caller(1); my @e = caller(2); [$c[3], $c[2], $d[3], $d[2], scalar(@e), $DB::sub] }
sub outer { inner(1) }
my $frames = outer(5); my $line = __LINE__;
check("@$frames[0 .. 4]", "main::inner 16 main::outer $line 0", "the wrapper's frames are not counted");
check($frames->[5], "main::inner", "\$DB::sub names the sub called");
my $anon = sub { $DB::sub };
check(ref $anon->(), "CODE", "an anonymous sub is passed as a reference");

$DB::single = 1;
my $x = 1; my $first = __LINE__;
$x++;
$DB::single = 0;
check("@DB::lines", join(" ", $first, $first, $first + 1, $first + 2), "DB::DB runs before each statement while single-stepping");
@DB::lines = ();
$DB::nested = 1;
$DB::single = 1;
helper();
$DB::single = 0;
$DB::nested = 0;
check(scalar(@DB::lines), 3, "DB::DB is not entered again from the subs it calls");

sub shifted { shift; DB::args_up(1) }
check(join(",", @{ shifted("a", "b", "c") }), "a,b,c", "arguments shifted off \@_ are still reported");
sub keeps { DB::args_up(1); 1 }
{ my $gone = "gone" . 1; keeps($gone, "y" . 2); }
my @fill = map { "new$_" } 1 .. 50;
check(join(",", @DB::args), "gone1,y2", "\@DB::args keeps its values after the caller's are gone");
sub none { DB::args_up(1) }
check(scalar(@{ &none }), 2, "a call without arguments leaves \@DB::args as it was");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
