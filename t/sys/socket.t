# Sockets: a TCP server on the loopback interface and a Unix-domain socket pair, both started here, the
# socket options and names, and the operations on a handle that is not a socket.
use Testkit;
plan(16);

# This machine's numbers: AF_UNIX 1, AF_INET 2, SOCK_STREAM 1, IPPROTO_TCP 6, SOL_SOCKET 1,
# SO_REUSEADDR 2, SO_TYPE 3.
my ($AF_UNIX, $AF_INET, $SOCK_STREAM, $TCP, $SOL_SOCKET, $SO_REUSEADDR, $SO_TYPE) = (1, 2, 1, 6, 1, 2, 3);
my $loopback = sub { pack("S n a4 x8", $AF_INET, $_[0], "\x7f\0\0\1") };

ok(socket(SERVER, $AF_INET, $SOCK_STREAM, $TCP), "socket makes a TCP socket");
ok(setsockopt(SERVER, $SOL_SOCKET, $SO_REUSEADDR, 1), "setsockopt with an integer");
ok(bind(SERVER, $loopback->(0)), "bind to the loopback interface on a free port");
ok(listen(SERVER, 5), "listen");
my ($family, $port) = unpack("S n", getsockname(SERVER));
ok($family == $AF_INET && $port > 0, "getsockname gives the address with the port chosen");
my $type = getsockopt(SERVER, $SOL_SOCKET, $SO_TYPE);
is(length($type) . " " . unpack("i", $type), "4 $SOCK_STREAM", "getsockopt of a 4-byte option gives 4 bytes");
ok(!defined(getpeername(SERVER)), "getpeername of a socket with no peer is undef");

my $pid = fork();
if ($pid == 0) {
    socket(CLIENT, $AF_INET, $SOCK_STREAM, $TCP) or exit 2;
    connect(CLIENT, $loopback->($port)) or exit 3;
    print CLIENT "hello from the client\n";
    exit 0;
}
my $peer = accept(CONN, SERVER);
ok(defined $peer && unpack("S", $peer) == $AF_INET, "accept gives the peer's address");
is(scalar(<CONN>), "hello from the client\n", "the accepted handle reads what the client sent");
is(length(getpeername(CONN)), 16, "getpeername of the accepted socket is an address");
waitpid($pid, 0);
is($?, 0, "the client connected and sent");
is(shutdown(CONN, 2), 1, "shutdown of a socket gives 1");

ok(socketpair(LEFT, RIGHT, $AF_UNIX, $SOCK_STREAM, 0), "socketpair makes a Unix-domain pair");
$pid = fork();
if ($pid == 0) { print RIGHT "across the pair\n"; exit 0 }
is(scalar(<LEFT>), "across the pair\n", "what one end writes the other reads");
waitpid($pid, 0);

{
    use warnings;
    no warnings "once";
    my @caught;
    local $SIG{__WARN__} = sub { push @caught, $_[0] };
    $! = 0;
    my $r = listen(NOSUCH, 1);
    ok(!defined $r && $! + 0 == 9, "listen on a handle that is not open is undef with EBADF");
    ok(index($caught[0], "listen() on unopened socket NOSUCH") == 0, "and warns");
}
done();
