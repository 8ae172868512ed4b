# Timeparts: the normaliser over 300 broken-down times with fields out of range against python3's datetime,
# _strftime of the normalised dates against python3's time.strftime, _strptime against python3's
# time.strptime, the cases of the normaliser, the empty and long expansions, and the time objects
use Testkit;
use Timeparts;

srand(20261228);
my @cases;
for (1 .. 300) {
    my $sec = int(rand(200)) - 100;
    $sec = 59 if $sec == 60;
    push @cases, [$sec, int(rand(200)) - 100, int(rand(80)) - 30, 1 + int(rand(60)), int(rand(12)),
                  int(rand(250)) - 40];
}
my $py = "/tmp/timeparts-$$.py";
open(my $fh, ">", $py) or die "$py: $!";
print $fh <<'PY';
import datetime, sys, time
for c in sys.argv[1:]:
    sec, mi, hour, mday, mon, year = (int(v) for v in c.split(","))
    t = datetime.datetime(1900 + year, mon + 1, 1) + datetime.timedelta(days=mday - 1, hours=hour, minutes=mi,
                                                                       seconds=sec)
    fields = (t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekday(), t.timetuple().tm_yday, 0)
    print(t.second, t.minute, t.hour, t.day, t.month - 1, t.year - 1900, (t.weekday() + 1) % 7,
          t.timetuple().tm_yday - 1, "x" + time.strftime("%Y-%m-%d %H:%M:%S %a %A %b %j %U %W %u %w %y %C %G %V %e",
                                                         fields).encode().hex())
PY
close $fh;
my @lines = `python3 $py @{[map { join(",", @$_) } @cases]}`;
unlink $py;
is(scalar(@lines), 300, "python3 normalised every case");
my (@wrong, @wrong_format);
foreach my $i (0 .. $#cases) {
    my @want = split " ", $lines[$i];
    my $hex = pop @want;
    my @got = &Timeparts::_mini_mktime(@{$cases[$i]});
    push @wrong, "(@{$cases[$i]}): @got[0..7] vs @want" unless "@got[0..7]" eq "@want" && "@got[8..10]" eq "0 0 0";
    # the weekday passed is wrong on purpose: the date's own is printed
    my $text = &Timeparts::_strftime("%Y-%m-%d %H:%M:%S %a %A %b %j %U %W %u %w %y %C %G %V %e", @{$cases[$i]}, 3, 5, 0);
    push @wrong_format, "(@{$cases[$i]}): '$text'" unless $text eq pack("H*", substr($hex, 1));
}
is(join("; ", @wrong[0 .. ($#wrong < 2 ? $#wrong : 2)]), "", "_mini_mktime agrees with python3's datetime on every case");
is(join("; ", @wrong_format[0 .. ($#wrong_format < 2 ? $#wrong_format : 2)]), "", "_strftime agrees with python3's time.strftime");

# ---- _strptime against python3
my @parses = (["2024-03-05 10:11:12", "%Y-%m-%d %H:%M:%S"], ["29 Feb 2000", "%d %b %Y"],
    ["Thu, 31 Dec 2099 23:59:59", "%a, %d %b %Y %H:%M:%S"], ["1901-12-14", "%Y-%m-%d"], ["15/08/1947", "%d/%m/%Y"],
    ["2038-01-19T03:14:08", "%Y-%m-%dT%H:%M:%S"], ["March 1 2100 12:00", "%B %d %Y %H:%M"]);
my @py = `python3 -c 'import sys, time
for a in sys.argv[1:]:
    s, f = a.split("|")
    t = time.strptime(s, f)
    print(t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon - 1, t.tm_year - 1900, (t.tm_wday + 1) % 7, t.tm_yday - 1, 0, 0, 0)' @{[map { "'$_->[0]|$_->[1]'" } @parses]}`;
foreach my $i (0 .. $#parses) {
    chomp(my $want = $py[$i] // "");
    is(join(" ", &Timeparts::_strptime(@{$parses[$i]})), $want, "_strptime('$parses[$i][0]') is python3's");
}
my @warnings;
{
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    is(join(" ", Timeparts::_strptime("2000-01-02 rest", "%Y-%m-%d")), "0 0 0 2 0 100 0 1 0 0 0",
       "text after the format is parsed all the same");
}
like($warnings[0], qr/^garbage at end of string in strptime:  rest at /, "with a warning naming the rest");
dies_like(sub { Timeparts::_strptime("nonsense", "%Y-%m-%d") }, qr/^Error parsing time at /, "unparsable text");

# ---- the normaliser's own cases
my @norm = ([[0, 0, 0, 0, 0, 70], "0 0 0 1 0 70 4 0", "day 0 of January with yday 0 is 1 January"],
    [[0, 0, 0, 0, 1, 70], "0 0 0 31 0 70 6 30", "day 0 of February is 31 January"],
    [[-1, 0, 0, 1, 0, 100], "59 59 23 31 11 99 5 364", "a second before 2000"],
    [[90, 0, 0, 1, 0, 100], "30 1 0 1 0 100 6 0", "90 seconds"],
    [[60, 59, 23, 1, 0, 100], "60 59 23 1 0 100 6 0", "a leap second stays"],
    [[0, 0, 0, 29, 1, 100], "0 0 0 29 1 100 2 59", "29 February 2000 stays"],
    [[0, 0, 0, 29, 1, 99], "0 0 0 1 2 99 1 59", "29 February 1999 is 1 March"],
    [[0, 0, 0, 31, 11, 200], "0 0 0 31 11 200 5 364", "31 December 2100"],
    [[0, 0, -25, 1, 0, 70], "0 0 23 30 11 69 2 363", "hours before the day"]);
foreach my $case (@norm) {
    my ($in, $want, $what) = @$case;
    my @got = &Timeparts::_mini_mktime(@$in);
    is("@got[0..7]", $want, $what);
}

# ---- formatting
is(Timeparts::_strftime("", 0, 0, 0, 1, 0, 100), "", "the empty format gives the empty string");
is(Timeparts::_strftime("%Z", 0, 0, 0, 1, 0, 100), "", "%Z of a cleared record with isdst -1 is empty");
is(Timeparts::_strftime("%z", 0, 0, 0, 1, 0, 100, -1, -1, 0), "+0000", "%z of a cleared record has no offset");
my $long = Timeparts::_strftime("%A %B %d %Y " x 10, 0, 0, 0, 1, 0, 100);
is($long, "Saturday January 01 2000 " x 10, "an expansion past 127 bytes comes back whole");
is(Timeparts::_strftime("%Y", 0, 0, 0, 1, 0, 100, 3, 200, 1), "2000", "wday, yday and isdst may be given");
dies_like(sub { &Timeparts::_strftime("%Y", 1, 2, 3, 4, 5) }, qr/^Usage: Timeparts::_strftime\(fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1\) at /,
          "_strftime's usage");
dies_like(sub { &Timeparts::_mini_mktime(1) }, qr/^Usage: Timeparts::_mini_mktime\(sec, min, hour, mday, mon, year\) at /,
          "_mini_mktime's usage");
is(scalar(my @empty = Timeparts::_tzset()), 0, "_tzset gives nothing");

# ---- the time objects
my $t = Timeparts::gmtime(951782400 + 3723);
is("$t", "Tue Feb 29 01:02:03 2000", "a gmtime object prints as the C library's date");
is(join(" ", $t->year, $t->mon, $t->mday, $t->hour, $t->min, $t->sec, $t->wday, $t->_wday, $t->yday),
   "2000 2 29 1 2 3 3 2 59", "its fields");
is($t->ymd . " " . $t->hms . " " . $t->datetime, "2000-02-29 01:02:03 2000-02-29T01:02:03", "ymd, hms, datetime");
is($t->strftime("%Y/%j %a"), "2000/060 Tue", "strftime on an object");
is($t->epoch, 951786123, "epoch");
my $p = Timeparts->strptime("2000-02-29 01:02:03", "%Y-%m-%d %H:%M:%S");
is($p->epoch, 951786123, "strptime gives the same epoch");
is($p - Timeparts::gmtime(951786000), 123, "the difference of two objects in seconds");
ok($p == $t && $p > Timeparts::gmtime(0), "objects compare by their times");
my $local = Timeparts::localtime(0);
is($local->epoch, 0, "a localtime object");
is(Timeparts::gmtime(0)->tzoffset, 0, "a UTC time has no offset");

done();
