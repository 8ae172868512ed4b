# Compatprobe's stack and return-value tests: the calling op's target, resetting the stack before pushing,
# mortal values pushed with and without making room first, unsigned results and the call-context flags.
use Testkit;
use Compatprobe;

is(Compatprobe::dXSTARG(5), 6, "dXSTARG(5)");
is(Compatprobe::dAXMARK(5), 4, "dAXMARK(5)");
{
    # Without an argument neither reads the slot above the stack top: they take 0.
    my @t = (Compatprobe::dXSTARG());
    is_deeply(\@t, [1], "dXSTARG() takes 0");
    my @m = (Compatprobe::dAXMARK());
    is_deeply(\@m, [-1], "dAXMARK() takes 0");
    my @deep = (1 .. 50, Compatprobe::dAXMARK());
    is($deep[-1], -1, "dAXMARK() after fifty values on the stack");
}
my $sum = 0;
$sum += Compatprobe::dXSTARG($_) foreach 1 .. 3;
is($sum, 9, "dXSTARG's target is fresh on each call");

is_deeply([Compatprobe::xsreturn(0)], ["test1"], "xsreturn(0)");
is_deeply([Compatprobe::xsreturn(1)], ["test1", "test2"], "xsreturn(1)");

foreach my $case ([mPUSHs => ["foo", "bar", 42]], [mPUSHp => ["one", "two", "three"]],
                  [mPUSHn => [0.5, -0.25, 0.125]], [mPUSHi => [-1, 2, -3]], [mPUSHu => [1, 2, 3]]) {
    my ($name, $want) = @$case;
    foreach my $form ($name, "mX" . substr($name, 1)) {
        my @got = &{"Compatprobe::$form"}();
        is_deeply(\@got, $want, "$form pushes three values");
        my @padded = (7, 8, &{"Compatprobe::$form"}(), 9);
        is_deeply(\@padded, [7, 8, @$want, 9], "$form among other values");
    }
}
{
    my @n = Compatprobe::mPUSHn();
    ok($n[0] == 0.5 && $n[1] == -0.25 && $n[2] == 0.125, "the floating values are exact");
    my @u = Compatprobe::mXPUSHu();
    is(join(",", map { $_ + 0 } @u), "1,2,3", "the unsigned values");
}
foreach my $case ([prepush => 42], [PUSHu => 42], [XSRETURN_UV => 42], [XPUSHu => 43],
                  [G_SCALAR => 2], [G_ARRAY => 3], [G_DISCARD => 4]) {
    my ($name, $want) = @$case;
    my @got = &{"Compatprobe::$name"}();
    is_deeply(\@got, [$want], "$name returns one value, $want");
}
{
    my @got = (1, 2, 3, Compatprobe::prepush());
    is_deeply(\@got, [1, 2, 3, 42], "prepush starts at its own mark");
}
done();
