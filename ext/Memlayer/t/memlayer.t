# The in-memory layer: a handle over a scalar's string in every open mode, positions past the end, appending,
# the NUL kept after the string, and a gap left by a write beyond the end that is zeros, never stale bytes.
use Testkit;
use warnings;

my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };

# Reading: pieces, then the end; tell follows.
{
    my $t = "abc";
    ok(open(my $fh, "<", \$t), "open < of a scalar");
    is(read($fh, my $b, 2), 2, "a 2-byte read gets 2 bytes");
    is($b, "ab", "the first two bytes");
    is(tell($fh), 2, "tell after the first read");
    is(read($fh, $b, 2), 1, "then the last byte");
    is($b, "c", "which is c");
    is(read($fh, $b, 2), 0, "then nothing");
    ok(eof($fh), "at the end of the file");
    ok(close($fh), "close");
    is($t, "abc", "reading leaves the scalar alone");
}

# Every open mode: what the scalar holds afterwards and what the handle reads.
# mode, the scalar before, what is printed, the scalar after, what is read back from the start after printing
my @modes = (
    ["<", "abc", undef, "abc", "abc"],
    [">", "abc", "xy", "xy", undef],
    [">>", "abc", "xy", "abcxy", undef],
    ["+<", "abcdef", "XY", "XYcdef", "XYcdef"],
    ["+>", "abcdef", "XY", "XY", "XY"],
    ["+>>", "abc", "XY", "abcXY", "abcXY"],
);
for my $m (@modes) {
    my ($mode, $before, $print, $after, $readback) = @$m;
    my $t = $before;
    ok(open(my $fh, $mode, \$t), "open $mode");
    ok(print($fh $print), "print through $mode") if defined $print;
    is($t, $after, "$mode: the scalar afterwards");
    if (defined $readback) {
        seek($fh, 0, 0);
        local $/;
        is(scalar(<$fh>), $readback, "$mode: reading from the start");
    } else {
        ok(!defined(scalar(<$fh>)), "$mode: the handle cannot read");
    }
    close($fh);
}

# Lines, and a script that changes the scalar between reads.
{
    my $t = "one\ntwo\n";
    open(my $fh, "<", \$t) or die;
    is(scalar(<$fh>), "one\n", "the first line");
    $t .= "three\n";
    is(scalar(<$fh>), "two\n", "the second line");
    is(scalar(<$fh>), "three\n", "text appended by the script is seen");
    ok(!defined(scalar(<$fh>)), "then the end");
}

# Opening an undefined scalar for writing; writing to a handle opened for reading.
{
    my $t;
    open(my $fh, ">", \$t) or die;
    ok(defined($t) && $t eq "", "opening an undefined scalar makes it empty");
    print $fh "hi";
    is($t, "hi", "then holds what is written");
    my $r = "abc";
    open(my $in, "<", \$r) or die;
    {
        no warnings;
        ok(!print($in "zz"), "a write to a read handle fails");
    }
    is($r, "abc", "and stores nothing");
}

# Seeking: past the end, back before the start, and a write beyond the end.
{
    my $t = "abc";
    open(my $fh, "+<", \$t) or die;
    ok(seek($fh, 10, 0), "seek past the end");
    is(tell($fh), 10, "tell says where");
    is(read($fh, my $b, 5), 0, "reading there gets nothing");
    is(length($t), 3, "seeking alone does not lengthen the string");
    @w = ();
    ok(!seek($fh, -1, 0), "seek before the start fails");
    ok(($! + 0) == 22, "with EINVAL") or print "# $!\n";
    like($w[0], qr/^Offset outside string/, "and warns");
    is(tell($fh), 10, "the position stays");
    print $fh "x";
    is($t, "abc" . ("\0" x 7) . "x", "a write after the seek zero-fills the gap");
    seek($fh, -2, 2);
    is(tell($fh), 9, "seek from the end");
    seek($fh, 1, 1);
    is(tell($fh), 10, "seek from the current position");
}

# A gap is zeros even when the buffer held other bytes there: the scalar shrank under the handle.
{
    my $t = "abcdefghij";
    open(my $fh, "+<", \$t) or die;
    seek($fh, 8, 0);
    substr($t, 2) = "";
    print $fh "Z";
    is($t, "ab" . ("\0" x 6) . "Z", "bytes left behind in the buffer do not come back");
}

# Appending: every write goes to the end, even after a seek.
{
    my $t = "abc";
    open(my $fh, ">>", \$t) or die;
    is(tell($fh), 3, "appending starts at the end");
    seek($fh, 0, 0);
    print $fh "d";
    is($t, "abcd", "a write after a seek still goes to the end");
    is(tell($fh), 4, "and the position follows it");
    # The data written may be the scalar's own string, which the write moves when it grows.
    $t = "x" x 5000;
    print $fh $t;
    is($t, "x" x 10000, "appending the scalar to itself");
}

# The number the scalar held before a write is not kept beside the new string.
{
    my $t = "12";
    my $sum = $t + 1;
    open(my $fh, "+<", \$t) or die;
    print $fh "34";
    is($t + 0, 34, "the string written is the number");
}

# The NUL after the string: what the buffer held after the written bytes is not part of a name taken from it.
{
    my $t = "/tmp-no-such-dir-" . ("z" x 40);
    open(my $fh, ">", \$t) or die;
    print $fh "/";
    is($t, "/", "the scalar holds the one byte written");
    ok(-d $t, "and names the root directory, not what followed in the buffer");
}

# Read-only values.
{
    @w = ();
    ok(!open(my $fh, ">", \"constant"), "a read-only value cannot be opened for writing");
    ok(($! + 0) == 22, "EINVAL");
    like($w[0], qr/^Modification of a read-only value attempted/, "with the warning");
    ok(open(my $in, "<", \"constant"), "but it can be read");
    is(scalar(<$in>), "constant", "and reads its text");
}

# A number opened for reading reads its string form.
{
    my $n = 42;
    open(my $fh, "<", \$n) or die;
    is(scalar(<$fh>), "42", "a number reads as its string");
}

# Duplicates: the same scalar, and a copy for a new descriptor from the same position.
{
    my $t = "hello world";
    open(my $fh, "<", \$t) or die;
    read($fh, my $b, 6);
    open(my $dup, "<&", $fh) or die "dup: $!";
    open(my $same, "<&=", $fh) or die "dup: $!";
    $t = "HELLO WORLD";
    is(scalar(<$dup>), "world", "a duplicate for a new descriptor reads a copy, from the first handle's position");
    is(scalar(<$same>), "WORLD", "one sharing the descriptor reads the same scalar");
}

# binmode leaves the layer in place.
{
    my $t = "x\r\ny";
    open(my $fh, "<", \$t) or die;
    ok(binmode($fh), "binmode");
    local $/;
    is(scalar(<$fh>), "x\r\ny", "the handle still reads the scalar");
}

# Layers on top, and the layer list.
{
    my $t = "";
    open(my $fh, ">:utf8", \$t) or die;
    print $fh "\x{263a}";
    close $fh;
    is($t, "\xe2\x98\xba", "a character written through :utf8 lands as its bytes");
    open($fh, ">:raw", \$t) or die;
    print $fh "raw";
    close $fh;
    is($t, "raw", "opened with :raw the scalar still is the file");
    open($fh, "<", \$t) or die;
    my @layers = TarnIO::get_layers($fh);
    is($layers[0], "scalar", "the handle's bottom layer is scalar");
}

# Large data through line reading.
{
    my $t = join("", map { "line $_\n" } 1 .. 20000);
    open(my $fh, "<", \$t) or die;
    my $n = 0;
    my $ok = 1;
    while (my $l = <$fh>) {
        $n++;
        $ok = 0 if $l ne "line $n\n";
    }
    ok($ok && $n == 20000, "20000 lines read back in order");
}
done();
