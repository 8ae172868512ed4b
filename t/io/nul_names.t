# A name that holds a NUL byte names no file and no command: the system would read it only up to the NUL
# and reach another file. Every op that hands a name to the system fails with ENOENT and touches nothing.
use Testkit;
sub put { my ($f, $s) = @_; open(my $o, ">", $f) or die "write $f: $!"; print $o $s; close $o or die; }
sub slurp { open(my $i, "<", $_[0]) or return undef; local $/; my $s = <$i>; close $i; $s }

my $dir = "/tmp/tarn-io-nul-$$";
mkdir($dir) or die "mkdir: $!";
chdir($dir) or die "chdir: $!";
put("victim", "original");
mkdir("vdir") or die;
symlink("victim", "vlink") or die;
my ($O_WRONLY, $O_APPEND, $O_CREAT) = (0x1, 0x400, 0x40);  # this system's values
my $enoent = "No such file or directory";
my $start = join ',', sort glob("*");

# what, the op (true when it reports the failure)
my @cases = (
    ['open ">>"', sub { !open(my $fh, ">>", "victim\0.log") }],
    ['open ">"', sub { !open(my $fh, ">", "victim\0.log") }],
    ['open "<"', sub { !open(my $fh, "<", "victim\0.log") }],
    ['open "+<"', sub { !open(my $fh, "+<", "victim\0.log") }],
    ['open "+>"', sub { !open(my $fh, "+>", "victim\0.log") }],
    ['two-argument open ">>"', sub { !open(FH, ">>victim\0.log") }],
    ['two-argument open for reading', sub { !open(FH, "victim\0.log") }],
    ['two-argument open "<"', sub { !open(FH, "< victim\0.log") }],
    ['open of a command "-|"', sub { !open(my $fh, "-|", "echo\0 hi") }],
    ['two-argument open of a command', sub { !open(FH, "echo hi\0 there|") }],
    ['two-argument open to a command', sub { !open(FH, "|cat\0 >victim") }],
    ['sysopen', sub { !sysopen(my $fh, "victim\0.log", $O_WRONLY | $O_APPEND | $O_CREAT) }],
    ['stat', sub { !stat("victim\0.log") }],
    ['lstat', sub { !lstat("vlink\0.log") }],
    ['-e', sub { !defined(-e "victim\0.log") }],
    ['-f', sub { !defined(-f "victim\0.log") }],
    ['-s', sub { !defined(-s "victim\0.log") }],
    ['-d', sub { !defined(-d "vdir\0.log") }],
    ['-l', sub { !defined(-l "vlink\0.log") }],
    ['-T', sub { !defined(-T "victim\0.log") }],
    ['-B', sub { !defined(-B "victim\0.log") }],
    ['-r under filetest access', sub { BEGIN { $^H |= 0x00400000 } !defined(-r "victim\0.log") }],
    ['unlink', sub { unlink("victim\0.log") == 0 }],
    ['unlink among others', sub { unlink("missing", "victim\0.log") == 0 }],
    ['rename from', sub { !rename("victim\0.log", "renamed") }],
    ['rename to', sub { !rename("victim", "vdir/x\0.log") }],
    ['mkdir', sub { !mkdir("vdir\0new") }],
    ['mkdir with trailing slashes', sub { !mkdir("new\0x//") }],
    ['rmdir', sub { !rmdir("vdir\0.log") }],
    ['chmod', sub { chmod(0600, "victim\0.log") == 0 }],
    ['chown', sub { chown($<, (split ' ', $()[0], "victim\0.log") == 0 }],
    ['utime', sub { utime(1000, 2000, "victim\0.log") == 0 }],
    ['opendir', sub { !opendir(my $dh, "vdir\0.log") }],
    ['chdir', sub { !chdir("vdir\0.log") }],
    ['chdir, the NUL first', sub { !chdir("\0vdir") }],
    ['chroot', sub { !chroot("vdir\0.log") }],
    ['link from', sub { !link("victim\0.log", "hard") }],
    ['link to', sub { !link("victim", "hard\0.log") }],
    ['symlink target', sub { !symlink("victim\0.log", "soft") }],
    ['symlink name', sub { !symlink("victim", "soft\0.log") }],
    ['readlink', sub { !defined readlink("vlink\0.log") }],
    ['truncate by name', sub { !truncate("victim\0.log", 0) }],
    ['system of a command', sub { system("true\0 x") == -1 }],
    ['system of a list', sub { system("echo", "a\0b") == -1 }],
    ['system of a program name', sub { system({ "true\0x" } "true") == -1 }],
    ['backticks', sub { !defined(`echo\0 hi`) && $? == -1 }],
);
for my $c (@cases) {
    my ($what, $code) = @$c;
    $! = 0;
    my $failed = $code->();
    my $err = "$!";
    ok($failed && $err eq $enoent, "$what: a name with a NUL fails with ENOENT")
        or print "# failed: ", ($failed ? 1 : 0), ", \$!: $err\n";
}

# exec in a child: the exec fails, and the child says whether $! was ENOENT.
for my $c (['exec of a command', sub { exec("true\0 x") }], ['exec of a list', sub { exec("echo", "a\0b") }]) {
    my ($what, $code) = @$c;
    my $pid = fork;
    if (!$pid) {
        { no warnings; $code->(); }
        exit("$!" eq $enoent ? 7 : 8);
    }
    waitpid($pid, 0);
    ok($? >> 8 == 7, "$what: a name with a NUL fails with ENOENT");
}

ok(slurp("victim") eq "original", "the file named before the NUL is untouched");
ok(-d "vdir" && readlink("vlink") eq "victim", "the directory and the link are still there");
my $now = join ',', sort glob("*");
is($now, $start, "no file was made");
ok(open(my $fh, "<", "victim"), "the name without the NUL still opens");
close $fh;

chdir("/");
unlink("$dir/victim", "$dir/vlink");
rmdir("$dir/vdir");
rmdir($dir);
done();
