# Opening and closing handles: every mode with the file's contents checked afterwards, dups, pipes,
# failures with their errors, and no descriptor left behind by a failed open.
use Testkit;
plan(34);
sub slurp { my $f = shift; open(my $in, "<", $f) or return "<none>"; my $s = join("", <$in>); close $in; $s }
sub put { my ($f, $s) = @_; open(my $out, ">", $f) or die "write $f: $!"; print $out $s; close $out or die; }

my $dir = "/tmp/tarn-io-open-$$";
ok(mkdir($dir), "a temporary directory is made");
my $f = "$dir/data";

# Each case writes through one mode over a file holding "abc\n" and checks what the file holds after close.
my @modes = (
    [">",   "new\n",  "new\n",        "> truncates"],
    [">>",  "more\n", "abc\nmore\n",  ">> appends"],
    ["+<",  "X",      "Xbc\n",        "+< rewrites in place"],
    ["+>",  "w\n",    "w\n",          "+> truncates and writes"],
    ["+>>", "z\n",    "abc\nz\n",     "+>> appends"],
);
for my $m (@modes) {
    my ($mode, $text, $want, $what) = @$m;
    put($f, "abc\n");
    my $ok = open(my $fh, $mode, $f);
    print $fh $text if $ok;
    my $closed = $ok && close($fh);
    ok($closed && slurp($f) eq $want, "three-argument $what");
    put($f, "abc\n");
    $ok = open(TWO, "$mode $f");
    print TWO $text if $ok;
    $closed = $ok && close(TWO);
    ok($closed && slurp($f) eq $want, "two-argument $what");
}

put($f, "one\ntwo\n");
open(my $r, $f);
my @lines = <$r>;
ok(@lines == 2 && $lines[1] eq "two\n", "two-argument open of a bare name reads the file");
close $r;

# A failed open is false with the system's error; the next open gets the lowest free descriptor again.
open(my $probe, "<", $f);
my $lowest = fileno($probe);
close $probe;
my $res = open(my $missing, "<", "$dir/nonexistent");
ok(!defined $res && "$!" eq "No such file or directory", "open of a missing file is undef with ENOENT");
open(my $missing2, ">", "$dir/no/such/dir");
open(my $probe2, "<", $f);
ok(fileno($probe2) == $lowest, "failed opens leave no descriptor behind");
close $probe2;

# Unknown modes croak; a mode continuing with a letter just fails.
eval { open(my $x, "<%", "$dir/nonexistent") };
ok(index($@, "Unknown open() mode '<%'") == 0, "a read mode followed by % croaks");
eval { open(my $x, "<<", $f) };
ok(index($@, "Unknown open() mode '<<'") == 0, "an unknown three-argument mode croaks");
$res = eval { open(my $x, "<raw", "$dir/nonexistent") };
ok($@ eq "" && !$res, "a read mode followed by a letter fails without croaking");

# Duplicates.
put($f, "");
open(my $w, ">", $f);
open(my $d, ">&", $w) or print "# dup: $!\n";
ok(fileno($d) != fileno($w), ">& makes a new descriptor");
print $d "via dup\n";
close $d;
open(my $e, ">&=", fileno($w));
ok(fileno($e) == fileno($w), ">&= adopts the descriptor");
close $w;
ok(slurp($f) eq "via dup\n", "what the dup wrote is in the file");

# close
ok(!close(NEVER_OPENED) && "$!" eq "Bad file descriptor", "close of a never-opened handle is false with EBADF");

# A write that the device refuses is reported by close.
if (open(my $full, ">", "/dev/full")) {
    print $full "x" x 10;
    ok(!close($full) && "$!" eq "No space left on device", "close reports a write to a full device");
} else {
    ok(1, "# skip no /dev/full");
}

# pipe
ok(pipe(RD, WR), "pipe makes two handles");
print WR "through\n";
close WR;
my $got = <RD>;
ok($got eq "through\n", "what is written to the pipe is read from it");
close RD;

# sysopen, umask, binmode, fileno
put($f, "sys\n");
ok(sysopen(SYS, $f, 0) && <SYS> eq "sys\n", "sysopen with read-only flags reads the file");
close SYS;
my $old = umask(027);
ok(umask() == 027 && umask($old) == 027, "umask sets and reports the mask; without an argument it is unchanged");
ok(!defined(fileno(NEVER_OPENED)), "fileno of an unopened handle is undef");
open(my $b, "<", $f);
ok(binmode($b) && binmode($b, ":raw"), "binmode of an open handle is true");
close $b;
ok(!defined binmode(NEVER_OPENED), "binmode of an unopened handle is undef");

# A standard handle reopened on a file keeps its descriptor; restoring it brings the output back.
open(my $save, ">&", \*STDOUT) or die "dup: $!";
open(STDOUT, ">", "$dir/out") or die "reopen: $!";
my $fd = fileno(STDOUT);
print "to the file\n";
open(STDOUT, ">&", $save) or die "restore: $!";
ok($fd == 1 && slurp("$dir/out") eq "to the file\n", "STDOUT reopened on a file keeps descriptor 1");
ok(fileno(STDOUT) == 1, "and keeps it when restored");
ok(unlink($f, "$dir/out", "$dir/nonexistent") == 2, "unlink counts the files it removed");
ok(rmdir($dir), "the temporary directory is removed");

my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    use warnings;
    $res = open(my $p, "|  ");
}
ok(!defined $res && "$!" eq "Broken pipe" && index($warned[0], "Missing command in piped open") == 0,
   "a pipe open without a command warns and fails with EPIPE");
done();
