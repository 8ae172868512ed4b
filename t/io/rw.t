# Reading and writing on handles: read, sysread, syswrite, getc, eof, tell, seek, sysseek, truncate, flock.
use Testkit;
plan(25);
sub put { my ($f, $s) = @_; open(my $out, ">", $f) or die "write $f: $!"; print $out $s; close $out or die; }
sub codes { my $s = shift; join(",", map { ord(substr($s, $_, 1)) } 0 .. length($s) - 1) }

my $dir = "/tmp/tarn-io-rw-$$";
mkdir($dir) or die "mkdir: $!";
my $f = "$dir/data";
put($f, "abcdef\n");

open(my $in, "<", $f);
my $buf = "12";
ok(sysread($in, $buf, 3, 5) == 3 && codes($buf) eq "49,50,0,0,0,97,98,99", "sysread past the end fills the gap with NULs");
my $undef;
ok(sysread($in, $undef, 2) == 2 && $undef eq "de", "sysread into an undefined buffer");
ok(sysseek($in, 0, 0) eq "0 but true", "sysseek to 0 is zero but true");
$buf = "hello";
ok(read($in, $buf, 2, -2) == 2 && $buf eq "helab", "a negative offset counts from the end");
eval { read($in, $buf, 1, -9) };
ok(index($@, "Offset outside string") == 0, "an offset before the start dies");
eval { read($in, $buf, -1) };
ok(index($@, "Negative length") == 0, "a negative length dies");
ok(tell($in) == 2, "tell gives the stream's position");
ok(seek($in, 4, 0) && getc($in) eq "e" && tell($in) == 5, "seek then getc");
ok(!eof($in), "eof is false with data left");
my $rest = <$in>;
ok($rest eq "f\n" && eof($in), "eof is true at the end");
ok(read($in, $buf, 5) == 0, "read at the end gives 0");
close $in;

open(my $out, ">", $f);
ok(syswrite($out, "abcdef", 3, 2) == 3, "syswrite with a length and offset");
ok(syswrite($out, "xy", 5, 2) == 0, "syswrite with an offset at the end writes nothing");
eval { syswrite($out, "xy", 1, 3) };
ok(index($@, "Offset outside string") == 0, "syswrite with an offset past the end dies");
close $out;
open($in, "<", $f);
ok(<$in> eq "cde", "what syswrite wrote is in the file");
ok(!defined(syswrite($in, "z")) && "$!" eq "Bad file descriptor", "syswrite to a read-only handle is undef with EBADF");
close $in;

ok(truncate($f, 1), "truncate of a file name");
open($in, "+<", $f);
ok(<$in> eq "c", "the file holds the truncated text");
ok(truncate($in, 0), "truncate of a handle");
close $in;
open($in, "<", $f);
ok(!defined(<$in>), "the handle's file is empty");
close $in;
ok(!truncate("$dir/missing", 0) && "$!" eq "No such file or directory", "truncate of a missing file fails");

open(my $lock, ">>", $f);
ok(flock($lock, 2) && flock($lock, 8), "flock takes and releases an exclusive lock");
ok(!flock($lock, 3) && "$!" eq "Invalid argument", "flock with an unknown operation fails with EINVAL");
close $lock;
ok(!seek(NEVER_OPENED, 0, 0) && "$!" eq "Bad file descriptor", "seek on an unopened handle fails with EBADF");
ok(!defined getc(NEVER_OPENED), "getc of an unopened handle is undef");

unlink($f);
rmdir($dir);
done();
