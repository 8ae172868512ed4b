# Offsets and lengths of read, sysread and syswrite at the ends of the integer range: each is checked
# against the string without overflow, and one that lies outside dies rather than reaches outside it.
use Testkit;

my $dir = "/tmp/tarn-io-rw-offsets-$$";
mkdir($dir) or die "mkdir: $!";
my $f = "$dir/data";
open(my $put, ">", $f) or die "write $f: $!";
print $put "xyz";
close $put;

my $min = -9223372036854775808;  # -2**63, whose negation does not fit
my $max = 9223372036854775807;
my $outside = "Offset outside string";
my $wrap = "panic: memory wrap";
# op, buffer, length, offset, expected buffer afterwards (or the start of the death message)
my @cases = (
    ['sysread', "abc", 2, $min, $outside],
    ['read', "abc", 2, $min, $outside],
    ['sysread', "abc", 2, 2**63, $outside],
    ['sysread', "abc", 2, 2**64, $outside],
    ['sysread', "abc", 2, 18446744073709551615, $outside],
    ['read', "abc", 2, 1e30, $outside],
    ['read', "abc", 2, "18446744073709551616", $outside],
    ['sysread', "abc", 2, $min + 1, $outside],
    ['sysread', "abc", 2, -4, $outside],
    ['sysread', "abc", 2, -3, "xy"],
    ['read', "abc", 2, -1, "abxy"],
    ['sysread', "\x{263a}bc", 2, $min, $outside],
    ['read', "\x{263a}bc", 2, -4, $outside],
    ['read', "\x{263a}bc", 2, -3, "xy"],
    ['read', "\x{263a}bc", 1, -2, "\x{263a}x"],
    ['sysread', "abc", 2, $max, $wrap],
    ['sysread', "abc", $max, 0, $wrap],
    ['sysread', "abc", $max - 1, 1, $wrap],
    ['read', "abc", 9223372036854775000, 9000, $wrap],
    ['sysread', "abc", 2, 5, "abc\0\0xy"],
    ['syswrite', "abcdef", 2, $min, $outside],
    ['syswrite', "abcdef", 2, 2**63, $outside],
    ['syswrite', "abcdef", 2, 18446744073709551615, $outside],
    ['syswrite', "abcdef", 2, 1e30, $outside],
    ['syswrite', "abcdef", 2, -7, $outside],
    ['syswrite', "abcdef", 2, $max, $outside],
    ['syswrite', "abcdef", 2, 7, $outside],
    ['syswrite', "abcdef", $max, 2, "cdef"],
    ['syswrite', "abcdef", $max, -6, "abcdef"],
    ['syswrite', "abcdef", 3, -2, "ef"],
    ['syswrite', "abcdef", 3, 6, ""],
);
for my $c (@cases) {
    my ($op, $buf, $len, $off, $want) = @$c;
    my $what = sprintf "%s of %d at %s on %s", $op, $len, $off, length($buf) == 3 ? "a short buffer" : "'$buf'";
    $what .= " (characters)" if $buf =~ /[^\0-\xff]/;
    my ($got, $ok);
    if ($op eq 'syswrite') {
        open(my $out, ">", $f) or die;
        my $r = eval { syswrite($out, $buf, $len, $off) };
        close $out;
        open(my $in, "<", $f) or die;
        $got = defined $r ? join('', <$in>) : $@;
        close $in;
    }
    else {
        open(my $in, "<", $f) or die;
        my $r = eval { $op eq 'read' ? read($in, $buf, $len, $off) : sysread($in, $buf, $len, $off) };
        $got = defined $r ? $buf : $@;
        close $in;
    }
    ok(index($got, $want) == 0 && ($want eq $outside || $want eq $wrap || $got eq $want), $what)
        or print "# got ", join(',', map { ord } split //, $got), "\n";
}

unlink $f;
rmdir $dir;
done();
