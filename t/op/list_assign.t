# list assignment to arrays: every element is a value of its own, whether the right side gave
# variables, constants, or temporaries (results of subs, map, repetition, ranges)
sub f { return "v" . $_[0] }
sub keep_args { my @a = @_; $a[0] = "changed"; return $_[0] }
my @cases;
{
    my @a = (f(1)) x 2;
    $a[0] .= "x";
    push @cases, ["repeated temporary", "@a", "v1x v1"];
}
{
    push @cases, ["caller's argument", keep_args(f(2)), "v2"];
}
{
    my @a = (1, 2);
    @a = (@a, f(3), @a);
    $a[2] .= "!";
    push @cases, ["both sides share", "@a", "1 2 v3! 1 2"];
}
{
    my @a = (1, 2, 3);
    my @b = map { $_ * 2 } @a;
    $b[0]++;
    push @cases, ["map results", "@a|@b", "1 2 3|3 4 6"];
}
{
    my @seen;
    for my $v (f(4), f(5)) {
        my @c = ($v);
        $c[0] = "c";
        push @seen, $v;
    }
    push @cases, ["loop variable", "@seen", "v4 v5"];
}
{
    my @d = (f(6), f(6));
    $d[0] = 1;
    push @cases, ["two temporaries", "@d", "1 v6"];
}
{
    my @e;
    my @r = (@e = (f(7), f(8)));
    $r[0] = "r";
    $e[1] = "e";
    push @cases, ["result of the assignment", "@r|@e", "r v8|v7 e"];
}
{
    my @h;
    my $x = (@h = (f(9), f(10)))[0];
    push @cases, ["element read in the same statement", "$x|@h", "v9|v9 v10"];
}
{
    my @u = (undef, 1 .. 3);
    $u[0] = 0;
    $_++ for @u;
    push @cases, ["undef and a range", "@u", "1 2 3 4"];
}
{
    my @g = grep { $_ % 2 } 1 .. 6;
    $g[0] = 0;
    my @s = sort { $b <=> $a } @g;
    $s[0] = 9;
    push @cases, ["grep and sort", "@g|@s", "0 3 5|9 3 0"];
}
print "1..", scalar(@cases), "\n";
my $i = 0;
for my $c (@cases) {
    $i++;
    print $c->[1] eq $c->[2] ? "ok $i - $c->[0]\n" : "not ok $i - $c->[0]: got '$c->[1]', expected '$c->[2]'\n";
}
