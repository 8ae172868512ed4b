# Sysapi's calendar-time functions against python3's time module: strftime over every conversion and 200
# dates from 1901 to 2100 in UTC and in two zones set through TZ, then mktime, asctime, ctime and difftime
# of the same dates; normalising of fields out of range, the empty expansions, tzset and tzname, times
use Testkit;
use Sysapi qw(strftime mktime asctime ctime difftime tzset tzname times clock);

my @zones = ("UTC0", "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30");
my @formats = map { "%$_" } (split(//, "aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ%"),
    qw(Ec EC Ex EX Ey EY Od Oe OH OI Om OM OS Ou OU OV Ow OW Oy -d _H ^a ^B 10Y -j #Z 3e));
push @formats, "week %U/%W of %Y, day %j", "[%H:%M:%S %p]", "%%%%", "no conversion", "%Y%m%d%H%M%S";
my ($first, $last) = (-2147400000, 4133980799);
my @epochs = map { int($first + ($last - $first) * $_ / 199) + $_ * 3607 % 86400 } 0 .. 199;
push @epochs, 0, 951782400, 1710054000, 1710053999, 1730613600, 1730617200, -1;

my $py = "/tmp/sysapi-time-$$.py";
open(my $fh, ">", $py) or die "$py: $!";
print $fh <<'PY';
import os, sys, time
zones = sys.argv[1].split("|")
formats = [bytes.fromhex(h[1:]).decode() for h in sys.argv[2].split(",")]
epochs = [int(e) for e in sys.argv[3].split(",")]
for zone in zones:
    os.environ["TZ"] = zone
    time.tzset()
    print("Z", zone, time.tzname[0], time.tzname[1])
    for e in epochs:
        t = time.localtime(e)
        fields = tuple(t)[:9]
        print("T", e, *fields)
        for i, f in enumerate(formats):
            print("F", e, i, "x" + time.strftime(f, fields).encode().hex())
        print("M", e, int(time.mktime(fields)))
        print("A", e, "x" + time.asctime(fields).encode().hex())
        print("C", e, "x" + time.ctime(e).encode().hex())
PY
close $fh;
my @lines = `python3 $py '@{[join("|", @zones)]}' @{[join(",", map { "x" . unpack("H*", $_) } @formats)]} @{[join(",", @epochs)]}`;
unlink $py;
ok(scalar(@lines) > 3 * @epochs * @formats, "python3 formatted every date (" . scalar(@lines) . " lines)");

my (%bad, $zone, @fields, $checked);
my $text = sub { my $h = shift; $h =~ s/^x//; return pack("H*", $h) };
foreach my $line (@lines) {
    chomp $line;
    my ($kind, @rest) = split " ", $line;
    if ($kind eq "Z") {
        $zone = $rest[0];
        $ENV{TZ} = $zone;
        tzset();
        is(join(",", tzname()), "$rest[1],$rest[2]", "tzname after tzset in $zone");
        next;
    }
    my $e = shift @rest;
    if ($kind eq "T") {
        # python3's month and year count from 1 and 0; its weekday from Monday
        my ($y, $mon, $d, $h, $mi, $s, $wd, $yd, $dst) = @rest;
        @fields = ($s, $mi, $h, $d, $mon - 1, $y - 1900, ($wd + 1) % 7, $yd - 1, $dst);
    } elsif ($kind eq "F") {
        my ($i, $hex) = @rest;
        my $got = strftime($formats[$i], @fields);
        my $want = $text->($hex);
        push @{$bad{"$zone strftime $formats[$i]"}}, "$e: '$got' vs '$want'" unless $got eq $want;
        $checked++;
    } elsif ($kind eq "M") {
        my $got = mktime(@fields);
        # -1 is the failure value: undef, as for every system result
        push @{$bad{"$zone mktime"}}, "$e: $got vs $rest[0]"
            unless $rest[0] == -1 ? !defined $got : defined $got && $got == $rest[0];
        my $d = difftime($e, 0);
        push @{$bad{"$zone difftime"}}, "$e: $d" unless $d == $e;
    } elsif ($kind eq "A") {
        my $got = asctime(@fields);
        push @{$bad{"$zone asctime"}}, "$e: '$got'" unless $got eq $text->($rest[0]) . "\n";
    } elsif ($kind eq "C") {
        my $got = ctime($e);
        push @{$bad{"$zone ctime"}}, "$e: '$got'" unless $got eq $text->($rest[0]) . "\n";
    }
}
ok($checked >= 3 * 200 * @formats, "$checked formattings compared");
foreach my $z (@zones) {
    foreach my $f (@formats) {
        my $what = "$z strftime $f";
        is(join("; ", (@{$bad{$what} || []})[0 .. 2]) =~ s/(; )+$//r, "", "$what agrees with python3");
    }
    foreach my $f (qw(mktime difftime asctime ctime)) {
        is(join("; ", (@{$bad{"$z $f"} || []})[0 .. 2]) =~ s/(; )+$//r, "", "$z $f agrees with python3");
    }
}

# ---- the cases of the text
$ENV{TZ} = "UTC0";
tzset();
is(mktime(0, 0, 0, 1, 0, 70), "0 but true", "mktime of the epoch in UTC is 0 but true");
is(mktime(0, 0, 0, 1, 0, 70) + 0, 0, "which is numerically 0");
is(mktime(59, 59, 23, 31, 11, 69), undef, "mktime's -1 (a second before the epoch) is undef");
is(asctime(0, 0, 0, 1, 0, 70), "Sun Jan  1 00:00:00 1970\n", "asctime with six fields: wday and yday 0");
is(strftime("%Y-%m-%d %a %j", 0, 0, 0, 32, 0, 100), "2000-02-01 Tue 032", "mday 32 of January is 1 February");
is(strftime("%Y-%m-%d %H:%M:%S", 90, 59, 23, 31, 11, 99), "2000-01-01 00:00:30", "seconds past the minute carry");
is(strftime("", 0, 0, 0, 1, 0, 100), "", "the empty format gives the empty string");
is(strftime("%Z", 0, 0, 0, 1, 0, 100), "", "an expansion that is empty gives the empty string, not the format");
is(strftime("%Z", 0, 0, 0, 1, 0, 100, -1, -1, 0), "UTC", "%Z with isdst 0 is the standard zone's name");
is(strftime("%z", 0, 0, 0, 1, 0, 100, -1, -1, 0), "+0000", "%z of a record without an offset");
my $big = strftime("%Y" x 500, 0, 0, 0, 1, 0, 100);
is(length($big), 2000, "a long expansion comes back whole");
my $utf8 = "\x{263a} %Y";
is(strftime($utf8, 0, 0, 0, 1, 0, 100), "\x{263a} 2000", "a UTF-8 format gives a UTF-8 result");
dies_like(sub { strftime("%Y", 1, 2, 3, 4, 5) }, qr/^Usage: Sysapi::strftime\(fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1\) at /,
          "strftime's usage");
dies_like(sub { mktime(1, 2, 3, 4, 5) }, qr/^Usage: Sysapi::mktime\(sec, min, hour, mday, mon, year, wday = 0, yday = 0, isdst = -1\) at /,
          "mktime's usage");
is(ctime(0), "Thu Jan  1 00:00:00 1970\n", "ctime of the epoch");
is(difftime(10, 3.9), 7, "difftime truncates its times to whole seconds");
$ENV{TZ} = "EST5EDT,M3.2.0,M11.1.0";
tzset();
is(join(",", tzname()), "EST,EDT", "tzname after changing TZ");
is(mktime(0, 0, 0, 1, 0, 70), 18000, "mktime works in the local zone");
my @t = times();
is(scalar(@t), 5, "times gives five values");
ok($t[0] > 0 && $t[1] >= 0, "the elapsed time and the user time");
like(clock(), qr/^\d+$/, "clock gives processor time as an integer");

done();
