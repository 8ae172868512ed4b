# Wildpath's engine and module interface on what the C library's glob does not share: the sort orders,
# brace order and unmatched braces, quoting, tildes, GLOB_MARK, GLOB_NOMAGIC, GLOB_NOCASE, the result
# limit, directory errors, paths too long, GLOB_ERROR, taint, the constant function and csh_glob.
use Testkit;
use Wildpath qw(:glob csh_glob);
BEGIN { *doglob = \&Wildpath::doglob }

my $top = "/tmp/tarn-wildpath-engine-$$";
mkdir($top) or die "mkdir $top: $!";
chdir($top) or die "chdir: $!";
sub touch { for my $f (@_) { open(my $fh, ">", $f) or die "create $f: $!"; close $fh } }
mkdir($_) or die "mkdir $_: $!" for qw(sorts braces dir home home/sub lim);
touch(map { "sorts/$_" } "apple.txt", "Zebra.txt", ".hidden.txt", "\xe9t\xe9", "b", "A");
touch(map { "braces/$_" } "y2", "y1", "x2", "x1", "foo{bar", "a{bc", "*", "s");
touch("data", "home/sub/f", "ZEBRA.c", "zebra.h", "Mixed");
symlink("dir", "dlink") or die "symlink: $!";
symlink("loop", "loop") or die "symlink: $!";

my $q = GLOB_QUOTE();
my $nc = GLOB_NOCHECK() | GLOB_QUOTE();
my @cases = (
    ["sorts/*.txt", $q, "sorts/Zebra.txt|sorts/apple.txt", "byte order by default, no dot files"],
    ["sorts/*.txt", $q | GLOB_ALPHASORT(), "sorts/apple.txt|sorts/Zebra.txt", "GLOB_ALPHASORT ignores case"],
    ["sorts/.*", $q, "sorts/.|sorts/..|sorts/.hidden.txt", "a leading dot in the pattern finds dot files"],
    ["sorts/[A\xe9b]*", $q | GLOB_ALPHASORT(), "sorts/\xe9t\xe9|sorts/A|sorts/b",
        "the case-insensitive order puts bytes above 0x7F first"],
    ["braces/{y,x}*", GLOB_BRACE(), "braces/y1|braces/y2|braces/x1|braces/x2",
        "brace alternatives in the order written, each sorted"],
    ["braces/x{y", GLOB_BRACE() | GLOB_NOCHECK(), "braces/x{y", "an unmatched { is an ordinary character"],
    ["braces/foo{bar", GLOB_BRACE(), "braces/foo{bar", "a name with an unmatched { is found"],
    ["braces/a{b{c,d}", GLOB_BRACE() | GLOB_NOCHECK(), "braces/a{bc|braces/a{bd",
        "a later brace pair expands after an unmatched {"],
    ["{}", GLOB_BRACE() | GLOB_NOCHECK(), "{}", "the pattern {} is two characters"],
    ["braces/{}", GLOB_BRACE() | GLOB_NOCHECK(), "braces/", "an empty brace pair elsewhere is nothing"],
    ["braces/x{,2}", GLOB_BRACE() | GLOB_NOCHECK(), "braces/x|braces/x2", "an empty alternative"],
    ["braces/\\*", $q, "braces/*", "a quoted star matches only a star"],
    ["braces/\\*", 0, "", "without GLOB_QUOTE a backslash is a character"],
    ["braces/n\\*", $nc, "braces/n*", "no match gives the pattern without its backslashes"],
    ["d*", GLOB_MARK(), "data|dir/|dlink/", "GLOB_MARK marks directories and links to them"],
    ["plain.txt", GLOB_NOMAGIC(), "plain.txt", "GLOB_NOMAGIC gives back a pattern without wildcards"],
    ["none*", GLOB_NOMAGIC(), "", "but not one with a wildcard"],
    ["zebra*", GLOB_NOCASE(), "ZEBRA.c|zebra.h", "GLOB_NOCASE matches names regardless of case"],
    ["[l-n]ixed", GLOB_NOCASE(), "Mixed", "and ranges too"],
    ["data/*", $q, "", "a file in the place of a directory is skipped"],
    ["home/*/f", $q, "home/sub/f", "wildcards in a middle segment"],
);
plan(scalar(@cases) + 28);
is(join("|", doglob($_->[0], $_->[1])), $_->[2], $_->[3]) for @cases;

# ---- tildes
{
    local $ENV{HOME} = "$top/home";
    is(join("|", doglob("~/*", GLOB_TILDE())), "$top/home/sub", "~ is HOME");
    is(join("|", doglob("~/nomatch**", GLOB_TILDE() | GLOB_NOCHECK())), "$top/home/nomatch*",
        "an expanded tilde without a match gives the compiled pattern back, one star");
    is(join("|", doglob("~nosuchuser-$$/x", GLOB_TILDE() | GLOB_NOCHECK())), "~nosuchuser-$$/x",
        "an unknown user leaves the pattern as it is");
    is(join("|", doglob("~", 0 | GLOB_NOCHECK())), "~", "without GLOB_TILDE ~ is a character");
    delete $ENV{HOME};
    my $home = (getpwuid($<))[7];
    is(join("|", doglob("~", GLOB_TILDE() | GLOB_NOCHECK())), $home, "without HOME the password entry's home");
}

# ---- statuses
doglob("loop/*", $q);
is(GLOB_ERROR(), GLOB_ABEND(), "a directory that fails to open for another reason ends the glob");
doglob("*", $q);
is(GLOB_ERROR(), 0, "the next glob that succeeds sets GLOB_ERROR back to 0");
my $seg = "s" x 250;
my @made = ($top);
for my $i (1 .. 4) { push @made, "$made[-1]/$seg$i"; mkdir($made[-1]) or die "mkdir: $!"; }
is(join("|", doglob("$top/s*/s*/s*/s*/*", $q)), "", "a path longer than the buffer gives nothing");
is(GLOB_ERROR(), 1, "and status 1");
doglob("nothing-here*", $q);
is(GLOB_ERROR(), 0, "a glob that matches nothing is no error");
my $long = join("", map { "x" } 1 .. 1500);
is(length((doglob($long, GLOB_NOCHECK()))[0]), 1023, "a pattern is cut to 1023 characters");

SKIP: {
    if ($> == 0) {
        print "# skipped: running as root, directory permissions do not apply\n";
        ok(1, "skipped: unreadable directory (root)") for 1 .. 2;
        last SKIP;
    }
    mkdir("locked") or die "mkdir: $!";
    mkdir("locked/sub") or die "mkdir: $!";
    chmod(0, "locked");
    is(join("|", doglob("locked/*/x", $q)), "", "a directory without search permission is skipped");
    doglob("locked/*/x", $q | GLOB_ERR());
    is(GLOB_ERROR(), GLOB_ABEND(), "and ends the glob under GLOB_ERR");
    chmod(0755, "locked");
}

# The limit: names of one length, so that the name that takes the total past the limit is known.
my $limit = `getconf ARG_MAX` + 0;
SKIP: {
    if ($limit <= 0 || $limit > 8 * 1024 * 1024) {
        print "# skipped: the argument-size limit $limit is not one this test can reach quickly\n";
        ok(1, "skipped: result limit") for 1 .. 4;
        last SKIP;
    }
    my $name = "n" x 240;
    my $each = length("lim/") + 240 + 5 + 1;   # the path and its terminator
    my $count = int($limit / $each) + 50;
    touch(map { sprintf("lim/%s%05d", $name, $_) } 1 .. $count);
    my $k = 1;
    $k++ while $k * $each + 8 * ($k + 2) < $limit;
    my @got = doglob("lim/*", $q | GLOB_LIMIT());
    is(GLOB_ERROR(), GLOB_NOSPACE(), "GLOB_LIMIT stops the glob with GLOB_NOSPACE");
    is(scalar(@got), $k, "the path that crossed the limit is the last one returned");
    is(scalar(my @all = doglob("lim/*", $q)), $count, "without GLOB_LIMIT every name comes");
    is(GLOB_ERROR(), 0, "and GLOB_ERROR is 0 again");
}

# ---- the interface
is(join("|", doglob("d*", GLOB_ALTDIRFUNC())), "data|dir|dlink",
    "GLOB_ALTDIRFUNC from a script is cleared: the system's directory functions are used");
dies_like(sub { &Wildpath::doglob() }, qr/^Usage: Wildpath::doglob\(pattern, \.\.\.\)/, "doglob without a pattern");
is(join("|", doglob("da?a")), "data", "flags default to 0");
is(join("|", Wildpath::constant("GLOB_ER")), "GLOB_ER is not a valid Wildpath macro", "an unknown name");
my @c = Wildpath::constant("GLOB_BRACE");
ok(!defined($c[0]) && $c[1] == 128, "constant gives undef and the value");
is(GLOB_NOSPACE() . " " . GLOB_ABEND() . " " . GLOB_LIMIT(), "-1 -2 16384", "the statuses and GLOB_LIMIT");
is(join("|", bsd_glob("braces/{y1,x1}")), "braces/y1|braces/x1", "bsd_glob's default flags expand braces");
is(join("|", csh_glob('"sorts/A" braces/y*')), "sorts/A|braces/y1|braces/y2", "csh_glob splits at white space");
{
    touch("with space");
    is(join("|", csh_glob("'with space' data")), "with space|data", "a quoted part keeps its space");
    my @seen;
    while (defined(my $n = csh_glob("braces/x*", "idx"))) { push @seen, $n }
    is(join("|", @seen), "braces/x1|braces/x2", "csh_glob in scalar context gives one name a call");
}
my $tarn = $^X =~ m{^/} ? $^X : "$ENV{PWD}/$^X";
my $out = `$tarn -T -e 'my \@n = glob("data"); print((eval { kill 0, \$\$ . substr(\$n[0], 0, 0); 1 }) ? "clean" : "tainted")' 2>&1`;
is($out, "tainted", "under taint checks the names are tainted");

chdir("/");
system("rm", "-rf", $top);
done();
