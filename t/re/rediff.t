# The matcher's fast paths against python3's re: tools/rediff.py makes patterns shaped to reach them (tries,
# alternations of characters, plain literals under //g, repeated classes, start classes, /i on character
# strings) and compares every result of each case with re's. Fixed seeds; a longer run is
# tools/rediff.py --seed N --cases N by hand.
use Testkit;

my $scratch = defined $ENV{TARN_TEST_SCRATCH} && -d $ENV{TARN_TEST_SCRATCH} ? $ENV{TARN_TEST_SCRATCH} : "/tmp";
my @seeds = (1, 2, 3);
plan(scalar @seeds);
for my $seed (@seeds) {
    my $out = `python3 ../../tools/rediff.py --tarn '$^X' --seed $seed --cases 2000 --scratch '$scratch' 2>&1`;
    my $status = $?;
    ok($status == 0 && $out =~ /, 0 differ$/m, "seed $seed: tarn and re agree");
    print map { "# $_\n" } split /\n/, $out if $status;
}
done();
