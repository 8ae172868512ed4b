# Name-service lookups: the running user and group, services, protocols and hosts, and what a failed
# lookup gives.
use Testkit;
plan(17);

my $uid = $< + 0;
my @pw = getpwuid($uid);
is(scalar(@pw), 9, "getpwuid of the running user gives nine fields");
is($pw[2], $uid, "the third is the uid");
is(join("|", $pw[4], $pw[5]), "|", "the age and comment fields this system lacks are empty strings");
ok(length($pw[7]) > 0 && length($pw[8]) > 0, "the home directory and shell are there");
my $name = getpwuid($uid);
is($name, $pw[0], "in scalar context getpwuid gives the name");
is(scalar(getpwnam($name)), $uid, "and getpwnam of it gives the uid back");

my $gid = $( + 0;
my @gr = getgrgid($gid);
is(scalar(@gr), 4, "getgrgid of the running group gives four fields");
is($gr[2], $gid, "the third is the gid");
is(scalar(getgrnam($gr[0])), $gid, "getgrnam of its name gives the gid back");

my @none = getpwnam("tarn_no_such_user_zz");
is(scalar(@none), 0, "a user that does not exist gives the empty list");
ok(!defined(scalar getgrnam("tarn_no_such_group_zz")), "and a group undef in scalar context");

is(scalar(getprotobyname("tcp")), 6, "getprotobyname gives the protocol number");
is(scalar(getprotobynumber(17)), "udp", "getprotobynumber gives the name");
my @serv = getservbyname("ssh", "tcp");
is(join("|", $serv[0], $serv[2], $serv[3]), "ssh|22|tcp", "getservbyname gives the name, port and protocol");
is(scalar(getservbyport(65536 + 22, "tcp")), "ssh", "getservbyport takes the port's low 16 bits");
is(scalar(getservbyname("ssh", "")), 22, "an empty protocol finds the service for any protocol");
is(length(scalar gethostbyname("localhost")), 4, "gethostbyname gives a 4-byte address");
done();
