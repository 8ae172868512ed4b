# TCP over the loopback through packed Socket addresses: a python3 server with this script as its client,
# this script as the server of a python3 client, and the same over IPv6 on ::1 where the machine has it.
use Testkit;
use Socket;
plan(12);

my $py = "/tmp/tarn-socket-tcp-$$.py";
open(my $fh, ">", $py) or die "$py: $!";
print $fh <<'PY';
import socket, sys
family = socket.AF_INET6 if sys.argv[2] == "6" else socket.AF_INET
host = "::1" if sys.argv[2] == "6" else "127.0.0.1"
if sys.argv[1] == "server":
    s = socket.socket(family, socket.SOCK_STREAM)
    s.bind((host, 0))
    s.listen(1)
    print(s.getsockname()[1], flush=True)
    c, peer = s.accept()
    data = b""
    while not data.endswith(b"\n"):
        chunk = c.recv(100)
        if not chunk: break
        data += chunk
    c.sendall(b"echo:" + data)
    c.close()
else:
    c = socket.create_connection((host, int(sys.argv[3])), timeout=10)
    c.sendall(b"from python\n")
    print(c.recv(100).decode(), flush=True)
PY
close $fh;

sub read_line {
    my ($sock) = @_;
    my $line = "";
    while ($line !~ /\n/) {
        my $n = sysread($sock, my $buf, 100);
        last unless $n;
        $line .= $buf;
    }
    return $line;
}

# python3 serves, this script connects
{
    open(my $server, "-|", "python3 $py server 4") or die "python3: $!";
    my $port = <$server>;
    chomp $port;
    ok($port > 0, "the python3 server listens");
    socket(my $s, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
    ok(connect($s, pack_sockaddr_in($port, inet_aton("127.0.0.1"))), "connect to its packed address");
    my ($lport, $laddr) = unpack_sockaddr_in(getsockname($s));
    ok($lport > 0 && inet_ntoa($laddr) eq "127.0.0.1", "getsockname unpacks to the loopback and a port");
    my ($pport, $paddr) = unpack_sockaddr_in(getpeername($s));
    is("$pport " . inet_ntoa($paddr), "$port 127.0.0.1", "getpeername is the server");
    syswrite($s, "hello\n");
    is(read_line($s), "echo:hello\n", "the server's reply");
    close $s;
    close $server;
}

# this script serves, python3 connects
{
    socket(my $l, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
    setsockopt($l, SOL_SOCKET, SO_REUSEADDR, pack("i", 1)) or die "setsockopt: $!";
    ok(bind($l, pack_sockaddr_in(0, INADDR_LOOPBACK)), "bind to INADDR_LOOPBACK");
    listen($l, SOMAXCONN) or die "listen: $!";
    my ($port) = unpack_sockaddr_in(getsockname($l));
    open(my $client, "-|", "python3 $py client 4 $port") or die "python3: $!";
    my $peer = accept(my $c, $l);
    my ($cport, $caddr) = unpack_sockaddr_in($peer);
    ok($cport > 0 && inet_ntoa($caddr) eq "127.0.0.1", "accept gives the client's packed address");
    is(read_line($c), "from python\n", "the client's line");
    syswrite($c, "to python\n");
    close $c;
    is(scalar(<$client>), "to python\n", "the client got the reply");
    close $client;
    close $l;
}

# IPv6 on ::1, its socket address packed by hand in this machine's layout
SKIP: {
    my $probe;
    my $v6 = socket($probe, PF_INET6, SOCK_STREAM, 0)
        && bind($probe, pack("S n N a16 N", AF_INET6, 0, 0, inet_pton(AF_INET6, "::1"), 0));
    close $probe if $probe;
    unless ($v6) {
        print "# skipped: this machine has no IPv6 on ::1\n";
        ok(1, "skipped: IPv6 (no ::1)") for 1 .. 3;
        last SKIP;
    }
    open(my $server, "-|", "python3 $py server 6") or die "python3: $!";
    my $port = <$server>;
    chomp $port;
    socket(my $s, PF_INET6, SOCK_STREAM, 0) or die "socket: $!";
    ok(connect($s, pack("S n N a16 N", AF_INET6, $port, 0, inet_pton(AF_INET6, "::1"), 0)), "connect over IPv6");
    my $local = getsockname($s);
    is(sockaddr_family($local), AF_INET6, "the local address is of family AF_INET6");
    syswrite($s, "six\n");
    is(read_line($s), "echo:six\n", "the IPv6 server's reply, and its address " . inet_ntop(AF_INET6,
        substr($local, 8, 16)));
    close $s;
    close $server;
}
unlink($py);
done();
