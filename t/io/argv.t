# The <> handle over the files in @ARGV: $. and $ARGV across files, eof and eof(), names taken literally,
# and in-place editing with and without a backup suffix.
use Testkit;
plan(14);
sub put { my ($f, $s) = @_; open(my $out, ">", $f) or die "write $f: $!"; print $out $s; close $out or die; }
sub slurp { my $f = shift; open(my $in, "<", $f) or return "<none>"; my $s = join("", <$in>); close $in; $s }

my $dir = "/tmp/tarn-io-argv-$$";
mkdir($dir) or die "mkdir: $!";
put("$dir/a", "a1\na2\n");
put("$dir/b", "b1\n");

@ARGV = ("$dir/a", "$dir/b");
my @seen;
while (<>) {
    push @seen, "$ARGV:$.:$_";
    push @seen, "eof" if eof;
}
ok(join("", @seen) eq "$dir/a:1:a1\n$dir/a:2:a2\neof$dir/b:3:b1\neof", "lines, \$. and \$ARGV run on across the files");

@ARGV = ("$dir/a", "$dir/b");
my $ends = 0;
my $lines = 0;
while (<>) { $lines++; $ends++ if eof() }
ok($lines == 3 && $ends == 1, "eof() is true only at the end of the last file");

# Names are files: a trailing '|' or a leading '<', '>' or '+' is part of the name.
my @odd = ("x |", ">y", "<z", "+w");
put("$dir/$_", "[$_]\n") for @odd;
my @w;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    @ARGV = ((map { "$dir/$_" } @odd), "$dir/missing");
    @seen = <>;
}
ok(join("", @seen) eq join("", map { "[$_]\n" } @odd), "names with mode characters are read as files");
ok(@w == 1 && index($w[0], "Can't open $dir/missing: No such file or directory") == 0, "a missing file warns and is skipped");
ok(slurp("$dir/>y") eq "[>y]\n", "no file was written through a name beginning with '>'");


# In-place editing.
chmod(0640, "$dir/a");
@ARGV = ("$dir/a", "$dir/b");
$^I = ".bak";
while (<>) { print "X$_" }
ok(slurp("$dir/a") eq "Xa1\nXa2\n" && slurp("$dir/b") eq "Xb1\n", "-i rewrites each file");
ok(slurp("$dir/a.bak") eq "a1\na2\n" && slurp("$dir/b.bak") eq "b1\n", "-i with a suffix keeps the old files");
ok(((stat("$dir/a"))[2] & 07777) == 0640, "the new file has the old file's mode");
$^I = "";
@ARGV = ("$dir/b");
while (<>) { print "Y$_" }
ok(slurp("$dir/b") eq "YXb1\n", "-i without a suffix rewrites the file");
ok(unlink("$dir/b.bak") == 1 && slurp("$dir/b.bak") eq "<none>" , "the backup made earlier is the only one");
$^I = "*.orig";
@ARGV = ("$dir/a");
while (<>) { print "Z$_" }
ok(slurp("$dir/a") eq "ZXa1\nZXa2\n" && slurp("$dir/a.orig") eq "Xa1\nXa2\n",
   "-i with a starred suffix puts the name in place of the star");
@w = ();
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    @ARGV = ($dir);
    @seen = <>;
}
ok(!@seen && @w == 1 && index($w[0], "Can't do inplace edit: $dir is not a regular file") == 0,
   "under -i a directory in \@ARGV warns and is skipped");
undef $^I;
ok(print("back to standard output\n") ? 1 : 0, "after the pass the earlier output handle is selected again");
ok(eof(NEVER_OPENED), "eof of an unopened handle is true");

unlink(map { "$dir/$_" } "a", "b", "a.bak", "a.orig", @odd);
rmdir($dir);
done();
