# IO::Poll over pipes and sockets whose writers are other processes: the timeout, readiness when a child
# writes, hang-up when it exits, a closed descriptor, write readiness, the events written back into the
# caller's variables, and the IO::Poll object.
use Testkit;
use IO::Poll;
use Socket;
plan(16);

is(join(" ", POLLIN, POLLPRI, POLLOUT, POLLERR, POLLHUP, POLLNVAL), join(" ", split ' ',
    `python3 -c 'import select as s; print(s.POLLIN, s.POLLPRI, s.POLLOUT, s.POLLERR, s.POLLHUP, s.POLLNVAL)'`),
    "the poll constants are this machine's");

my $start = time;
is(IO::Poll::_poll(1500), 0, "the timeout alone: nothing happens");
ok(time - $start >= 1, "and the call waited");

# a child writes into a pipe after a while
pipe(my $r, my $w) or die "pipe: $!";
my $pid = fork();
die "fork: $!" unless defined $pid;
if (!$pid) {
    close $r;
    select(undef, undef, undef, 0.3);
    syswrite($w, "x");
    select(undef, undef, undef, 0.3);
    exit 0;
}
close $w;
my ($fd, $ev) = (fileno($r), POLLIN);
is(IO::Poll::_poll(0, $fd, $ev), 0, "nothing to read yet");
is($ev, 0, "and no events written back");
$ev = POLLIN;
is(IO::Poll::_poll(10000, $fd, $ev), 1, "the child's write wakes the poll");
ok($ev & POLLIN, "with POLLIN in the caller's variable");
sysread($r, my $byte, 1);
$ev = POLLIN;
IO::Poll::_poll(10000, $fd, $ev);
ok($ev & POLLHUP, "the child's exit hangs the pipe up");
waitpid($pid, 0);
close $r;

# a closed descriptor, and an odd trailing argument ignored
open(my $tmp, "<", "/dev/null") or die;
my $gone = fileno($tmp);
close $tmp;
my ($gfd, $gev, $odd) = ($gone, POLLIN, 77);
is(IO::Poll::_poll(0, $gfd, $gev, $odd), 1, "a closed descriptor counts");
ok($gev == POLLNVAL && $odd == 77, "with POLLNVAL, the odd argument untouched");

# a socket pair: the child answers, the parent polls for reading and writing
socketpair(my $a, my $b, AF_UNIX, SOCK_STREAM, 0) or die "socketpair: $!";
$pid = fork();
die "fork: $!" unless defined $pid;
if (!$pid) {
    close $a;
    sysread($b, my $q, 10);
    syswrite($b, "answer:$q");
    exit 0;
}
close $b;
my ($afd, $aev) = (fileno($a), POLLOUT);
is(IO::Poll::_poll(1000, $afd, $aev), 1, "a fresh socket can be written");
ok($aev & POLLOUT, "POLLOUT");
syswrite($a, "q");

# the object form
my $poll = IO::Poll->new;
$poll->mask($a => POLLIN);
is($poll->mask($a), POLLIN, "the object keeps the mask");
is($poll->poll(10), 1, "poll over the object waits for the child's answer");
ok($poll->events($a) & POLLIN, "and events tells what came");
sysread($a, my $answer, 20);
is($answer, "answer:q", "the child's answer");
waitpid($pid, 0);
done();
