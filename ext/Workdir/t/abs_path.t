# Workdir: abs_path over a directory tree with relative and absolute links, against python3's
# os.path.realpath, from outside the tree and from inside it; links that loop (ELOOP), chains of 21 and 22
# links, missing components, overlong paths; the working-directory functions
use Testkit;
use Workdir qw(cwd getcwd fastcwd abs_path realpath);
use Sysapi qw(ELOOP ENOENT ENAMETOOLONG ENOTDIR);

my $base = "/tmp/workdir-$$";
my $top = "$base/top";
system("mkdir -p $top/a/b/c $top/d") == 0 or die "mkdir: $!";
{ open(my $fh, ">", "$top/a/b/file") or die; }
my %links = ("rel" => "a/b", "abs" => "$top/a", "up" => "a/b/c/../..", "a/b/back" => "../..",
    "a/b/c/abs2" => "/", "dir_slash" => "a/b/", "loop1" => "loop2", "loop2" => "loop1", "self" => "self",
    "dangling" => "nowhere", "chain" => "rel/back/abs/b", "file_link" => "a/b/file", "d/deep" => "../rel/c/");
symlink($links{$_}, "$top/$_") or die "symlink $_: $!" foreach sort keys %links;
# a chain of 21 links to a directory, and one of 22
symlink("a", "$top/l21_21") or die;
symlink("l21_" . ($_ + 1), "$top/l21_$_") or die foreach reverse 1 .. 20;
symlink("a", "$top/l22_22") or die;
symlink("l22_" . ($_ + 1), "$top/l22_$_") or die foreach reverse 1 .. 21;

my @absolute = map { "$top/$_" } ("", "a", "a/b/c", "rel", "rel/c", "abs/b/file", "up", "up/rel", "a/b/back/rel",
    "a/b/c/abs2", "a/b/c/abs2/tmp", "dir_slash", "dir_slash/c", "chain", "chain/c", "file_link", "d/deep",
    "d/deep/", "a/./b//c/", "a/b/../../a/b", "rel/../d", "a/b/missing", "rel/missing", "dangling", "l21_1",
    "l21_1/b", "a/b/c/../../../..");
push @absolute, "/", "/..", "/usr/../tmp/", "//", "/./.", "$top/../top/a";
my @relative = ("a", "a/b/c/", "rel/c", "./abs", "up/../a", "d/deep/..", "a/b/back/a/b/c/abs2", "missing",
    "rel/missing", "file_link", ".", "..", "../top/rel", "");

sub python_realpath {
    my @paths = @_;
    my $hex = join(" ", map { "x" . unpack("H*", $_) } @paths);
    my @out = `python3 -c 'import os, sys
for h in sys.argv[1:]:
    print("x" + os.path.realpath(bytes.fromhex(h[1:]).decode() or ".").encode().hex())' $hex`;
    return map { chomp; pack("H*", substr($_, 1)) } @out;
}

my @want = python_realpath(@absolute);
is(scalar(@want), scalar(@absolute), "python3 resolved every absolute path");
foreach my $i (0 .. $#absolute) {
    is(abs_path($absolute[$i]), $want[$i], "abs_path('$absolute[$i]') is python3's");
}
chdir $top or die;
@want = python_realpath(@relative);
foreach my $i (0 .. $#relative) {
    is(abs_path($relative[$i]), $want[$i], "abs_path('$relative[$i]') from inside the tree is python3's");
}
is(abs_path(), $top, "abs_path with no argument is the working directory");
is(abs_path(undef), $top, "an undefined argument too");
is(realpath("rel"), "$top/a/b", "realpath is abs_path");

# ---- failures
$! = 0;
my $missing_last = abs_path("$top/a/nothing");
is($missing_last, "$top/a/nothing", "a missing last component resolves to the directory's path and the name");
is($! + 0, 0, "and leaves \$! as it was");
foreach my $case (["$top/loop1", ELOOP, "a link loop"], ["$top/self", ELOOP, "a link to itself"],
                  ["$top/l22_1", ELOOP, "a chain of 22 links"], ["$top/nothing/x", ENOENT, "a missing middle component"],
                  ["$top/a/b/file/x", ENOTDIR, "a file used as a directory"],
                  ["/" . ("a" x 1100), ENAMETOOLONG, "a path of 1100 bytes"],
                  ["$top/" . ("b" x 1030) . "/c", ENAMETOOLONG, "a component of 1030 bytes"],
                  ["/" . join("/", ("abcdefgh") x 120), ENAMETOOLONG, "a path growing past 1023 bytes"]) {
    my ($path, $errno, $what) = @$case;
    $! = 0;
    my $got = abs_path($path);
    is($got, undef, "$what gives undef");
    is($! + 0, $errno, "$what sets \$! to " . ($! + 0 == $errno ? "it" : "$errno, not " . ($! + 0)));
}
is(abs_path("$top/l21_1"), "$top/a", "a chain of 21 links resolves");
dies_like(sub { abs_path(1, 2) }, qr/^Usage: Workdir::abs_path\(pathsv=Nullsv\) at /, "abs_path's usage");

# ---- the working directory
is(getcwd(), $top, "getcwd");
is(cwd(), $top, "cwd");
is(fastcwd(), $top, "fastcwd");
is(Workdir::getcwd(1, 2, 3), $top, "getcwd ignores arguments");
dies_like(sub { Workdir::fastcwd(1) }, qr/^Usage: Workdir::fastcwd\(\) at /, "fastcwd takes none");
chdir "$top/rel" or die;
is(getcwd(), "$top/a/b", "getcwd after changing into a link is the real directory");
chdir "/" or die;
is(getcwd(), "/", "getcwd at the root");
is($Workdir::VERSION, "3.31", "the version");

system("rm -rf $base");
done();
