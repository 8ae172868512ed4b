# `last` run in a sub called in the middle of an expression (the operands of `push @a, f()` still on the
# stack, the array among them) leaves the loop around the call, which takes no value: the loop ends, the
# push never happens, the statement after the loop runs, and the exit warns that it left the sub. So for
# each kind of loop and each place it stands (the main program, a sub's body before its last statement, an
# eval block, a do block), and for `next`, which goes on with the loop's next turn.
use warnings;
use Testkit;

my @warned;
local $SIG{__WARN__} = sub { push @warned, $_[0] };
sub leave { last; 5 }
sub again { next; 5 }
sub leave_if { my ($n) = @_; last if $n >= 2; return $n }

our @l;
our $turns;
my @cases = (
    [foreach => sub { for my $i (1 .. 3) { $turns++; push @l, leave() } 'after' }],
    [while => sub { while (1) { $turns++; push @l, leave() } 'after' }],
    [bare_block => sub { { $turns++; push @l, leave() } 'after' }],
    [in_eval => sub { eval { for my $i (1 .. 3) { $turns++; push @l, leave() } 1 } or return "died: $@"; 'after' }],
    [in_do => sub { my $v = do { for my $i (1 .. 3) { $turns++; push @l, leave() } 'after' }; $v }],
    [unshift => sub { for my $i (1 .. 3) { $turns++; unshift @l, 0, leave() } 'after' }],
    [hash_slice => sub { my %h; for my $i (1 .. 3) { $turns++; @h{'a', 'b'} = (leave(), 1); push @l, %h } 'after' }],
);
for my $c (@cases) {
    my ($what, $code) = @$c;
    (@l, @warned) = ();
    $turns = 0;
    my $r = eval { $code->() };
    is($r, 'after', "$what: the statement after the loop runs") or print "# $@";
    is("$turns [@l]", '1 []', "$what: one turn, nothing pushed");
    like($warned[0] // '', qr/^Exiting subroutine via last/, "$what: the exit warns");
}

# the loop goes on after the calls that do not leave it, and next goes on with the loop's next turn
@l = ();
for my $i (0 .. 5) { push @l, leave_if($i) }
is("@l", '0 1', 'the turns before the one that leaves push their values');
@l = ();
$turns = 0;
for my $i (1 .. 3) { $turns++; push @l, again() }
is("$turns [@l]", '3 []', 'next from a sub: every turn, nothing pushed');

done();
