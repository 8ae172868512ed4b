# s/// under taint checks: a tainted target, replacement or replacement value taints the result; clean ones
# stay clean
use Testkit;

# each case's code leaves $x; the script prints "tainted" or "clean" for it
my $prelude = '$ENV{PATH} = "/bin:/usr/bin"; delete @ENV{qw(IFS CDPATH ENV BASH_ENV)};'
    . ' sub tainted { !eval { system("true", substr($_[0], 0, 0)); 1 } }'
    . ' my $dirty = $ENV{HOME}; my $clean = "abc"; my $x;';
my @cases = (
    ['$x = $dirty', "tainted", "the environment is tainted (the check works)"],
    ['$x = $clean', "clean", "a literal is clean (the check works)"],
    ['$x = $dirty; $x =~ s/./a/', "tainted", "a tainted target changed in place stays tainted"],
    ['$x = $dirty; $x =~ s/./aaaa/g', "tainted", "a tainted target rebuilt stays tainted"],
    ['$x = $dirty; $x =~ s/./"a"/e', "tainted", "a tainted target under /e stays tainted"],
    ['$x = $clean; $x =~ s/b/$dirty/', "tainted", "a tainted replacement taints the target"],
    ['$x = $clean; $x =~ s/b/$dirty/e', "tainted", "a tainted replacement value taints the target"],
    ['$x = $clean; $x =~ s/b/"B"/e', "clean", "a clean /e replacement leaves it clean"],
    ['$x = $clean; $x =~ s/b/B/', "clean", "a clean constant replacement leaves it clean"],
    ['$x = $clean; $x =~ s/b/BBB/g', "clean", "a clean rebuilt target stays clean"],
    ['$x = $dirty =~ s/./q/r', "tainted", "/r on a tainted value gives a tainted copy"],
    ['$x = $clean =~ s/b/q/r', "clean", "/r on a clean value gives a clean copy"],
);
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = `$^X -T -e '$prelude $code; print tainted(\$x) ? "tainted" : "clean"' 2>&1`;
    ok($got eq $want, $what . ($got eq $want ? "" : " (got '$got', want '$want')"));
}
done();
