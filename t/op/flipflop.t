# The flip-flop: .. and ... in scalar context, against conditions and against the input line number.
use Testkit;
plan(6);

sub run_two { my @out; for (@_) { my $r = ($_ eq "start") .. ($_ eq "end"); push @out, "[$r]" } join("", @out) }
sub run_same { my @out; for (@_) { my $r = ($_ eq "s") .. ($_ eq "s"); push @out, "[$r]" } join("", @out) }
sub run_same3 { my @out; for (@_) { my $r = ($_ eq "s") ... ($_ eq "s"); push @out, "[$r]" } join("", @out) }

ok(run_two("a", "start", "x", "end", "b") eq "[][1][2][3E0][]", "start to end yields 1, 2, 3E0");
ok(run_two("start", "end", "start", "x", "end") eq "[1][2E0][1][2][3E0]", "the flip-flop starts again after its end");
ok(run_same("a", "s", "b", "s") eq "[][1E0][][1E0]", "with .. a line that starts and ends the range ends it at once");
ok(run_same3("a", "s", "b", "s") eq "[][1][2][3E0]", "with ... the end is looked for on a later evaluation");

my @seen;
for my $line (1 .. 6) {
    $. = $line;
    my $r = 2 .. 4;
    push @seen, "[$r]";
}
ok(join("", @seen) eq "[][1][2][3E0][][]", "constant operands compare with the line number");
undef $.;
my $r = 2 .. 4;
ok($r eq "", "without a line number a constant never starts the range");
done();
