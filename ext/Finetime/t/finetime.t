# Finetime: sleeps and timers measured against the monotonic clock (with tolerances), setitimer and
# getitimer, alarm and ualarm handing back what was left of the timer before them, ualarm interrupting a
# read, sleeps longer than 32 bits of seconds, the clocks, stat's fractional times against python3's
use Testkit;
use Finetime qw(usleep nanosleep sleep ualarm alarm gettimeofday time setitimer getitimer clock_gettime
    clock_getres clock stat tv_interval ITIMER_REAL ITIMER_VIRTUAL CLOCK_MONOTONIC CLOCK_REALTIME);

my $alarms = 0;
$SIG{ALRM} = sub { $alarms++ };
my $mono = CLOCK_MONOTONIC();
sub elapsed { my $code = shift; my $t0 = clock_gettime($mono); my @r = $code->(); return (clock_gettime($mono) - $t0, @r) }
sub near { my ($got, $want, $slack) = @_; return $got >= $want - 0.005 && $got <= $want + $slack }

# ---- the time of day
my @tv = gettimeofday();
is(scalar(@tv), 2, "gettimeofday in list context gives two values");
like("@tv", qr/^\d+ \d+$/, "both integers");
my $now = gettimeofday();
ok($now =~ /\./ || $now == int($now), "in scalar context one float");
ok(abs(time() - CORE::time()) <= 1, "time is the epoch seconds");
ok(abs(clock_gettime() - time()) < 0.5, "clock_gettime with no argument reads CLOCK_REALTIME");
is(clock_gettime(CLOCK_REALTIME()) > 1e9 ? 1 : 0, 1, "CLOCK_REALTIME by name");
is(clock_gettime(12345), -1, "an unsupported clock gives -1");
ok(clock_getres($mono) > 0 && clock_getres($mono) < 0.01, "clock_getres of the monotonic clock");
ok(clock() >= 0, "clock gives processor seconds");
ok(tv_interval([1, 500000], [3, 0]) == 1.5, "tv_interval");

# ---- sleeps against the monotonic clock
my ($took, $said) = elapsed(sub { sleep(0.25) });
ok(near($took, 0.25, 0.2), "sleep(0.25) sleeps a quarter second ($took)");
ok(near($said, 0.25, 0.2), "and says so ($said)");
($took, $said) = elapsed(sub { usleep(100_000) });
ok(near($took, 0.1, 0.15) && near($said / 1e6, 0.1, 0.15), "usleep(100000) ($took, $said)");
($took, $said) = elapsed(sub { usleep(1_100_000) });
ok(near($took, 1.1, 0.3), "usleep past a second takes the whole seconds first ($took)");
($took, $said) = elapsed(sub { nanosleep(50_000_000) });
ok(near($took, 0.05, 0.15), "nanosleep(5e7) ($took)");
is($said, 50_000_000, "uninterrupted, nanosleep gives the time asked");
foreach my $case ([sub { usleep(-1) }, qr/^Finetime::usleep\(-1\): negative time not invented yet at /],
                  [sub { nanosleep(-1) }, qr/^Finetime::nanosleep\(-1\): negative time not invented yet at /],
                  [sub { sleep(-1) }, qr/^Finetime::sleep\(-1\): negative time not invented yet at /],
                  [sub { sleep(-9**9**9 / 9**9**9) }, qr/^Finetime::sleep\(-?nan\): negative time not invented yet at /],
                  [sub { alarm(-0.5, 1) }, qr/^Finetime::alarm\(-0\.5, 1\): negative time not invented yet at /],
                  [sub { ualarm(3_000_000_000) }, qr/^Finetime::ualarm\(-1294967296, 0\): negative time not invented yet at /],
                  [sub { setitimer(ITIMER_REAL, -1) }, qr/^Finetime::setitimer\(0, -1, 0\): negative time not invented yet at /],
                  [sub { Finetime::clock_nanosleep() }, qr/^Finetime::clock_nanosleep\(\): unimplemented in this platform at /],
                  [sub { &Finetime::usleep() }, qr/^Usage: Finetime::usleep\(useconds\) at /],
                  [sub { &Finetime::setitimer(1) }, qr/^Usage: Finetime::setitimer\(which, seconds, interval = 0\) at /]) {
    dies_like($case->[0], $case->[1], "croaks: $case->[1]");
}

# ---- interval timers
my @old = setitimer(ITIMER_REAL, 1.5);
is("@old", "0 0", "setitimer with no timer running hands back zeros");
my ($left, $interval) = getitimer(ITIMER_REAL);
ok(near($left, 1.5, 0) && $left > 1.4, "getitimer shows 1.5 seconds left ($left)");
is($interval, 0, "and no interval");
@old = setitimer(ITIMER_REAL, 0.8, 0.25);
ok(near($old[0], 1.5, 0) && $old[0] > 1.4 && $old[1] == 0, "setitimer in list context gives the previous setting");
($left, $interval) = getitimer(ITIMER_REAL);
is($interval, 0.25, "the new interval");
my $single = setitimer(ITIMER_REAL, 0);
ok($single > 0.7 && $single <= 0.8, "in scalar context the remaining time alone ($single)");
is(scalar(getitimer(ITIMER_REAL)), 0, "the timer is off");
is(scalar(my @none = getitimer(99)), 0, "getitimer of an unknown timer gives an empty list");
is(scalar(@none = setitimer(99, 1)), 0, "setitimer of an unknown timer too");
my $virtual = setitimer(ITIMER_VIRTUAL, 10);
is($virtual, 0, "the virtual timer");
setitimer(ITIMER_VIRTUAL, 0);

# ---- alarm and ualarm give back what was left of the previous timer
is(alarm(2.5), 0, "alarm with no timer running gives 0");
my $was = alarm(0);
ok($was > 2.4 && $was <= 2.5, "alarm(0) gives the time that was left ($was)");
is(alarm(3000), 0, "alarm beyond 2147 seconds");
($left) = getitimer(ITIMER_REAL);
ok($left > 2999 && $left <= 3000, "arms the whole 3000 seconds, not a wrapped count ($left)");
$was = alarm(0);
ok($was > 2999, "and alarm(0) gives them back ($was)");
is(ualarm(500_000), 0, "ualarm with no timer running gives 0");
$was = ualarm(0);
ok($was > 400_000 && $was <= 500_000 && $was == int($was), "ualarm(0) gives the microseconds left ($was)");
is(ualarm(200_000, 100_000), 0, "ualarm with an interval");
(undef, $interval) = getitimer(ITIMER_REAL);
is($interval, 0.1, "arms the interval");
ualarm(0);

# ---- a timer interrupting a read and a sleep
pipe(my $reader, my $writer) or die;
$alarms = 0;
ualarm(100_000);
my $buf;
($took, $said) = elapsed(sub { sysread($reader, $buf, 10) });
my $errno = $! + 0;
is($said, undef, "a read interrupted by ualarm's signal gives undef");
is($errno, Sysapi_EINTR(), "with EINTR");
ok(near($took, 0.1, 0.3), "after a tenth of a second ($took)");
is($alarms, 1, "the handler ran");
ualarm(150_000);
($took, $said) = elapsed(sub { sleep() });
ok(near($took, 0.15, 0.3) && near($said, 0.15, 0.3), "sleep with no argument waits for a signal ($took, $said)");
ualarm(700_000);
($took, $said) = elapsed(sub { sleep(2**32 + 0.5) });
ok($took > 0.6 && $took < 3, "sleep beyond 2^32 seconds sleeps until the signal, not a wrapped 0 ($took)");
ok(near($said, $took, 0.1), "and reports how long it lasted ($said)");
ualarm(0);
alarm(0);

# ---- stat with sub-second times, against python3
my $file = "/tmp/finetime-$$";
{ open(my $fh, ">", $file) or die; }
system("python3", "-c", "import os, sys; os.utime(sys.argv[1], ns=(1600000000123456789, 1700000000987654321))", $file);
my $py = `python3 -c 'import os, sys; s = os.stat(sys.argv[1]); print(s.st_atime_ns, s.st_mtime_ns, s.st_ctime_ns)' $file`;
my @ns = split " ", $py;
my @st = stat($file);
is(scalar(@st), 13, "stat gives 13 values");
my @core = CORE::stat($file);
is("@st[0..7]", "@core[0..7]", "the first eight are the core's");
ok(abs($st[8] - $ns[0] / 1e9) < 1e-6, "the access time carries its nanoseconds ($st[8])");
ok(abs($st[9] - $ns[1] / 1e9) < 1e-6, "the modification time too ($st[9])");
ok($st[9] != int($st[9]), "as a fraction");
system("python3", "-c", "import os, sys; os.utime(sys.argv[1], ns=(1600000000000000000, 1700000000000000000))", $file);
@st = stat($file);
is($st[9], 1700000000, "a modification time without nanoseconds stays the core's integer");
$_ = $file;
is(scalar(my @d = stat()), 13, "stat without an argument reports on \$_");
is(scalar(my @m = stat("$file.none")), 0, "stat of a missing file gives an empty list");
unlink $file;

# ---- the constant switch
is_deeply([Finetime::constant("ITIMER_REAL")], [undef, 0], "constant of ITIMER_REAL");
is_deeply([Finetime::constant("d_finetime_stat")], [undef, 4], "the stat capability flag");
is_deeply([Finetime::constant("d_clock_nanosleep")], [undef, 0], "clock_nanosleep is not built");
is_deeply([Finetime::constant("CLOCK_HIGHRES")], ["Your vendor has not defined Finetime macro CLOCK_HIGHRES, used"],
          "a name this machine lacks");
is_deeply([Finetime::constant("CLOCK_NOPE")], ["CLOCK_NOPE is not a valid Finetime macro"], "an unknown name");
is($Finetime::VERSION, "1.9719", "the version");

sub Sysapi_EINTR { require Sysapi; return Sysapi::EINTR() }

done();
