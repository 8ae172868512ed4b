# time, times, gmtime and localtime over the whole supported range, alarm and sleep.
use Testkit;
plan(28);

my $file = __FILE__;
my @caught;
$SIG{__WARN__} = sub { push @caught, $_[0] };

# ---- gmtime in scalar context
my @scalar_cases = (
    [0,                  "Thu Jan  1 00:00:00 1970",       "the epoch, the day padded to two places"],
    [-1,                 "Wed Dec 31 23:59:59 1969",       "one second before the epoch"],
    [2**40,              "Mon Feb 20 00:36:16 36812",      "2 to the power 40 seconds"],
    [67767976233316800,  "Sun Dec 29 12:00:00 2147483647", "the largest time accepted"],
    [-67768100567755200, "Thu Jan  3 12:00:00 -2147483648", "the smallest time accepted"],
    [951782400,          "Tue Feb 29 00:00:00 2000",       "a leap day of a 400-year century"],
);
for my $case (@scalar_cases) {
    my ($t, $want, $what) = @$case;
    is(scalar(gmtime($t)), $want, $what);
}

# ---- gmtime in list context: year since 1900, wday before yday
is(join(",", gmtime(0)), "0,0,0,1,0,70,4,0,0", "the nine fields of the epoch");
is(join(",", (gmtime(-62135596800))[3, 4, 5]), "1,0,-1899", "January 1 of year 1");
is(join(",", (gmtime(-62135596801))[3, 4, 5, 7]), "31,11,-1900,365", "one second earlier is the last day of year 0");
is(join(",", (gmtime(4133980799))[3, 4, 5, 7]), "31,11,200,364", "the last day of 2100 is day 364");
is((gmtime(-67768100567755200))[5], "-2147485548", "a year field beyond 32 bits");

# ---- out of range and not a number
{
    use warnings;
    my @bad = (
        [67767976233316808,  "gmtime(67767976233316808) too large", "the next larger time"],
        [-67768100567755208, "gmtime(-67768100567755208) too small", "the next smaller time"],
    );
    for my $case (@bad) {
        my ($t, $msg, $what) = @$case;
        @caught = ();
        my $r = gmtime($t); my $line = __LINE__;
        my $fail = substr($msg, 0, index($msg, " ")) . " failed";
        ok(!defined $r, "$what gives undef");
        is(join("", @caught), "$msg at $file line $line.\n$fail at $file line $line.\n", "$what warns");
    }
    my $nan = "nan" + 0;
    @caught = ();
    my @l = localtime($nan); my $line = __LINE__;
    is(scalar(@l), 0, "localtime of NaN is the empty list");
    my $shown = sprintf("%.0f", $nan);
    is(join("", @caught), "localtime($shown) too large at $file line $line.\nlocaltime($shown) failed at $file line $line.\n",
       "and warns that it is too large and failed");
    no warnings;
    @caught = ();
    gmtime(67767976233316808);
    is(scalar(@caught), 0, "without the overflow category there is no warning");
}

# ---- localtime, in a child with a zone of its own
my $child = sub { my ($tz, $code) = @_; my $out = `TZ=$tz $^X -e '$code'`; chomp $out; $out };
is($child->("UTC", 'print join(",", localtime(4133980799))'), "59,59,23,31,11,200,5,364,0",
   "localtime of a year beyond 2037 maps it to a safe year and back");
is($child->("EST5", 'print scalar(localtime(4133991600))'), "Fri Dec 31 22:00:00 2100",
   "local time still in the year before the UTC date keeps its own year");
is($child->("EST5", 'print join(",", (localtime(4133980799))[2,3,7])'), "18,31,364",
   "a non-leap century year's last day is day 364");
is($child->("UTC", 'print scalar(localtime(2**40))'), "Mon Feb 20 00:36:16 36812", "far future local time");
is($child->("EST5", 'print scalar(localtime(-67768100567755200))'), "Thu Jan  3 07:00:00 -2147483648",
   "the smallest time converts in a zone west of UTC");

# ---- time, times, sleep and alarm
my $now = `date +%s`;
ok(abs(time - $now) <= 2, "time is the system's time");
my @times = times;
ok(@times == 4 && !grep({ $_ < 0 } @times), "times gives four non-negative figures");
is(sleep(0), 0, "sleep(0) returns at once");
alarm(10);
my $left = alarm(0);
ok($left == 10 || $left == 9, "alarm(0) cancels an alarm and gives the seconds it had left");
my $rang = 0;
$SIG{ALRM} = sub { $rang++ };
alarm(1);
my $slept = sleep(5);
ok($rang == 1 && $slept < 5, "an alarm interrupts a sleep and its handler runs");
done();
