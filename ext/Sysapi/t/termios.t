# Sysapi's terminal attributes on a pseudo-terminal that python3 opens: what python3's termios module set
# reads back through getattr and every getter, and what the script changes through setattr and the setters
# python3 then reads back; the record's bounds and argument checks
use Testkit;
use Sysapi qw(B9600 B2400 B38400 TCSANOW NCCS VMIN VTIME VINTR ECHO ICANON ICRNL OPOST ENOTTY);

my $dir = "/tmp/sysapi-termios-$$";
mkdir $dir or die "$dir: $!";
open(my $fh, ">", "$dir/child.t") or die "child.t: $!";
print $fh <<'CHILD';
use Sysapi qw(B2400 B38400 TCSANOW VMIN VTIME VINTR ECHO ICANON);
my $t = Sysapi::Termios->new;
print "getattr ", $t->getattr(0), "\n";
print "read ", join(" ", $t->getiflag, $t->getoflag, $t->getcflag, $t->getlflag, $t->getispeed, $t->getospeed,
    map { $t->getcc($_) } 0 .. Sysapi::NCCS() - 1), "\n";
$t->setlflag($t->getlflag & ~(ECHO | ICANON));
$t->setcc(VMIN, 3);
$t->setcc(VTIME, 7);
$t->setcc(VINTR, 256 + 5);
print "speed ", $t->setispeed(B38400), ",", $t->setospeed(B38400), "\n";
print "setattr ", $t->setattr(0, TCSANOW), "\n";
CHILD
close $fh;
open($fh, ">", "$dir/pty.py") or die "pty.py: $!";
print $fh <<'PY';
import os, sys, termios, subprocess
master, slave = os.openpty()
attrs = termios.tcgetattr(slave)
attrs[0] |= termios.IXON | termios.ICRNL
attrs[1] |= termios.OPOST
attrs[3] |= termios.ECHO | termios.ICANON
attrs[4] = attrs[5] = termios.B9600
attrs[6][termios.VMIN] = 1
attrs[6][termios.VTIME] = 0
termios.tcsetattr(slave, termios.TCSANOW, attrs)
a = termios.tcgetattr(slave)
cc = [c if isinstance(c, int) else ord(c) for c in a[6]]
print("before", *a[:6], *cc)
print("cbaud", termios.CBAUD)
out = subprocess.run(sys.argv[1:], stdin=slave, stdout=subprocess.PIPE).stdout.decode()
sys.stdout.write(out)
a = termios.tcgetattr(slave)
cc = [c if isinstance(c, int) else ord(c) for c in a[6]]
print("after", *a[:6], *cc)
PY
close $fh;
my %seen;
foreach my $line (`python3 $dir/pty.py $^X $dir/child.t`) {
    my ($what, @values) = split " ", $line;
    $seen{$what} = [@values];
}
unlink "$dir/child.t", "$dir/pty.py";
rmdir $dir;

if ($seen{before}) {
    my @before = @{$seen{before}};
    is("@{$seen{getattr}}", "0 but true", "getattr on the terminal");
    is("@{$seen{read}}", "@before", "the flags, speeds and control characters are python3's");
    is($seen{read}[4], B9600, "the input speed python3 set");
    is("@{$seen{speed}}", "0 but true,0 but true", "the speed setters");
    is("@{$seen{setattr}}", "0 but true", "setattr");
    my @after = @{$seen{after}};
    is((0 + $after[3]) & (ECHO | ICANON), 0, "python3 sees ECHO and ICANON cleared");
    is((0 + $after[3]) | ECHO | ICANON, 0 + $before[3], "and the other local flags kept");
    is("$after[4] $after[5]", B38400 . " " . B38400, "python3 sees the new speeds");
    is(join(" ", @after[6 + VMIN, 6 + VTIME, 6 + VINTR]), "3 7 5", "and the control characters");
    my $cbaud = $seen{cbaud}[0];
is(join(" ", @after[0, 1], (0 + $after[2]) & ~(0 + $cbaud)), join(" ", @before[0, 1], (0 + $before[2]) & ~(0 + $cbaud)),
   "the input, output and control flags are unchanged but for the speed");
} else {
    ok(0, "python3 opened no pseudo-terminal") for 1 .. 10;
}

# ---- the record in this process
{
    # a record filled and freed first, so that a new one taking its memory would show what it held
    my $dirty = Sysapi::Termios->new;
    $dirty->$_(-1) foreach qw(setiflag setoflag setcflag setlflag);
    $dirty->setcc($_, 255) foreach 0 .. NCCS - 1;
}
my $t = Sysapi::Termios->new;
is(ref($t), "Sysapi::Termios", "new");
is(join(" ", $t->getiflag, $t->getoflag, $t->getcflag, $t->getlflag, map { $t->getcc($_) } 0 .. NCCS - 1),
   join(" ", (0) x (4 + NCCS)), "a fresh record reads as zeros");
is(ref(Sysapi::Termios::new()), "Sysapi::Termios", "new as a plain function");
package Derived::Termios; @Derived::Termios::ISA = ('Sysapi::Termios'); package main;
my $d = Derived::Termios->new;
is(ref($d), "Sysapi::Termios", "new through a derived class makes a Sysapi::Termios");
bless $d, "Derived::Termios";
$d->setiflag(-1);
is($d->getiflag, 4294967295, "setiflag(-1) stores all 32 bits; a derived class is accepted");
$t->setcc(NCCS - 1, 256);
is($t->getcc(NCCS - 1), 0, "setcc stores the low 8 bits, at the last index");
dies_like(sub { $t->getcc(NCCS) }, qr/^Bad getcc subscript at /, "getcc past the record");
dies_like(sub { $t->setcc(NCCS, 1) }, qr/^Bad setcc subscript at /, "setcc past the record");
dies_like(sub { $t->getcc(-1) }, qr/^Bad getcc subscript at /, "a negative index is past the record too");
open(my $file, "<", $0) or die;
$! = 0;
is($t->getattr(fileno($file)), undef, "getattr of a file that is not a terminal is undef");
is($! + 0, ENOTTY, "with \$! from the system");
is($t->setattr(9999), undef, "setattr on a closed descriptor is undef");
dies_like(sub { Sysapi::Termios::getiflag("x") }, qr/^Sysapi::Termios::getiflag: termios_ref is not of type Sysapi::Termios at /,
          "the object is checked");
dies_like(sub { Sysapi::Termios::DESTROY("x") }, qr/^Sysapi::Termios::DESTROY: termios_ref is not a reference at /,
          "DESTROY wants a reference");
dies_like(sub { $t->setcc(1) }, qr/^Usage: Sysapi::Termios::setcc\(termios_ref, ccix, cc\) at /, "setcc's usage");
dies_like(sub { $t->getattr(0, 1) }, qr/^Usage: Sysapi::Termios::getattr\(termios_ref, fd = 0\) at /, "getattr's usage");

done();
