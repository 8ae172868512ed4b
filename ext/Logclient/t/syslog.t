# Logclient through the system's own syslog calls, received by a Unix datagram socket that the test binds at
# the log device's path inside a private mount namespace of its own (never the machine's log): each line
# byte for byte with its facility, priority, ident and pid; the ident copy, the mask, a reopen without a
# close, and the script half's names. Then the masks, the constants and the refusals.
use Testkit;
use Logclient qw(:DEFAULT _PATH_LOG);
plan(22);

my $dir = "/tmp/tarn-logclient-$$";
mkdir($dir) or die "mkdir: $!";
mkdir("$dir/dev") or die "mkdir: $!";
my $tarn = $^X =~ m{^/} ? $^X : "$ENV{PWD}/$^X";
my @inc = map { "-I$_" } grep { m{^/} } @INC;

open(my $prog, ">", "$dir/child.tn") or die;
print $prog <<'CHILD';
use Socket;
use Logclient;
socket(my $log, PF_UNIX, SOCK_DGRAM, 0) or die "socket: $!";
bind($log, pack_sockaddr_un(Logclient::_PATH_LOG())) or die "bind: $!";
print "$$\n";
Logclient::closelog_xs();                                  # before any openlog: nothing to release
my $ident = "first-ident";
Logclient::openlog_xs($ident, LOG_PID, LOG_LOCAL3);
$ident = "changed";                                        # the module logs its own copy
undef $ident;
Logclient::syslog_xs(LOG_INFO, "plain message");
Logclient::syslog_xs(LOG_ERR | LOG_MAIL, "100% %s %d literal");
print Logclient::setlogmask_xs(Logclient::LOG_UPTO(LOG_ERR)), "\n";
Logclient::syslog_xs(LOG_INFO, "masked out");
Logclient::syslog_xs(LOG_CRIT, "kept");
Logclient::setlogmask_xs(255);
Logclient::openlog_xs("second-ident", 0, LOG_USER);         # reopened without a close
Logclient::syslog_xs(LOG_NOTICE, "after reopen");
Logclient::closelog_xs();
Logclient::closelog_xs();                                  # a second close: nothing to release
openlog("script-ident", "pid,ndelay", "local0");
syslog("warning|local1", "%s-%d", "formatted", 7);
syslog("debug", "default facility");
closelog();
while (defined(recv($log, my $line, 4096, MSG_DONTWAIT))) { print unpack("H*", $line), "\n" }
CHILD
close $prog;

# The child runs with a directory of this test's own mounted over /dev, in a mount namespace of its own.
my @lines;
for my $unshare ("unshare -m", "unshare -rm") {
    @lines = `$unshare sh -c 'mount --bind $dir/dev /dev && exec $tarn @inc $dir/child.tn' 2>/dev/null`;
    last if @lines;
}
SKIP: {
    unless (@lines) {
        print "# skipped: no private mount namespace to put a log socket of this test's own in\n";
        ok(1, "skipped: the log lines (no mount namespace)") for 1 .. 10;
        last SKIP;
    }
    chomp @lines;
    my $pid = shift @lines;
    my $oldmask = shift @lines;
    my @got = map { pack("H*", $_) } @lines;
    is($oldmask, 255, "setlogmask gives the mask before: every level");
    is(scalar(@got), 6, "six lines reached the socket, the masked one not");
    my $stamp = qr/[A-Z][a-z][a-z] [ \d]\d \d\d:\d\d:\d\d/;
    my @want = (
        [LOG_LOCAL3 | LOG_INFO, "first-ident[$pid]: plain message", "facility and level, ident and pid"],
        [LOG_MAIL | LOG_ERR, "first-ident[$pid]: 100% %s %d literal", "a percent sign is logged as it is"],
        [LOG_LOCAL3 | LOG_CRIT, "first-ident[$pid]: kept", "a level the mask lets through"],
        [LOG_USER | LOG_NOTICE, "second-ident: after reopen", "a second openlog's ident, no pid"],
        [LOG_LOCAL1 | LOG_WARNING, "script-ident[$pid]: formatted-7", "the script half's names and format"],
        [LOG_LOCAL0 | LOG_DEBUG, "script-ident[$pid]: default facility", "the facility of openlog by default"],
    );
    for my $i (0 .. $#want) {
        my ($pri, $text, $what) = @{$want[$i]};
        my $line = defined $got[$i] ? $got[$i] : "";
        (my $shown = $line) =~ s/$stamp/STAMP/;
        is($shown, "<$pri>STAMP $text", $what);
    }
    ok(!grep(/changed/, @got), "changing the script's ident variable changes nothing logged");
    ok(-S "$dir/dev/log", "the log socket was made in this test's own directory");
}

# masks, constants, refusals
is(LOG_MASK(3), 8, "LOG_MASK(3)");
is(LOG_UPTO(3) . " " . LOG_UPTO(LOG_DEBUG), "15 255", "LOG_UPTO");
is(LOG_MASK(33), 2, "the shift count is taken modulo 32");
my @py = `python3 -c 'import syslog as s; print(s.LOG_LOCAL3, s.LOG_CRON, s.LOG_AUTHPRIV, s.LOG_PID, s.LOG_NDELAY, s.LOG_PERROR, s.LOG_ERR, s.LOG_NOWAIT)'`;
chomp @py;
is(join(" ", LOG_LOCAL3, LOG_CRON, LOG_AUTHPRIV, LOG_PID, LOG_NDELAY, LOG_PERROR, LOG_ERR, LOG_NOWAIT), $py[0],
    "the constants are this machine's");
is(join(" ", LOG_INSTALL, LOG_NTP, LOG_AUDIT, LOG_REMOTEAUTH), join(" ", LOG_USER, LOG_DAEMON, LOG_AUTH, LOG_AUTH),
    "names this machine lacks stand for their standard facility");
is(_PATH_LOG, "/dev/log", "the log device's path");
dies_like(sub { LOG_FAC(8) }, qr/^Your vendor has not defined the Logclient macro LOG_FAC/, "LOG_FAC");
dies_like(sub { LOG_MAKEPRI(8, 1) }, qr/^Your vendor has not defined the Logclient macro LOG_MAKEPRI/, "LOG_MAKEPRI");
dies_like(sub { &Logclient::syslog_xs(1) }, qr/^Usage: Logclient::syslog_xs\(priority, message\)/, "syslog_xs usage");
dies_like(sub { &Logclient::closelog_xs(1) }, qr/^Usage: Logclient::closelog_xs\(\)/, "closelog_xs usage");
is(Logclient::constant("LOG_NOPE"), "LOG_NOPE is not a valid Logclient macro", "an unknown name");
is(scalar(keys %{$ExtUtils::Constant::ProxySubs::Missing{Logclient} || {}}), 0, "this machine lacks none of them");

system("rm", "-rf", $dir);
done();
