# substr of values with get-magic holding UTF-8: the accumulator $^A and a tied scalar. Positions count
# characters of the value fetched once.
use Testkit;
plan(7);

$^A = "";
formline("\x{263a}ab @<<< \x{100}", "cd");
is(ord(substr($^A, 0, 1)), 0x263a, "the first character of \$^A after formline with a wide picture");
is(substr($^A, 1, 5), "ab cd", "a run of characters after it");
is(ord(substr($^A, -1)), 0x100, "a position from the end");
$^A = "\x{263a}xyz";
is(substr($^A, 1, 2) . ":" . ord(substr($^A, 0, 1)), "xy:9786", "after an assignment to \$^A");
substr($^A, 1, 1) = "Q";
is($^A, "\x{263a}Qyz", "substr of \$^A as an lvalue");
$^A = "";

{
    package Growing;
    sub TIESCALAR { my $fetches = 0; bless \$fetches }
    sub FETCH { my $self = shift; $$self++; "\x{100}" . ("x" x (10 * $$self)) }
}
tie my $t, "Growing";
my $part = substr($t, 1, 3);
is($part, "xxx", "substr of a tied UTF-8 value");
is(${tied($t)}, 1, "fetches it once");
done();
