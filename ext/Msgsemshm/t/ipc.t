# Msgsemshm with real IPC objects: a message queue, a semaphore set and a shared-memory segment created,
# stat-ed, changed through packed records, used and removed, their status records unpacked and checked
# against what ipcs reports; shmat, memread and memwrite with the ranges they refuse; ftok against the C
# library's; the status objects' refusals and the constants.
use Testkit;
use Errno qw(EINVAL);
use Msgsemshm qw(:all);
plan(63);

# ipcs -i: its key=value pairs (times as the text ctime gives)
sub ipcs {
    my ($kind, $id) = @_;
    my $text = `ipcs -$kind -i $id 2>&1`;
    my %v;
    while ($text =~ /(\w+)\s*=\s*([^\t\n,]*?)\s*(?=[\t\n,]|$)/g) { $v{$1} = $2 }
    return \%v;
}
sub when { $_[0] ? scalar(localtime($_[0])) : "Not set" }

# ---- a message queue
my $q = msgget(IPC_PRIVATE, S_IRUSR | S_IWUSR | S_IRGRP | IPC_CREAT);
ok(defined $q, "a private message queue");
msgsnd($q, pack("l! a*", 1, "first"), 0) or die "msgsnd: $!";
msgsnd($q, pack("l! a*", 2, "second!"), 0) or die "msgsnd: $!";
my $reader = fork();
die "fork: $!" unless defined $reader;
if (!$reader) { msgrcv($q, my $m, 100, 2, 0); exit 0 }
waitpid($reader, 0);
my $buf;
msgctl($q, IPC_STAT, $buf) or die "msgctl: $!";
my $ms = IPC::Msg::stat->new->unpack($buf);
is(ref($ms), "IPC::Msg::stat", "unpack gives the object back");
my $qi = ipcs("q", $q);
is(join(" ", $ms->uid, $ms->gid, $ms->cuid, $ms->cgid), "$qi->{uid} $qi->{gid} $qi->{cuid} $qi->{cgid}",
    "the queue's owner and creator as ipcs says");
is(sprintf("%04o", $ms->mode & 0777), $qi->{mode}, "its mode");
ok($ms->qnum == 1 && $qi->{qnum} == 1, "one message left on it");
is($ms->qbytes, $qi->{qbytes}, "the byte limit");
ok($ms->lspid == $$ && $qi->{lspid} == $$, "this process sent last");
ok($ms->lrpid == $reader && $qi->{lrpid} == $reader, "the child received last");
is(join("|", when($ms->stime), when($ms->rtime), when($ms->ctime)),
    join("|", $qi->{send_time}, $qi->{rcv_time}, $qi->{change_time}), "the three times");
is(length(IPC::Msg::stat->new->pack), length($buf), "a packed record is as long as the system's");
$ms->qbytes($ms->qbytes - 1024);
ok(msgctl($q, IPC_SET, $ms->pack), "IPC_SET with the packed object");
is(ipcs("q", $q)->{qbytes}, $ms->qbytes, "the system took the new byte limit");
ok(msgctl($q, IPC_RMID, 0), "the queue is removed");
like(`ipcs -q -i $q 2>&1`, qr/id/i, "and ipcs no longer knows it") ;

# ---- a semaphore set
my $s = semget(IPC_PRIVATE, 3, S_IRUSR | S_IWUSR | IPC_CREAT);
ok(defined $s, "a private set of three semaphores");
semop($s, pack("s!3", 1, 2, 0)) or die "semop: $!";
semctl($s, 0, IPC_STAT, $buf) or die "semctl: $!";
my $ss = IPC::Semaphore::stat->new->unpack($buf);
my $si = ipcs("s", $s);
ok($ss->nsems == 3 && $si->{nsems} == 3, "three semaphores");
is(join(" ", $ss->uid, $ss->gid, $ss->cuid, $ss->cgid), "$si->{uid} $si->{gid} $si->{cuid} $si->{cgid}",
    "the set's owner and creator");
is(join("|", when($ss->otime), when($ss->ctime)), "$si->{otime}|$si->{ctime}", "the semop and change times");
ok($ss->otime > 0 && $ss->ctime > 0, "both set");
$ss->mode(S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
ok(semctl($s, 0, IPC_SET, $ss->pack), "IPC_SET of a new mode");
is(ipcs("s", $s)->{mode}, "0660", "the system took it");
is(semctl($s, 1, GETVAL, 0), 2, "the semaphore holds what semop added");
ok(semctl($s, 0, IPC_RMID, 0), "the set is removed");

# ---- a shared-memory segment
my $m = shmget(IPC_PRIVATE, 5000, S_IRUSR | S_IWUSR | IPC_CREAT);
ok(defined $m, "a private segment of 5000 bytes");
my $addr = shmat($m, undef, 0);
is(length($addr), 8, "shmat gives a packed address");
shmctl($m, IPC_STAT, $buf) or die "shmctl: $!";
my $hs = IPC::SharedMem::stat->new->unpack($buf);
ok($hs->cpid == $$ && $hs->lpid == $$ && $hs->nattch == 1, "created and attached here, once");
# the ipcs child inherits the attachment and drops it when it runs ipcs: the record is read after it
my $hi = ipcs("m", $m);
shmctl($m, IPC_STAT, $buf) or die "shmctl: $!";
$hs = IPC::SharedMem::stat->new->unpack($buf);
ok($hs->segsz == 5000 && $hi->{bytes} == 5000, "its size as ipcs says");
ok($hs->nattch == 1 && $hi->{nattch} == 1, "one attachment");
ok($hs->lpid == $hi->{lpid} && $hs->cpid == $hi->{cpid}, "the last attacher and the creator");
is(join("|", when($hs->atime), when($hs->dtime), when($hs->ctime)),
    "$hi->{att_time}|$hi->{det_time}|$hi->{change_time}", "the three times");
is(join(" ", $hs->uid, $hs->gid, $hs->cuid, $hs->cgid), "$hi->{uid} $hi->{gid} $hi->{cuid} $hi->{cgid}",
    "its owner and creator");

ok(memwrite($addr, "abc", 10, 8), "memwrite of 3 bytes with size 8");
ok(memread($addr, my $got, 10, 8), "memread");
is($got, "abc\0\0\0\0\0", "the 3 bytes and 5 zero bytes");
shmread($m, my $seen, 10, 8) or die "shmread: $!";
is($seen, $got, "the segment holds them, as shmread sees it");
my ($fresh, $last);
ok(memread($addr, $fresh, 0, 0) && defined($fresh) && $fresh eq "", "memread into an undefined variable");
ok(memwrite($addr, "end", 4997, 3) && memread($addr, $last, 4997, 3) && $last eq "end",
    "the last bytes of the segment");
# the ranges refused
my @bad = ([4998, 3, "past the end"], [-1, 2, "a negative position"], [0, -1, "a negative size"],
    [2**32 + 1, 2, "a position beyond 32 bits"], [1, 2**62, "a huge size"], [5000, 1, "at the end"]);
for my $b (@bad) {
    $! = 0;
    my $r = memread($addr, my $x, $b->[0], $b->[1]);
    my $w = memwrite($addr, "zz", $b->[0], $b->[1]);
    ok(!$r && !$w && $! == EINVAL, "memread and memwrite refuse $b->[2] with EINVAL");
}
$! = 0;
ok(!memread(pack("Q", 4096), my $y, 0, 1) && $! == EINVAL, "an address that shmat did not give is refused");
is(shmdt($addr), 0, "shmdt");
$! = 0;
ok(!memread($addr, my $z, 0, 1) && $! == EINVAL, "a detached segment is refused");
dies_like(sub { shmdt("1234567") }, qr/^invalid address value/, "shmdt of 7 bytes");
ok(!defined(shmat(-1, undef, 0)), "shmat that fails gives undef");
ok(shmctl($m, IPC_RMID, 0), "the segment is removed");

# ---- status objects refused
dies_like(sub { IPC::Msg::stat->new->unpack("x" x (length(IPC::Msg::stat->new->pack) - 1)) },
    qr/^Bad arg length for IPC::Msg::stat, length is \d+, should be \d+/, "unpack of a record one byte short");
{
    package My::Sem;
    @My::Sem::ISA = ('IPC::Semaphore::stat');
}
dies_like(sub { My::Sem->new->pack }, qr/^Method pack not called a IPC::Semaphore::stat object/, "a subclass");
dies_like(sub { IPC::SharedMem::stat::pack(bless {}, "IPC::SharedMem::stat") },
    qr/^Method pack not called a IPC::SharedMem::stat object/, "a referent that is no array");
dies_like(sub { IPC::Msg::stat::unpack(bless(\my $x, "IPC::Msg::stat"), $buf) },
    qr/^Method unpack not called a IPC::Msg::stat object/, "unpack of one too");
my $big = IPC::Semaphore::stat->new(nsems => 70000, uid => 1234);
my $back = IPC::Semaphore::stat->new->unpack($big->pack);
is($back->uid, 1234, "a number packs into its field and back");
print "# note: the semaphore count of this machine's record is ", 8 * length(pack("L!", 0)), " bits wide\n";
is($back->nsems, 70000, "the count keeps what its field's width holds");
is(scalar(@{IPC::Msg::stat->new(uid => 5)}), 1, "new sets only what it is given");

# ---- ftok against the C library's
open(my $fh, ">", "/tmp/tarn-ipc-$$") or die;
close $fh;
my @c = `python3 -c 'import ctypes; l = ctypes.CDLL(None); l.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]; print(l.ftok(b"/tmp/tarn-ipc-$$", 65), l.ftok(b"/tmp/tarn-ipc-$$", 1), l.ftok(b"/tmp/tarn-ipc-$$", 0))'`;
chomp @c;
is(join(" ", ftok("/tmp/tarn-ipc-$$", "A"), ftok("/tmp/tarn-ipc-$$"), ftok("/tmp/tarn-ipc-$$", 0)), $c[0],
    "ftok with A, with no id and with 0 as the C library's");
dies_like(sub { ftok("/tmp/tarn-ipc-$$", "AB") }, qr/^invalid project id/, "a two-character id");
ok(!defined(ftok("/tmp/tarn-ipc-none-$$", 1)), "ftok of a missing file gives undef");
unlink("/tmp/tarn-ipc-$$");

# ---- constants
my @k = `python3 -c 'import os; print(0o1000, 0o2000, 0o4000, 0, 1, 2, os.sysconf("SC_PAGESIZE"))'`;
chomp @k;
is(join(" ", IPC_CREAT, IPC_EXCL, IPC_NOWAIT, IPC_RMID, IPC_SET, IPC_STAT, SHMLBA), $k[0], "the IPC constants");
my @r = Msgsemshm::_constant("IPC_CREAT");
ok(!defined($r[0]) && $r[1] == IPC_CREAT, "_constant gives undef and the value");
is(join("", Msgsemshm::_constant("IPC_M")), "Your vendor has not defined Msgsemshm macro IPC_M, used",
    "a name this machine lacks");
is(join("", Msgsemshm::_constant("IPC_NOPE")), "IPC_NOPE is not a valid Msgsemshm macro", "an unknown name");
done();
