# stat, lstat and the file tests, with the stat cache that _ reads.
use Testkit;
plan(31);
sub put { my ($f, $s) = @_; open(my $out, ">", $f) or die "write $f: $!"; print $out $s; close $out or die; }

my $dir = "/tmp/tarn-io-stat-$$";
mkdir($dir) or die "mkdir: $!";
my %file = (
    text   => "one line\nand another\n",
    empty  => "",
    utf8   => "caf\xc3\xa9",              # a character that ends exactly at the end of the sample
    utf8b  => "\xc3\xa9t\xc3\xa9 " x 40,
    binary => "\x00\x01\x02text",
    odd170 => ("\x01" x 170) . ("a" x 342),  # 3 x 170 = 510, not above 512
    odd171 => ("\x01" x 171) . ("a" x 341),
    cut    => "a\xc3",                       # a character cut off by the end
);
put("$dir/$_", $file{$_}) for keys %file;
chmod(0640, "$dir/text");
utime(1000, 2000, "$dir/text");

my @st = stat("$dir/text");
ok(@st == 13, "stat gives 13 fields");
ok($st[7] == length($file{text}) && $st[2] % 4096 == 0640 && $st[8] == 1000 && $st[9] == 2000,
   "size, mode and times are the file's");
ok($st[3] == 1, "link count");
ok(-e _ && -f _ && !-d _ && -r _ && -w _, "the tests on _ read the cached stat");
ok(-s "$dir/text" == length($file{text}), "-s gives the size");
ok(-s "$dir/empty" == 0 && -z _, "-s of an empty file is 0 and -z is true");
ok(!defined(-e "$dir/missing") && "$!" eq "No such file or directory", "a missing file is undef with ENOENT");
ok(-f -r "$dir/text", "stacked tests");
ok(!defined(-f -e "$dir/missing"), "a false inner test ends the chain");
ok(-d $dir && !-f $dir, "-d and -f of a directory");
ok(-M "$dir/text" > 10000, "-M of an old file is its age in days");

ok(symlink("text", "$dir/link"), "a symbolic link is made");
ok(lstat("$dir/link") && -l _, "lstat then -l _");
my @l = lstat("$dir/link");
ok($l[7] == 4, "lstat describes the link itself");
stat("$dir/link");
eval { my $x = -l _ };
ok(index($@, "The stat preceding -l _ wasn't an lstat") == 0, "-l _ after a stat croaks");
ok(-l "$dir/link" && !-l "$dir/text", "-l by name");

ok(-T "$dir/text" && !-B "$dir/text", "a text file is text");
ok(-B "$dir/binary" && !-T "$dir/binary", "a NUL makes a file binary");
ok(-T "$dir/utf8", "UTF-8 text whose last character ends the sample is text");
ok(-T "$dir/utf8b", "UTF-8 text is text");
ok(-B "$dir/cut", "a cut-off character counts as odd bytes");
ok(-T "$dir/empty" && -B "$dir/empty", "an empty file is both text and binary");
ok(-T "$dir/odd170" && -B "$dir/odd171", "a third of odd bytes is the limit");
ok(!-T $dir && -B $dir, "a directory by name is binary");
open(my $fh, "<", "$dir/text");
ok(-T $fh && <$fh> eq "one line\n", "-T on a handle does not move its position");
my @h = stat($fh);
ok($h[7] == length($file{text}), "stat of a handle");
close $fh;

my @w;
my $glob = \*NEVER_OPENED;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    use warnings;
    my @none = stat(NEVER_OPENED);
    ok(!@none, "stat of an unopened handle is empty");
}
ok(@w == 1 && index($w[0], "stat() on unopened filehandle NEVER_OPENED") == 0, "and warns as unopened");
ok(-t "999" ? 0 : 1, "-t of a descriptor that is not open is false");
ok(!defined(-t "nosuchhandle"), "-t of a word naming no handle is undef");

unlink(map { "$dir/$_" } keys %file, "link");
ok(rmdir($dir), "the directory is removed");
done();
