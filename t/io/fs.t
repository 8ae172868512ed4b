# File-system operations: directories, names, links and the list operators, with their counts and errors.
use Testkit;
plan(21);
sub put { my ($f, $s) = @_; open(my $out, ">", $f) or die "write $f: $!"; print $out $s; close $out or die; }

my $dir = "/tmp/tarn-io-fs-$$";
ok(mkdir("$dir///"), "mkdir of a name with trailing slashes makes the directory");
ok(!mkdir($dir) && "$!" eq "File exists", "mkdir of an existing directory fails with EEXIST");
put("$dir/a", "text\n");
ok(rename("$dir/a", "$dir/b") && open(my $in, "<", "$dir/b"), "rename moves the file");
close $in;
ok(!rename("$dir/a", "$dir/c") && "$!" eq "No such file or directory", "rename of a missing file fails");
ok(link("$dir/b", "$dir/hard"), "link makes a second name");
ok(symlink("b", "$dir/soft") && readlink("$dir/soft") eq "b", "symlink and readlink");
my $long = "x" x 1500;
ok(symlink($long, "$dir/long") && readlink("$dir/long") eq $long, "readlink returns a link text longer than 1024 bytes");
ok(!defined(readlink("$dir/b")), "readlink of a file that is no link is undef");
ok(chmod(0600, "$dir/b", "$dir/missing") == 1, "chmod counts the files it changed");
ok(chmod(0600) == 0, "chmod with only a mode changes nothing");
ok(utime(1000, 2000, "$dir/b", "$dir/missing") == 1, "utime counts the files it changed");
sub fds { opendir(my $d, "/proc/self/fd") or return "?"; my @f = sort grep { $_ ne "." && $_ ne ".." } readdir($d); closedir($d); join(",", @f) }
ok(opendir(my $dh, $dir), "opendir");
my $first = readdir($dh);
my @rest = readdir($dh);
ok(defined $first && @rest == 5, "readdir in list context after a scalar readdir gives the rest");
ok(!defined(readdir($dh)) && "$!" eq "Bad file descriptor", "readdir at the end is undef with EBADF");
rewinddir($dh);
my @all = sort readdir($dh);
ok(join(" ", @all) eq ". .. b hard long soft", "rewinddir starts over");
ok(closedir($dh), "closedir");
my @w;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    use warnings;
    ok(!defined(closedir($dh)) && index($w[0], "closedir() attempted on invalid dirhandle") == 0,
       "a second closedir warns and is undef");
}
my $before = fds();
open(my $x, "<", "$dir/none") for 1 .. 3;
sysopen(my $y, "$dir/none", 0);
opendir(my $z, "$dir/none");
ok(fds() eq $before, "failed opens leave no descriptor open");
ok(unlink("$dir/b", "$dir/hard", "$dir/soft", "$dir/long", "$dir/missing") == 4, "unlink counts what it removed");
ok(!rmdir("/tmp/tarn-io-fs-none-$$") && "$!" eq "No such file or directory", "rmdir of a missing directory fails");
ok(rmdir($dir), "rmdir removes the empty directory");
done();
