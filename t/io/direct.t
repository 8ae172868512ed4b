# Large and small reads and writes mixed on one handle: the bytes, tell, eof and what sysread and syswrite
# see beside them, on files, pipes, a file opened for reading and writing, and through :crlf and :utf8.
use Testkit;
plan(38);
sub put { my ($f, $s, $layer) = @_; open(my $out, ">" . ($layer // ""), $f) or die "write $f: $!"; print $out $s; close $out or die; }
sub slurp { my ($f, $layer) = @_; open(my $in, "<" . ($layer // ""), $f) or die "read $f: $!"; local $/; my $s = <$in>; close $in; $s // "" }

my $dir = "/tmp/tarn-io-direct-$$";
mkdir($dir) or die "mkdir: $!";
my $f = "$dir/data";
# Numbered lines of varying length, so that any misplaced byte shows.
my $text = join("", map { "line $_ " . ("x" x ($_ % 97)) . "\n" } 1 .. 4000);
put($f, $text);
my $size = length $text;

# Reads of every size in turn from one handle, with a tell after each.
{
    open(my $in, "<", $f) or die;
    my ($at, $good, $buf) = (0, 1, "");
    for my $want (10, 65536, 1, 4096, 4095, 8193, 5000, 100000, 3) {
        my $got = read($in, $buf, $want);
        $good = 0 unless $got == $want && $buf eq substr($text, $at, $want);
        $at += $want;
        $good = 0 unless tell($in) == $at;
    }
    ok($good, "reads of mixed sizes give the file's bytes in order and tell follows them");
    my $line = <$in>;
    ok($line eq substr($text, $at, index($text, "\n", $at) - $at + 1), "a line read after large reads starts where they stopped");
    $at += length $line;
    my $got = read($in, $buf, 1 << 20);
    ok($got == $size - $at && $buf eq substr($text, $at), "a read larger than what is left gives the rest");
    ok(eof($in) && tell($in) == $size, "eof and tell at the end after a large read");
    ok(read($in, $buf, 65536) == 0 && $buf eq "", "a large read at the end gives nothing");
    close $in;
}

# A read after a partial line, and large reads with seeks between them.
{
    open(my $in, "<", $f) or die;
    my $first = <$in>;
    my $buf;
    ok(read($in, $buf, 70000) == 70000 && $buf eq substr($text, length $first, 70000), "a large read after one line");
    ok(seek($in, 100, 0) && read($in, $buf, 8192) == 8192 && $buf eq substr($text, 100, 8192), "seek to the start, then a large read");
    ok(seek($in, -50, 1) && tell($in) == 8242 && read($in, $buf, 20) == 20 && $buf eq substr($text, 8242, 20),
       "seek back from the current position after a large read");
    ok(seek($in, -10000, 2) && read($in, $buf, 65536) == 10000 && $buf eq substr($text, -10000), "seek from the end, then a large read");
    ok(seek($in, 5, 0) && getc($in) eq substr($text, 5, 1) && read($in, $buf, 4096) == 4096 && $buf eq substr($text, 6, 4096),
       "getc, then a read of one buffer's worth");
    close $in;
}

# read and sysread on one handle: sysread takes the bytes after what the buffered read took from the file.
{
    my @cases = ([10, 4096], [5000, 8192], [65536, 65536], [4096, 4096], [8193, 12288]);
    for my $c (@cases) {
        my ($want, $fd_at) = @$c;
        open(my $in, "<", $f) or die;
        my ($buf, $sys);
        read($in, $buf, $want);
        sysread($in, $sys, 10);
        ok($buf eq substr($text, 0, $want) && $sys eq substr($text, $fd_at, 10), "sysread after a read of $want bytes starts at $fd_at");
        close $in;
    }
}

# print and syswrite on one handle: syswrite lands after what print has handed down so far.
{
    my $out_f = "$dir/out";
    my @cases = ([100, 0], [10000, 8192], [65536, 65536], [4096, 4096], [70000, 69632]);
    for my $c (@cases) {
        my ($len, $down) = @$c;
        open(my $out, ">", $out_f) or die;
        print $out substr($text, 0, $len);
        syswrite($out, "<sys>");
        close $out;
        ok(slurp($out_f) eq substr($text, 0, $down) . "<sys>" . substr($text, $down, $len - $down),
           "syswrite after printing $len bytes lands after $down");
    }
}

# Writes of every size in turn, with a tell after each.
{
    my $out_f = "$dir/out";
    open(my $out, ">", $out_f) or die;
    my ($at, $good) = (0, 1);
    for my $len (3, 65536, 100, 4096, 12000, 1, 8192, 70001) {
        print $out substr($text, $at, $len);
        $at += $len;
        $good = 0 unless tell($out) == $at;
    }
    close $out or die;
    ok($good && slurp($out_f) eq substr($text, 0, $at), "writes of mixed sizes land in order and tell follows them");
    open($out, ">", $out_f) or die;
    print $out substr($text, 0, 20000);
    ok(seek($out, 10, 0) && tell($out) == 10, "seek after a large write");
    print $out "HERE";
    print $out "z" x 9000;
    ok(tell($out) == 9014, "tell after a write following the seek");
    close $out or die;
    ok(slurp($out_f) eq substr($text, 0, 10) . "HERE" . ("z" x 9000) . substr($text, 9014, 20000 - 9014),
       "a large write after a seek overwrites in place");
    open($out, ">>", $out_f) or die;
    print $out "A" x 10000;
    ok(tell($out) == 30000, "an appending handle tells the end after a large write");
    close $out or die;
    ok(-s $out_f == 30000, "the appended bytes are at the end");
}

# A file opened for reading and writing.
{
    my $rw = "$dir/rw";
    put($rw, $text);
    open(my $h, "+<", $rw) or die;
    my $buf;
    read($h, $buf, 10);
    print $h "#" x 8192;
    ok(tell($h) == 8202, "a large write after a small read goes where the read stopped");
    ok(read($h, $buf, 65536) == 65536 && $buf eq substr($text, 8202, 65536), "a large read after the write reads on behind it");
    print $h "!" x 5;
    ok(seek($h, 0, 0) && read($h, $buf, 12) == 12 && $buf eq substr($text, 0, 10) . "##", "seek back and read the start");
    close $h or die;
    ok(slurp($rw) eq substr($text, 0, 10) . ("#" x 8192) . substr($text, 8202, 65536) . "!!!!!" . substr($text, 8202 + 65536 + 5),
       "the file holds the reads' bytes and the writes in their places");
}

# Pipes: reads wait for the whole count or the end; a large write reaches the reader whole.
{
    open(my $p, "-|", $^X, "-e", 'print "x" x 100000; print "y" x 100000') or die "pipe: $!";
    my ($buf, @sizes, $all) = ("");
    while (my $got = read($p, $buf, 65536)) {
        push @sizes, $got;
        $all .= $buf;
    }
    close $p;
    ok("@sizes" eq "65536 65536 65536 3392" && $all eq ("x" x 100000) . ("y" x 100000), "large reads from a pipe");
    open($p, "-|", $^X, "-e", 'print "ab\n" x 3000') or die "pipe: $!";
    my $line = <$p>;
    read($p, $buf, 5000);
    my $rest = do { local $/; <$p> };
    close $p;
    ok($line . $buf . $rest eq "ab\n" x 3000 && length($buf) == 5000, "a line, a large read and the rest from a pipe");
    my $out_f = "$dir/piped";
    open(my $w, "|-", "cat > $out_f") or die "pipe: $!";
    print $w "p" x 3;
    print $w "q" x 100000;
    print $w "r";
    close $w or die;
    ok(slurp($out_f) eq "ppp" . ("q" x 100000) . "r", "large and small writes to a pipe");
}

# :crlf shows CR LF as LF and writes LF as CR LF whatever the size of the transfer.
{
    my $crlf = "$dir/crlf";
    my $lines = "a line\n" x 20000;
    (my $pairs = $lines) =~ s/\n/\r\n/g;
    put($crlf, $pairs);
    open(my $in, "<:crlf", $crlf) or die;
    my ($buf, $all) = ("", "");
    $all .= $buf while read($in, $buf, 65536);
    close $in;
    ok($all eq $lines, ":crlf large reads translate every pair");
    open(my $out, ">:crlf", $crlf) or die;
    print $out $lines;
    close $out or die;
    ok(slurp($crlf) eq $pairs, ":crlf large writes give a pair for every line end");
}

# :utf8 counts characters, in large reads and in large writes.
{
    my $u = "$dir/utf8";
    my $chars = join("", map { chr(0x100 + $_ % 300) . "é$_\n" } 1 .. 20000);
    put($u, $chars, ":utf8");
    open(my $in, "<:utf8", $u) or die;
    my $buf;
    my $got = read($in, $buf, 70000);
    ok($got == 70000 && length($buf) == 70000 && $buf eq substr($chars, 0, 70000), ":utf8 large read counts characters");
    my $rest = do { local $/; <$in> };
    close $in;
    ok($rest eq substr($chars, 70000), ":utf8 the rest after a large read");
    ok(slurp($u, ":utf8") eq $chars, ":utf8 large write and slurp give the same characters");
}

unlink glob("$dir/*");
rmdir $dir;
done();
