# System V IPC: a message queue, a shared-memory segment and a semaphore set, each created and removed here.
use Testkit;
plan(22);

# This machine's numbers: IPC_PRIVATE 0, IPC_CREAT 01000, IPC_NOWAIT 04000, IPC_RMID 0, IPC_SET 1,
# IPC_STAT 2, GETVAL 12, SETVAL 16; ENOMSG 42, EFAULT 14, EINVAL 22.
my ($IPC_PRIVATE, $IPC_CREAT, $IPC_NOWAIT, $IPC_RMID, $IPC_SET, $IPC_STAT, $GETVAL, $SETVAL) =
    (0, 01000, 04000, 0, 1, 2, 12, 16);

# ---- a message queue
my $q = msgget($IPC_PRIVATE, $IPC_CREAT | 0600);
ok(defined $q, "msgget makes a private queue");
is(msgsnd($q, pack("q a*", 5, "hello"), 0), 1, "msgsnd sends a message of type 5");
my $buf;
is(msgrcv($q, $buf, 100, 0, 0), 1, "msgrcv receives it");
is(join("|", unpack("q a*", $buf)), "5|hello", "with its type word and its text");
$! = 0;
is(msgrcv($q, $buf, 100, 0, $IPC_NOWAIT), 0, "msgrcv without waiting on an empty queue fails");
is($! + 0, 42, "with ENOMSG");
eval { msgsnd($q, "abc", 0) };
ok(index($@, "Arg too short for msgsnd") == 0, "a message shorter than its type word dies");
my $ds;
is(msgctl($q, $IPC_STAT, $ds), "0 but true", "msgctl IPC_STAT gives 0 but true");
ok(length($ds) > 8, "and fills the status record");
eval { msgctl($q, $IPC_SET, "short") };
ok(index($@, "Bad arg length for msgctl, is 5, should be " . length($ds)) == 0, "a status record of the wrong length dies");
ok(msgctl($q, $IPC_RMID, 0), "msgctl IPC_RMID removes the queue");

# ---- a shared-memory segment
my $shm = shmget($IPC_PRIVATE, 4096, $IPC_CREAT | 0600);
ok(defined $shm, "shmget makes a private segment");
is(shmwrite($shm, "abc", 10, 5), 1, "shmwrite writes at a position");
my $got;
is(shmread($shm, $got, 10, 5), 1, "shmread reads it back");
is($got, "abc\0\0", "a string shorter than the size is padded with zero bytes");
$! = 0;
is(shmread($shm, $got, 4095, 2), 0, "a read past the end of the segment fails");
is($! + 0, 14, "with EFAULT");
$! = 0;
is(shmread($shm, $got, 2**62, 2**62) . " " . ($! + 0), "0 14", "a position and size whose sum overflows fail too");
ok(shmctl($shm, $IPC_RMID, 0), "shmctl IPC_RMID removes the segment");

# ---- a semaphore set
my $sem = semget($IPC_PRIVATE, 2, $IPC_CREAT | 0600);
ok(defined $sem && semctl($sem, 0, $SETVAL, 3), "semget makes a set and SETVAL sets a value");
is(semop($sem, pack("s3", 0, -1, 0)) . " " . semctl($sem, 0, $GETVAL, 0), "1 2", "semop takes one away");
is(semop($sem, "12345") . " " . ($! + 0), "0 22", "an operation string of a wrong length is EINVAL");
semctl($sem, 0, $IPC_RMID, 0);
done();
