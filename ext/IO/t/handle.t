# IO's handle helpers on real handles: blocking mode on pipes, positions, temporary files (also when none
# can be made), ungetc, the error flag, flush and sync, the buffering calls, untainting and the
# out-of-band mark of a TCP socket.
use Testkit;
use Errno qw(EBADF EINVAL EMFILE);
use IO::File;
use IO::Socket;
plan(33);

my $dir = "/tmp/tarn-io-handle-$$";
mkdir($dir) or die "mkdir: $!";
my $tarn = $^X =~ m{^/} ? $^X : "$ENV{PWD}/$^X";

# ---- blocking
pipe(my $r, my $w) or die "pipe: $!";
is(IO::Handle::blocking($r), 1, "a fresh pipe blocks");
is($r->blocking(0), 1, "switching to non-blocking gives the mode before");
is($r->blocking, 0, "and the handle alone then reads 0");
ok(!defined(sysread($r, my $buf, 10)), "a read on the empty non-blocking pipe does not wait");
is($r->blocking(1), 0, "back to blocking");
open(my $closed, "<", "/dev/null") or die;
close $closed;
$! = 0;
ok(!defined(IO::Handle::blocking($closed)) && $! == EBADF, "blocking on a closed handle: undef and EBADF");

# ---- positions
open(my $wo, ">", "$dir/pos") or die "open: $!";
print $wo "0123456789";
my $pos = IO::Seekable::getpos($wo);
ok(defined $pos, "getpos works on a handle open for writing only");
close $wo;
open(my $in, "<", "$dir/pos") or die "open: $!";
read($in, my $head, 4);
my $at4 = IO::Seekable::getpos($in);
read($in, my $more, 3);
is(IO::Seekable::setpos($in, $at4), "0 but true", "setpos to what getpos gave");
read($in, my $again, 3);
is($again, "456", "and reading goes on from there");
$! = 0;
ok(!defined(IO::Seekable::getpos($closed)) && $! == EINVAL, "getpos on a closed handle: undef and EINVAL");
ok(!defined(IO::Seekable::setpos($closed, $at4)) && $! == EINVAL, "setpos on one too");

# ---- ungetc, error, clearerr
is(IO::Handle::ungetc($in, ord("Z")), ord("Z"), "ungetc gives the character back");
is(getc($in), "Z", "which is read next");
is(IO::Handle::error($in), 0, "no error recorded");
is(IO::Handle::clearerr($in), 0, "clearerr");
is(IO::Handle::error($closed) . " " . IO::Handle::clearerr($closed) . " " . IO::Handle::ungetc($closed, 65),
    "-1 -1 -1", "no stream: -1 each");

# ---- flush, sync, setbuf, setvbuf on read-only and writable handles
$! = 0;
ok(!defined(IO::Handle::flush($in)) && $! == EINVAL, "flush of a read-only handle: undef and EINVAL");
$! = 0;
ok(!defined(IO::Handle::sync($in)) && $! == EINVAL, "sync of a read-only handle: undef and EINVAL");
open(my $out, ">", "$dir/out") or die;
print $out "buffered";
is(IO::Handle::flush($out), "0 but true", "flush of a writable handle");
is(-s "$dir/out", 8, "and the bytes are in the file");
is($out->sync, "0 but true", "sync");
is(scalar(my @none = IO::Handle::setbuf($in, undef)), 0, "setbuf on a read-only handle gives nothing");
dies_like(sub { IO::Handle::setbuf($out, undef) }, qr/^IO::Handle::setbuf not implemented on this architecture/,
    "setbuf on a writable one croaks");
dies_like(sub { IO::Handle::setvbuf($out, undef, 0, 0) }, qr/^IO::Handle::setvbuf not implemented/, "setvbuf");
dies_like(sub { IO::Handle::setvbuf($out) }, qr/^Usage: IO::Handle::setvbuf\(handle, buf, type, size\)/,
    "setvbuf's usage");
close $out;

# ---- temporary files
{
    package My::File;
    @My::File::ISA = ('IO::File');
}
my $t = My::File->new_tmpfile;
is(ref($t), "My::File", "new_tmpfile blesses into the class it is called on");
print $t "tmp data\n";
seek($t, 0, 0);
is(scalar(<$t>), "tmp data\n", "the temporary file reads back what was written");
ok(!grep(/^_GEN_/, keys %My::File::) && !grep(/^_GEN_/, keys %IO::File::), "the handle has no name in any package");
# with no descriptor left, nothing is opened and the answer is undef
open(my $prog, ">", "$dir/nofd.tn") or die;
print $prog 'use IO::File; my @h; while (open(my $f, "<", "/dev/null")) { push @h, $f }',
    ' my $t = IO::File->new_tmpfile; print defined($t) ? "opened" : "undef", " ", 0 + $!, " ",',
    ' scalar(grep { /^_GEN_/ } keys %IO::File::);', "\n";
close $prog;
my $out_fd = `sh -c 'ulimit -n 12; $tarn $dir/nofd.tn' 2>&1`;
is($out_fd, "undef " . EMFILE . " 0", "new_tmpfile without a free descriptor: undef, EMFILE, no glob left");

# ---- untaint
open(my $data, ">", "$dir/line") or die;
print $data "a line\n";
close $data;
my $taint = `$tarn -T -e 'use IO::Handle; open(my \$f, "<", "$dir/line") or die; my \$a = <\$f>; seek(\$f, 0, 0);
    \$f->untaint; my \$b = <\$f>; print eval { kill 0, \$\$ . substr(\$a, 0, 0); 1 } ? "clean" : "tainted", " ",
    eval { kill 0, \$\$ . substr(\$b, 0, 0); 1 } ? "clean" : "tainted"' 2>&1`;
is($taint, "tainted clean", "after untaint the lines read are not tainted");

# ---- the out-of-band mark of a TCP socket
{
    use Socket;
    socket(my $l, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
    bind($l, pack_sockaddr_in(0, INADDR_LOOPBACK)) or die "bind: $!";
    listen($l, 1) or die "listen: $!";
    socket(my $c, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
    connect($c, getsockname($l)) or die "connect: $!";
    accept(my $s, $l) or die "accept: $!";
    send($c, "ab", 0);
    send($c, "!", MSG_OOB);
    select(undef, undef, undef, 0.2);
    is(IO::Socket::sockatmark($s), "0 but true", "ordinary data before the mark: not at the mark");
    sysread($s, my $got, 2);
    is(IO::Socket::sockatmark($s), 1, "after it is read the socket is at the mark");
    ok(!defined(IO::Socket::sockatmark($r)), "a pipe has no mark: undef");
}
close $r;
close $w;
system("rm", "-rf", $dir);
done();
