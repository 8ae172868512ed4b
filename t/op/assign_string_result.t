# scalar assignment of a string made by uc, lc, reverse, join, x or sprintf: each variable keeps its own
# string when the op runs again, whatever the target
my @cases;
{
    my (@got, @refs);
    for my $i (1 .. 3) {
        my $u = uc "a$i";
        my $l = lc "B$i";
        my $r = reverse "x$i";
        my $j = join("-", $i, $i);
        my $p = "z" x $i;
        my $f = sprintf("%03d", $i);
        push @got, "$u $l $r $j $p $f";
        push @refs, \$u;
    }
    push @cases, ["in a loop", join("|", @got), "A1 b1 1x 1-1 z 001|A2 b2 2x 2-2 zz 002|A3 b3 3x 3-3 zzz 003"];
    push @cases, ["kept through references", join(" ", map { $$_ } @refs), "A1 A2 A3"];
}
{
    my $s = "abc";
    my $t;
    $t = uc $s for 1 .. 2;
    $s = uc $s;
    push @cases, ["assigned twice, and to the operand", "$s $t", "ABC ABC"];
}
{
    my ($o, $a2, $d) = ("", "set", undef);
    my @words = ("or", "and", "defined");
    $o ||= uc $words[0];
    $a2 &&= uc $words[1];
    $d //= uc $words[2];
    push @cases, ["logical assignments", "$o $a2 $d", "OR AND DEFINED"];
}
{
    my %h;
    our $g = "global";
    my ($x, $j, $word) = ("hello", "j", "lacol");
    $h{k} = join(",", 1, 2);
    substr($x, 0, 1) = uc $j;
    sub set_g { local $g = reverse $_[0]; return $g }
    my $inner = set_g($word);
    push @cases, ["hash element, substr and local targets", "$h{k} $x $inner $g", "1,2 Jello local global"];
}
{
    my @results;
    sub shout { my $u = uc $_[0]; return $u }
    push @results, shout($_) for qw(a b);
    my $mixed = "MIXED";
    my $chained = my $second = lc $mixed;
    push @cases, ["returned from a sub, chained", "@results $chained $second", "A B mixed mixed"];
}
{
    # the argument aliases the caller's result of uc: copying it leaves it to the caller
    sub copy_arg { my $x = $_[0]; my $y = $_[0]; return "$x $y $_[0]" }
    my $arg = "arg";
    push @cases, ["an argument made by uc", copy_arg(uc $arg), "ARG ARG ARG"];
}
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $c (@cases) {
    $n++;
    print $c->[1] eq $c->[2] ? "ok $n - $c->[0]\n" : "not ok $n - $c->[0]: got '$c->[1]'\n";
}
