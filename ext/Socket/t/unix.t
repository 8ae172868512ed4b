# Unix-domain sockets through packed addresses: a stream socket and a datagram socket bound to paths, each
# with a peer in a child process, and an abstract name that python3 reaches by its exact bytes.
use Testkit;
use Socket;
plan(10);

my $dir = "/tmp/tarn-socket-unix-$$";
mkdir($dir) or die "mkdir: $!";

# stream: this process listens, a child connects and writes
{
    my $path = "$dir/stream";
    socket(my $l, PF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
    ok(bind($l, pack_sockaddr_un($path)), "bind a stream socket to a path");
    ok(-S $path, "the path is a socket");
    listen($l, 5) or die "listen: $!";
    my $pid = fork();
    die "fork: $!" unless defined $pid;
    if (!$pid) {
        socket(my $c, PF_UNIX, SOCK_STREAM, 0) or exit 1;
        connect($c, pack_sockaddr_un($path)) or exit 2;
        syswrite($c, "stream hello");
        exit 0;
    }
    accept(my $c, $l) or die "accept: $!";
    my $got = "";
    while (sysread($c, my $buf, 100)) { $got .= $buf }
    is($got, "stream hello", "the child's bytes arrive");
    waitpid($pid, 0);
    is($?, 0, "the child connected by the packed path");
    is(unpack_sockaddr_un(pack_sockaddr_un($path)), $path, "the packed path unpacks");
    is(unpack_sockaddr_un(getsockname($l)), $path, "the address the system gives back unpacks");
    close $c;
    close $l;
}

# datagram: this process binds, a child sends to the packed path
{
    my $path = "$dir/dgram";
    socket(my $d, PF_UNIX, SOCK_DGRAM, 0) or die "socket: $!";
    bind($d, pack_sockaddr_un($path)) or die "bind: $!";
    my $pid = fork();
    die "fork: $!" unless defined $pid;
    if (!$pid) {
        socket(my $s, PF_UNIX, SOCK_DGRAM, 0) or exit 1;
        send($s, "datagram one", 0, pack_sockaddr_un($path)) or exit 2;
        send($s, "datagram two", 0, pack_sockaddr_un($path)) or exit 3;
        exit 0;
    }
    my @got;
    for (1 .. 2) { recv($d, my $buf, 100, 0); push @got, $buf }
    waitpid($pid, 0);
    is(join("|", @got), "datagram one|datagram two", "each datagram arrives whole");
    close $d;
}

# an abstract name: only its own bytes, no zero padding, name the socket
{
    my $name = "\0tarn-socket-$$";
    my $packed = pack_sockaddr_un($name);
    is(length($packed), 2 + length($name), "an abstract address is as long as its name");
    socket(my $l, PF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
    bind($l, $packed) or die "bind: $!";
    listen($l, 1) or die "listen: $!";
    my $hexname = unpack("H*", $name);
    open(my $client, "-|", "python3", "-c", "import socket\n"
        . "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        . "s.connect(bytes.fromhex('$hexname'))\n"
        . "s.sendall(b'abstract')\nprint('sent')\n") or die "python3: $!";
    accept(my $c, $l) or die "accept: $!";
    my $got = "";
    while (sysread($c, my $buf, 100)) { $got .= $buf }
    is($got, "abstract", "python3 reaches the abstract name by its exact bytes");
    is(scalar(<$client>), "sent\n", "and says so");
    close $client;
    close $c;
    close $l;
}
system("rm", "-rf", $dir);
done();
