# A warning the optimizer gives while it walks a program runs the warning handler, which may compile and run
# code of its own. That code's walk keeps its own lists of links to mend and records to fill: its ops are gone
# by the time the outer walk ends, and the outer program's own fast forms must still be complete. The handler
# here compiles and runs code full of fast forms (counted calls behind branches, fused operators, a fused
# comparison taking a `?:`), once per warning; the code around the warning has the same forms.
use Testkit;
use warnings;

our (@inner, @caught);
sub g { $_[0] * 10 }
sub h { my $n = shift; return $n < 2 ? $n : h($n - 1) + h($n - 2) }
BEGIN {
    $SIG{__WARN__} = sub {
        push @caught, $_[0];
        my $r = eval q{
            my ($a, $b, $t) = (1, 2, 0);
            for my $i (1 .. 4) { $t += $a + $b; $t += $i < 3 ? g($i - 1) : g($i + 1) }
            $t > 0 ? h(10) + $t : h(5)
        };
        push @inner, defined $r ? $r : "died: $@";
    };
}

my $k = 0;
sub outer {
    my ($x, $y) = @_;
    if ($k) { exec '/nonexistent/program'; print "not reached\n"; }
    my $s = 0;
    for my $i (1 .. 3) { $s += $x + $y; $s += $i < 2 ? g($i) : h($i + 5) }
    return $s > 0 ? h(12) + $s : g($y);
}

is(scalar(@caught), 2, 'the optimizer warned twice while the program was compiled');
like($caught[0], qr/^Statement unlikely to be reached/, 'the first warning');
is_deeply(\@inner, [167, 167], 'the handler\'s own code ran right');
is(outer(1, 2), 144 + 53, 'the code around the warning still runs right');
is(outer(-5, 1), 144 + 32, 'and again, with other arguments');

# A handler that dies: the compile of a string with the warning fails, the walk it interrupted is put back,
# and what is compiled afterwards has its fast forms.
{
    local $SIG{__WARN__} = sub { die "stop\n" };
    my $r = eval q{ if ($k) { exec '/nonexistent/program'; print "x\n" } 1 };
    is($@, "stop\n", 'a dying handler ends the string\'s compile');
    my $s = eval q{ my ($p, $q) = (3, 4); my $t = 0; $t += $p + $q for 1 .. 3; $t < 50 ? h(8) + $t : g(1) };
    is($s, 21 + 21, 'code compiled afterwards runs right');
}

done();
