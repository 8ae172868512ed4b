# Socket's conversions: inet_aton, inet_ntoa, inet_pton and inet_ntop over a table of awkward addresses
# beside python3's socket module (the C library's own converters), the packed socket addresses in this
# machine's layouts, the refusals, and the constants.
use Testkit;
use Socket;

# python3 answers each text (sent as hex, t as text and b as bytes) with the hex of its packed form, or "-"
# when it refuses it
sub python_answers {
    my ($call, @texts) = @_;
    open(my $fh, ">", "/tmp/tarn-socket-$$.txt") or die "request: $!";
    print $fh map { unpack("H*", $_) . "\n" } @texts;
    close $fh;
    my $prog = "import socket, sys\n"
        . "for h in open(sys.argv[1]).read().split():\n"
        . "    b = bytes.fromhex(h); t = b.decode('latin-1')\n"
        . "    try: print(($call).hex())\n"
        . "    except (OSError, ValueError): print('-')\n";
    open(my $py, ">", "/tmp/tarn-socket-$$.py") or die "prog: $!";
    print $py $prog;
    close $py;
    my @out = `python3 /tmp/tarn-socket-$$.py /tmp/tarn-socket-$$.txt`;
    unlink("/tmp/tarn-socket-$$.txt", "/tmp/tarn-socket-$$.py");
    chomp @out;
    return @out;
}
sub hexof { defined $_[0] ? unpack("H*", $_[0]) : "-" }

# dotted quads: where python3 (the C library's inet_aton) and this module agree, and where they differ
my @agree = ("127.0.0.1", "127.1", "10.0x10.010.9", "1.2.3.4 trailing text", "0x7f.1",
    "0xffffffff", "255.255.255.255", "1.2.65535", "1.16777215", "0", "1.2.3.4\ttab", "1.2.3.4\n", "01.02.03.04");
my @differ = (
    ["019", "00000011", "octal parts accept 8 and 9, weighing 8 and 9"],
    ["4294967297", "00000001", "a part wraps modulo 2^32"],
    ["1..2", "01000002", "an empty part counts as 0"],
    ["0x", "00000000", "the prefix 0x with no digit is 0"],
    ["0x.1", "00000001", "so is a part of it ended by a dot"],
    ["1.2.3.4\x0bv", undef, "a vertical tab does not end an address: the host lookup gives nothing"],
);
my @refused = ("1.2.3.4x", "1.2.3.256", "1.2.3.4.5", "256.1", "1.2.65536", "1.16777216", "1.2.3.-1");

plan(scalar(@agree) + scalar(@differ) + scalar(@refused) + 44);
my @python = python_answers("socket.inet_aton(t)", @agree);
for my $i (0 .. $#agree) {
    (my $shown = $agree[$i]) =~ s/([\t\n])/sprintf("\\x%02x", ord $1)/ge;
    is(hexof(inet_aton($agree[$i])), $python[$i], "inet_aton('$shown') as the C library's");
}
for my $d (@differ) {
    (my $shown = $d->[0]) =~ s/([\x0b])/\\x0b/g;
    print "# difference: $shown: $d->[2]\n";
    is(hexof(inet_aton($d->[0])), defined $d->[1] ? $d->[1] : "-", "inet_aton('$shown'): $d->[2]");
}
for my $text (@refused) {
    is(hexof(inet_aton($text)), "-", "inet_aton('$text') is not a dotted quad and no host");
}
is(inet_ntoa(inet_aton("localhost")), "127.0.0.1", "inet_aton looks a name up");
is(hexof(inet_aton("")), "-", "an empty text is no address");

# inet_pton and inet_ntop, both families, against python3
my @v4 = ("1.2.3.4", "0.0.0.0", "255.255.255.255", "127.1", "1.2.3.04", "1.2.3.256", " 1.2.3.4", "01.2.3.4");
my @v6 = ("::1", "::", "1::", "fe80::1%lo", "::ffff:1.2.3.4", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9",
    "1::2::3", "::ffff:1.2.3", "FFFF::abcd", "0:0:0:0:0:0:0:1", "1:0:0:2::3", "2001:db8::", "12345::");
my @p4 = python_answers("socket.inet_pton(socket.AF_INET, t)", @v4);
my @p6 = python_answers("socket.inet_pton(socket.AF_INET6, t)", @v6);
is(join(" ", map { hexof(inet_pton(AF_INET, $_)) } @v4), join(" ", @p4), "inet_pton AF_INET as the C library's");
is(join(" ", map { hexof(inet_pton(AF_INET6, $_)) } @v6), join(" ", @p6), "inet_pton AF_INET6 as the C library's");
my @packed6 = grep { defined } map { inet_pton(AF_INET6, $_) } @v6;
my @n6 = python_answers("socket.inet_ntop(socket.AF_INET6, b).encode()", @packed6);
is(join(" ", map { unpack("H*", inet_ntop(AF_INET6, $_)) } @packed6), join(" ", @n6),
    "inet_ntop AF_INET6 as the C library's");
is(inet_ntop(AF_INET, "\x7f\0\0\x01"), "127.0.0.1", "inet_ntop AF_INET");
is(length(inet_pton(AF_INET, "1.2.3.4")), 4, "a packed IPv4 address is 4 bytes");
is(length(inet_pton(AF_INET6, "::1")), 16, "a packed IPv6 address is 16 bytes");
is(hexof(inet_pton(AF_INET6, "")), "-", "an empty host text gives undef");
dies_like(sub { inet_ntop(1, "\0\0\0\0") },
    qr/^Bad address family for Socket::inet_ntop, got 1, should be either AF_INET or AF_INET6/, "inet_ntop family");
dies_like(sub { inet_pton(3, "1.2.3.4") }, qr/^Bad address family for Socket::inet_pton, got 3,/, "inet_pton family");
dies_like(sub { inet_ntop(AF_INET6, "\0" x 4) },
    qr/^Bad arg length for Socket::inet_ntop, length is 4, should be 16/, "inet_ntop refuses a short address");
dies_like(sub { inet_ntop(AF_INET, "\0" x 5) },
    qr/^Bad arg length for Socket::inet_ntop, length is 5, should be 4/, "and a long one");

# inet_ntoa
is(inet_ntoa("\xc0\xa8\x00\x01"), "192.168.0.1", "inet_ntoa");
dies_like(sub { inet_ntoa("abc") }, qr/^Bad arg length for Socket::inet_ntoa, length is 3, should be 4/,
    "inet_ntoa of 3 bytes");
my $wide = "\x{100}abc";
dies_like(sub { inet_ntoa($wide) }, qr/^Wide character in Socket::inet_ntoa/, "a wide character");
my $upgraded = "\xc0\xa8\x00\x02";
utf8::upgrade($upgraded);
is(inet_ntoa($upgraded), "192.168.0.2", "a UTF-8 string of bytes is taken as its bytes");
is(inet_ntoa(INADDR_ANY) . " " . inet_ntoa(INADDR_LOOPBACK) . " " . inet_ntoa(INADDR_NONE) . " "
    . inet_ntoa(INADDR_BROADCAST), "0.0.0.0 127.0.0.1 255.255.255.255 255.255.255.255", "the packed constants");

# IPv4 socket addresses
my $sin = pack_sockaddr_in(80, inet_aton("1.2.3.4"));
is(length($sin), 16, "an IPv4 socket address is 16 bytes");
is(unpack("H*", $sin), unpack("H*", pack("S", AF_INET) . "\x00\x50\x01\x02\x03\x04" . ("\0" x 8)),
    "family in this machine's order, port in network order, address, zeros");
my ($port, $ip) = unpack_sockaddr_in($sin);
ok($port == 80 && $ip eq "\x01\x02\x03\x04", "unpack_sockaddr_in gives port and address back");
is((unpack_sockaddr_in(pack_sockaddr_in(65616, INADDR_ANY)))[0], 80, "the port is cut to 16 bits");
is(sockaddr_family($sin), AF_INET, "sockaddr_family");
dies_like(sub { sockaddr_family("x") },
    qr/^Bad arg length for Socket::sockaddr_family, length is 1, should be at least 2/, "sockaddr_family of 1 byte");
dies_like(sub { unpack_sockaddr_in(substr($sin, 0, 15)) },
    qr/^Bad arg length for Socket::unpack_sockaddr_in, length is 15, should be 16/, "unpack_sockaddr_in length");
dies_like(sub { unpack_sockaddr_in(pack("S", AF_UNIX) . ("\0" x 14)) },
    qr/^Bad address family for Socket::unpack_sockaddr_in, got ${\ AF_UNIX()}, should be ${\ AF_INET()}/,
    "unpack_sockaddr_in family");
dies_like(sub { pack_sockaddr_in(1, "abc") },
    qr/^Bad arg length for Socket::pack_sockaddr_in, length is 3, should be 4/, "pack_sockaddr_in address length");
dies_like(sub { pack_sockaddr_in(1, "\x{101}\0\0\0") }, qr/^Wide character in Socket::pack_sockaddr_in/,
    "pack_sockaddr_in wide character");
dies_like(sub { &Socket::pack_sockaddr_in(1) }, qr/^Usage: Socket::pack_sockaddr_in\(port, ip_address_sv\)/,
    "the usage croak");

# Unix-domain socket addresses
my $sun = pack_sockaddr_un("/tmp/sock");
is(length($sun), 110, "a Unix-domain address is 110 bytes");
is(substr($sun, 0, 2), pack("S", AF_UNIX), "with the family first");
is(unpack_sockaddr_un($sun), "/tmp/sock", "and unpacks to its path");
is(unpack_sockaddr_un(pack_sockaddr_un("y" x 200)), "y" x 108, "a long path keeps 108 bytes");
my $abstract = pack_sockaddr_un("\0name");
is(length($abstract), 7, "an abstract name is as long as it is");
is(unpack_sockaddr_un($abstract), "\0name", "and unpacks to its name, as long as it is");
is(unpack_sockaddr_un(substr($sun, 0, 12)), "/tmp/sock", "an address as short as the system gives it back");
for my $bad (1, 2, 111) {
    dies_like(sub { unpack_sockaddr_un(substr($sun . "\0", 0, $bad)) },
        qr/^Bad arg length for Socket::unpack_sockaddr_un, length is $bad, should be 110/,
        "an address of $bad bytes is refused");
}
is(unpack_sockaddr_un(pack_sockaddr_un("\0")), "\0" x 108, "a one-byte zero name unpacks to 108 zero bytes");
dies_like(sub { unpack_sockaddr_un(pack("S", AF_INET) . ("\0" x 108)) },
    qr/^Bad address family for Socket::unpack_sockaddr_un, got ${\ AF_INET()}, should be ${\ AF_UNIX()}/,
    "unpack_sockaddr_un family");

# constants
my @py = `python3 -c 'import socket; print(socket.AF_INET6, socket.SOCK_STREAM, socket.SOCK_DGRAM, socket.SOL_SOCKET, socket.SO_REUSEADDR, socket.SOMAXCONN, socket.MSG_DONTWAIT, socket.SCM_RIGHTS, socket.IPPROTO_IPV6, socket.SHUT_RDWR, socket.TCP_NODELAY)'`;
chomp @py;
is(join(" ", AF_INET6, SOCK_STREAM, SOCK_DGRAM, SOL_SOCKET, SO_REUSEADDR, SOMAXCONN, MSG_DONTWAIT, SCM_RIGHTS,
    IPPROTO_IPV6, SHUT_RDWR, TCP_NODELAY), $py[0], "the constants are this machine's");
dies_like(sub { SO_DONTLINGER() }, qr/^Your vendor has not defined Socket macro SO_DONTLINGER, used/,
    "a name this machine lacks");
is(Socket::constant("NOT_A_NAME"), "NOT_A_NAME is not a valid Socket macro", "a name the module does not know");
done();
