# Wildpath::doglob against this machine's C library glob(3), called through python3's ctypes, over a
# generated tree: dot files, nested braces, tildes, sets with ] and ranges, quoting, 10,000 entries in one
# directory, names with spaces and newlines. Each pattern's names must agree, or differ exactly as listed.
use Testkit;
use Wildpath qw(:glob);

my $top = "/tmp/tarn-wildpath-libc-$$";
mkdir($top) or die "mkdir $top: $!";
chdir($top) or die "chdir: $!";
sub touch { for my $f (@_) { open(my $fh, ">", $f) or die "create $f: $!"; close $fh } }
mkdir($_) or die "mkdir $_: $!" for qw(d d/sub e e/sub big home home/docs);
touch("apple.txt", "Zebra.txt", ".hidden.txt", "a b.txt", "new\nline.txt", "]", "-", "x", "y1", "y2", "x1",
    "*", "a\\", "foo{bar", "ab", "ac", "abd", "abe", "acd", "ace", "d/one", "d/two.c", "e/sub/deep.c",
    "d/sub/deep.c", "home/docs/n.txt", "home/.rc", "q[1]", "q1");
symlink("d", "dlink") or die "symlink: $!";
touch(map { sprintf("big/f%05d", $_) } 0 .. 9999);

# our flags to glib's: the machine's glob quotes unless told not to
my %libc = (GLOB_MARK() => 2, GLOB_NOSORT() => 4, GLOB_NOCHECK() => 16, GLOB_BRACE() => 1024,
    GLOB_NOMAGIC() => 2048, GLOB_TILDE() => 4096);
sub libc_flags {
    my ($f) = @_;
    my $out = ($f & GLOB_QUOTE()) ? 0 : 64;
    for my $bit (keys %libc) { $out |= $libc{$bit} if $f & $bit }
    return $out;
}

open(my $py, ">", "libc_glob.py") or die "libc_glob.py: $!";
print $py <<'PY';
import ctypes, sys
libc = ctypes.CDLL(None)
class glob_t(ctypes.Structure):
    _fields_ = [("gl_pathc", ctypes.c_size_t), ("gl_pathv", ctypes.POINTER(ctypes.c_char_p)),
                ("gl_offs", ctypes.c_size_t), ("gl_flags", ctypes.c_int), ("rest", ctypes.c_void_p * 8)]
libc.glob.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(glob_t)]
data = sys.stdin.buffer.read().split(b"\0")
out = sys.stdout.buffer
for i in range(0, len(data) - 1, 2):
    g = glob_t()
    rc = libc.glob(data[i + 1], int(data[i]), None, ctypes.byref(g))
    names = [g.gl_pathv[j] for j in range(g.gl_pathc)] if rc == 0 else []
    out.write(b"%d\0" % len(names) + b"".join(n + b"\0" for n in names))
    libc.globfree(ctypes.byref(g))
PY
close $py;

my $csh = GLOB_BRACE() | GLOB_NOMAGIC() | GLOB_QUOTE() | GLOB_TILDE();
my $q = GLOB_QUOTE();
my $nc = GLOB_NOCHECK() | GLOB_QUOTE();
my $long = "x" x 1500;
# pattern, flags, and where the two differ, what this module gives and why
my @cases = (
    ["*.txt", $q], [".*", $q], ["*", $q], ["d/*", $q], ["*/*.c", $q], ["*/sub/*.c", $q], ["d*", $q],
    ["d*", $q | GLOB_MARK()], ["d/", $q | GLOB_MARK(), "d/", "a path that already ends in / gets no second one"], ["dlink", $q | GLOB_MARK()],
    ["a b.txt", $q], ["a *", $q], ["new\nline*", $q], ["*\n*", $q], ["new?line.txt", $q],
    ["[]]", $q], ["[!]]", $q], ["[x-]", $q], ["[-x]", $q], ["[a-c]*", $q], ["[!a-z]*", $q], ["[xyz", $nc],
    ["[]x]", $q], ["q[1]", $q], ["q\\[1]", $q], ["y[12]", $q], ["[z-a]", $q],
    ["\\*", $q], ["\\*", $nc], ["\\*nothing", $nc, "*nothing", "the pattern given back loses its quoting backslashes"],
    ["a\\", $q, "a\\", "a pattern ending in a backslash ends with a literal backslash"], ["a\\", $nc], ["a\\*", 0], ["*\\", 0],
    ["{ab,ac}", $csh], ["a{b,c}", $csh], ["a{b,c}{d,e}", $csh], ["a{b{d,e},c{d,e}}", $csh],
    ["{a{b{d,e},c},x}", $csh], ["{y,x}*", $csh], ["x{,1}", $csh], ["a{}b", $csh | GLOB_NOCHECK()],
    ["{}", $csh | GLOB_NOCHECK()], ["foo{bar", $csh], ["x{y", $csh | GLOB_NOCHECK()], ["{[}],x}", $csh, "x", "a bracket pair hides the braces inside it from the brace split"],
    ["none.c", $csh], ["none*", $csh], ["plain.txt", GLOB_NOMAGIC()], ["\\*none", $csh, "*none", "a quoted star is not a wildcard for GLOB_NOMAGIC"],
    ["~/docs/*", $csh], ["~", $csh], ["~/*", $csh], ["~/.*", $csh], ["~nosuchuser/x", $csh | GLOB_NOCHECK()],
    ["~root", $csh],
    ["big/*", $q], ["big/f0999?", $q], ["big/f*9", $q], ["big/f000[0-4]*", $q], ["big/*", $q | GLOB_NOSORT()],
    ["d//*", $q], ["./d/*", $q], ["$top/d/*.c", $q],
    [$long, $nc, substr($long, 0, 1023), "a pattern keeps at most 1023 characters"],
);

my @request = map { (libc_flags($_->[1]), $_->[0]) } @cases;
{
    local $ENV{HOME} = "$top/home";
    local $ENV{LC_ALL} = "C";
    open(my $in, ">", "request") or die "request: $!";
    print $in join("\0", @request), "\0";
    close $in;
}
my $answers = do {
    local $ENV{HOME} = "$top/home";
    local $ENV{LC_ALL} = "C";
    local $/;
    open(my $fh, "-|", "python3 libc_glob.py < request") or die "python3: $!";
    <$fh>;
};
my @fields = split /\0/, $answers, -1;

plan(scalar(@cases) + 1);
$ENV{HOME} = "$top/home";
for my $case (@cases) {
    my ($pattern, $flags, $ours, $why) = @$case;
    my $n = shift @fields;
    my @theirs = splice(@fields, 0, $n);
    my @mine = Wildpath::doglob($pattern, $flags);
    if ($flags & GLOB_NOSORT()) {
        @mine = sort @mine;
        @theirs = sort @theirs;
    }
    (my $shown = $pattern) =~ s/\n/\\n/g;
    $shown = substr($shown, 0, 20) . "..." if length($shown) > 40;
    if (defined $why) {
        print "# difference: $shown: $why\n";
        is(join("|", @mine), $ours, "$shown (flags $flags) gives what this module documents");
    }
    else {
        is(join("|", @mine), join("|", @theirs), "$shown (flags $flags) as the C library's glob");
    }
}
is(GLOB_ERROR(), 0, "no glob failed");

chdir("/");
system("rm", "-rf", $top);
done();
