# Destructors that drop what they hold, nested deeper than native code may call back into scripts: the
# innermost call dies with the recursion message, kept in $@ as an error in cleanup, and nothing crashes.
use Testkit;
plan(5);

package Link;
our ($depth, $max, $runs) = (0, 0, 0);
sub DESTROY { $runs++; $depth++; $max = $depth if $depth > $max; $_[0][0] = undef; $depth-- }

package main;
{
    my $r;
    for my $i (1 .. 50000) { $r = bless [ $r ], "Link"; }
}
ok($Link::max > 100 && $Link::max < 50000, "destructors nest as deep as the limit allows, not further");
ok($Link::depth == 0, "every destructor that started finished");
ok($@ eq "\t(in cleanup) Deep recursion: more than " . ($Link::max + 1)
          . " nested calls from native code into scripts at destroy_nested.t line 8.\n",
   "the call past the limit dies with the recursion message");
$@ = "";
{
    my $r;
    for my $i (1 .. 10) { $r = bless [ $r ], "Link"; }
}
ok($@ eq "", "a shallow chain nests its destructors without complaint");

# Each object behind sixty arrays: destructions nested in destructors add no native depth of their own.
($Link::depth, $Link::max) = (0, 0);
{
    my $r;
    for my $i (1 .. 5000) {
        my $a = $r;
        for my $k (1 .. 60) { $a = [ $a ]; }
        $r = bless [ $a ], "Link";
    }
}
ok($Link::max > 100 && $Link::depth == 0, "destructors nested to the limit, each releasing a deep structure");
done();
