# Pipes to and from commands with $? after close, descriptors above $^F closed on exec, alarm breaking a
# blocking read, priorities and process groups, no descriptor left behind by a failed open, and writes
# to a pipe whose reader is gone.
use Testkit;
plan(24);
sub fds { opendir(my $d, "/proc/self/fd") or return "?"; my @f = sort grep { $_ ne "." && $_ ne ".." } readdir($d); closedir($d); join(",", @f) }
sub slurp { my $f = shift; open(my $in, "<", $f) or die "read $f: $!"; local $/; my $s = <$in>; close $in; $s }

my $dir = "/tmp/tarn-sys-process-$$";
mkdir($dir) or die "mkdir: $!";
local $SIG{PIPE} = "IGNORE";

# ---- pipes both ways, and $? from close
open(my $from, "-|", "sh", "-c", "echo one; echo two; exit 3") or die "open from: $!";
my @lines = <$from>;
ok(!close($from), "close of a reading pipe whose command failed is false");
ok(join("", @lines) eq "one\ntwo\n" && $? == 768, "its output was read, and \$? holds exit code 3");
open($from, "echo fine |") or die;
my $line = <$from>;
ok(close($from) && $? == 0 && $line eq "fine\n", "a two-argument reading pipe: close true, \$? 0");
open(my $to, "|-", "cat > $dir/written; exit 2") or die "open to: $!";
print $to "to the command\n";
ok(!close($to) && $? == 512, "close of a writing pipe gives the command's exit code 2 in \$?");
is(slurp("$dir/written"), "to the command\n", "the command read what was printed");
open($to, "| cat > $dir/two") or die;
print $to "second\n";
ok(close($to) && $? == 0 && slurp("$dir/two") eq "second\n", "a two-argument writing pipe");

# ---- close-on-exec above $^F
open(my $fh, "<", $0) or die;
my $fd = fileno($fh);
my $probe = sub { my $n = shift; my $r = `sh -c 'test -e /proc/self/fd/$n && echo open || echo closed'`; chomp $r; $r };
ok($fd > $^F, "a new descriptor is above \$^F");
is($probe->($fd), "closed", "a command run with exec does not inherit it");
{
    local $^F = 255;
    open(my $kept, "<", $0) or die;
    is($probe->(fileno($kept)), "open", "a descriptor opened while \$^F is above it stays open across exec");
}
pipe(my $pr, my $pw) or die;
is($probe->(fileno($pr)) . "," . $probe->(fileno($pw)), "closed,closed", "so do both ends of a pipe");
is($probe->(2), "open", "standard error is inherited");
close $fh;
close $pr;
close $pw;

# ---- alarm breaks a blocking read when its handler dies
pipe(my $slow, my $never) or die;
my $done = eval {
    local $SIG{ALRM} = sub { die "timed out\n" };
    alarm(1);
    my $got = <$slow>;
    alarm(0);
    1;
};
ok(!$done && $@ eq "timed out\n", "a handler that dies ends a readline blocked on a pipe");
$done = eval {
    local $SIG{ALRM} = sub { die "timed out again\n" };
    alarm(1);
    my $buf;
    sysread($slow, $buf, 10);
    alarm(0);
    1;
};
ok(!$done && $@ eq "timed out again\n", "and a blocked sysread");
is(alarm(0), 0, "no alarm is left pending");
close $slow;
close $never;

# ---- priorities and process groups, changed in children
my $nice = getpriority(0, 0);
ok($nice =~ /^-?\d+$/, "getpriority of this process is a number");
my $pid = fork;
if (!$pid) {
    my $ok = setpriority(0, 0, $nice + 2);
    exit($ok ? getpriority(0, 0) - $nice + 10 : 1);
}
waitpid($pid, 0);
my $raised = $nice + 2 > 19 ? 19 : $nice + 2; # nice values stop at 19
is($? >> 8, $raised - $nice + 10, "setpriority raises a child's nice value and getpriority sees it");
$! = 0;
ok(!setpriority(99, 0, 1) && $! == 22, "setpriority with an unknown kind is false with EINVAL");
$pid = fork;
if (!$pid) {
    my $ok = setpgrp(0, 0);
    exit(($ok ? 1 : 0) + (getpgrp() == $$ ? 2 : 0) + (getpgrp(0) == $$ ? 4 : 0));
}
waitpid($pid, 0);
is($? >> 8, 7, "setpgrp(0, 0) makes a child the leader of its own group");
$pid = fork;
if (!$pid) {
    exit((setpgrp() ? 1 : 0) + (getpgrp() == $$ ? 2 : 0));
}
waitpid($pid, 0);
is($? >> 8, 3, "so does setpgrp without arguments");
ok(!setpgrp(1, 1), "setpgrp of a process that is not ours is false");

# ---- failed opens keep no descriptor
my $before = fds();
my @tries = (
    sub { open(my $p, "-|", "$dir/no-such-program", "x") },
    sub { open(my $p, "|-", "$dir/no-such-program", "x") },
    sub { open(my $d, ">&", 77) },
    sub { open(my $w, ">", $dir) },
    sub { open(my $w, "<", "$dir/none") },
    sub { sysopen(my $s, "$dir/written", 0x40 | 0x80 | 1) },
);
my $failed = grep { !$_->() } @tries;
ok($failed == @tries && fds() eq $before, "failed opens of programs, duplicates, directories and files leave no descriptor");

# ---- writing to a pipe whose reader has gone
open($to, "|-", "true") or die;
select(undef, undef, undef, 0.3);
$! = 0;
ok(!print($to "x" x 100000) && $! == 32, "a print larger than the buffer fails with EPIPE");
$! = 0;
ok(!close($to) && $! == 32 && $? == -1, "close reports the failed write: false, EPIPE, \$? -1");
open($to, "|-", "true") or die;
select(undef, undef, undef, 0.3);
print $to "buffered";
$! = 0;
ok(!close($to) && $! == 32, "a buffered print that fails when close flushes it makes close false");

unlink("$dir/written", "$dir/two");
rmdir($dir);
done();
