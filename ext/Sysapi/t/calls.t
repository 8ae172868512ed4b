# Sysapi's descriptor, process and file-system calls: what each gives on success and on failure (undef,
# an empty list or -1, with $! set), the buffers of read and write (write never reads past its buffer),
# open's flags and mode, and the values python3's os module gives for the same calls
use Testkit;
use Sysapi qw(open close dup dup2 lseek read write pipe nice uname sysconf pathconf fpathconf access mkfifo
    ttyname getcwd tmpnam ctermid setpgid lchown setsid tcgetpgrp
    R_OK W_OK F_OK EBADF ENOENT EEXIST EINVAL ENOTTY _SC_OPEN_MAX _SC_PAGESIZE _PC_NAME_MAX);
use Fileconst qw(O_RDONLY O_WRONLY O_CREAT O_EXCL SEEK_SET SEEK_END);

my $dir = "/tmp/sysapi-calls-$$";
mkdir $dir or die "$dir: $!";
my $file = "$dir/four";
{
    CORE::open(my $fh, ">", $file) or die;
    print $fh "abcd";
}

# ---- open, read, lseek, close
my $fd = Sysapi::open($file);
ok(defined $fd && $fd > 2, "open with the default flags gives a descriptor");
my $buf = "old contents, longer";
is(Sysapi::read($fd, $buf, 10), 4, "read of 10 bytes from a file of 4 gives 4");
is($buf, "abcd", "the buffer holds the 4 bytes, its length cut to them");
is(Sysapi::read($fd, $buf, 10), "0 but true", "at the end of the file read gives 0 but true");
is($buf, "", "and an empty buffer");
is(lseek($fd, 1.9, SEEK_SET), 1, "lseek with an offset of 1.9 seeks to 1");
my $target;
is(Sysapi::read($fd, \$target, 2), 2, "read into a reference to a scalar");
is($target, "bc", "fills the referenced scalar");
is(lseek($fd, 0, SEEK_END), 4, "lseek to the end");
is(lseek($fd, -10, SEEK_SET), -1, "a bad lseek stays -1");
is($! + 0, EINVAL, "with \$! set");
my $num = 42;
Sysapi::read(Sysapi::open($file), $num, 3);
is($num, "abc", "read makes a number buffer a string");
is(close($fd), "0 but true", "close of an open descriptor is 0 but true");
$! = 0;
is(close($fd), undef, "close of a closed descriptor is undef");
is($! + 0, EBADF, "with EBADF");
my $before = $!;
is(Sysapi::read($fd, $buf = "kept", 5), undef, "read of a closed descriptor is undef");
is($buf, "kept", "and leaves the buffer as it was");

# ---- open's flags and mode
my $new = "$dir/new";
umask 022;
my $wfd = Sysapi::open($new, O_WRONLY | O_CREAT | O_EXCL, 0640);
ok($wfd, "open with O_CREAT and a mode");
is(sprintf("%o", (CORE::stat($new))[2] & 07777), "640", "the file has the mode given");
is(Sysapi::open($new, O_WRONLY | O_CREAT | O_EXCL), undef, "O_EXCL on an existing file is undef");
is($! + 0, EEXIST, "with EEXIST");
is(Sysapi::open("$dir/none"), undef, "open of a missing file is undef");
is($! + 0, ENOENT, "with ENOENT");

# ---- write never reads past its buffer
is(write($wfd, "hello", 3), 3, "write of 3 bytes of 5");
is(write($wfd, "xy", 1000), 2, "write with a count past the buffer writes only the buffer");
is(write($wfd, "", 10), "0 but true", "write of an empty buffer writes nothing");
close($wfd);
{
    CORE::open(my $fh, "<", $new) or die;
    local $/;
    is(<$fh>, "helxy", "the file holds exactly the bytes of the buffers");
}
is(write(9999, "abc", 3), undef, "write to a closed descriptor is undef");

# ---- pipe, dup, dup2
my @p = pipe();
is(scalar(@p), 2, "pipe gives two descriptors");
is(write($p[1], "ping", 4), 4, "written into the pipe");
my $copy = dup($p[0]);
ok($copy > $p[1], "dup gives a new descriptor");
is(Sysapi::read($copy, $buf, 4), 4, "read through the copy");
is($buf, "ping", "the bytes come through");
my $saved_stdin = dup(0);
is(dup2($p[0], 0), "0 but true", "dup2 onto descriptor 0 is 0 but true");
is(dup2($saved_stdin, 0), "0 but true", "and back");
is(dup(9999), undef, "dup of a closed descriptor is undef");
close($_) foreach @p, $copy, $saved_stdin;
{
    # descriptor 0 from open comes back as "0 but true"
    my $keep = dup(0);
    close(0);
    my $zero = Sysapi::open($file);
    is($zero, "0 but true", "open giving descriptor 0 says 0 but true");
    dup2($keep, 0);
    close($keep);
}

# ---- process calls against python3
my @py = `python3 -c 'import os; print(os.nice(0)); print("|".join(os.uname())); print(os.sysconf("SC_OPEN_MAX"), os.sysconf("SC_PAGESIZE"), os.pathconf("/", "PC_NAME_MAX"))'`;
chomp @py;
my $nice = nice(0);
is($nice + 0, $py[0], "nice(0) gives the current priority");
is($nice, $py[0] == 0 ? "0 but true" : $py[0], "0 but true when it is 0");
is(join("|", uname()), $py[1], "uname is python3's");
my ($open_max, $page, $name_max) = split " ", $py[2];
is(sysconf(_SC_OPEN_MAX), $open_max, "sysconf(_SC_OPEN_MAX) is python3's");
is(sysconf(_SC_PAGESIZE), $page, "sysconf(_SC_PAGESIZE)");
is(sysconf(99999), undef, "sysconf of an unknown name is undef");
is(pathconf("/", _PC_NAME_MAX), $name_max, "pathconf");
my $rfd = Sysapi::open($file);
is(fpathconf($rfd, _PC_NAME_MAX), $name_max, "fpathconf");
is(fpathconf(9999, _PC_NAME_MAX), undef, "fpathconf of a closed descriptor");

# ---- files and terminals
is(access($file, R_OK), "0 but true", "access of a readable file");
is(access("$dir/none", F_OK), undef, "access of a missing file is undef");
is($! + 0, ENOENT, "with ENOENT");
is(mkfifo("$dir/fifo", 0600), "0 but true", "mkfifo");
ok(-p "$dir/fifo", "makes a named pipe");
is(mkfifo("$dir/fifo", 0600), undef, "mkfifo over an existing name is undef");
is(ttyname($rfd), undef, "ttyname of a plain file is undef");
is($! + 0, ENOTTY, "with ENOTTY");
is(tcgetpgrp($rfd), -1, "tcgetpgrp of a plain file is -1");
close($rfd);
is(ctermid("ignored"), "/dev/tty", "ctermid ignores its argument");
is(lchown(-1, -1, $file), "0 but true", "lchown with -1 ids changes nothing");
is(lchown(-1, -1, "$dir/none"), undef, "lchown of a missing file is undef");
my $cwd = `pwd`;
chomp $cwd;
is(getcwd(), $cwd, "getcwd");
like(tmpnam(), qr{^/tmp/}, "tmpnam gives a name in the temporary directory");
is(setpgid(0, 0) ? 1 : 0, 1, "setpgid(0, 0)");
my $pid = fork;
if (defined $pid && $pid == 0) {
    Sysapi::_exit(setsid() == $$ ? 7 : 3);
}
waitpid($pid, 0);
is($? >> 8, 7, "setsid in a child gives its own id; _exit passes the status");
is(setsid(), -1, "setsid in a process-group leader is -1");
dies_like(sub { Sysapi::read(1, 2) }, qr/^Usage: Sysapi::read\(fd, buffer, nbytes\) at /, "read's usage");
dies_like(sub { lchown(1, 2) }, qr/^Usage: Sysapi::lchown\(uid, gid, path\) at /, "lchown's usage");
dies_like(sub { ctermid(1, 2) }, qr/^Usage: Sysapi::ctermid\(s = 0\) at /, "ctermid's usage");

unlink $file, $new, "$dir/fifo";
rmdir $dir;
done();
