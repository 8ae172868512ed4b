# Innards against the core's own op dump: every script of the interpreter's test corpus is compiled (-c) with
# InnardsOpCheck loaded, which walks its main program and every sub through Innards and compares each op's
# class, name, type number, children, next and branch links and statement line with the op dump of the same
# ops. One result per script.
use Testkit;

my $here = do { my $d = __FILE__; $d =~ s{[^/]*$}{}; $d eq "" ? "." : $d };
chomp(my $top = `cd $here/../../.. && pwd`);
chomp($here = `cd $here && pwd`);
chomp(my $cwd = `pwd`);
my $tarn = $^X =~ m{^/} ? $^X : "$cwd/$^X";
my @scripts;
my @dirs = ("$top/t");
while (@dirs) {
    my $d = shift @dirs;
    next if $d eq "$top/t/errors";    # scripts that must fail to compile
    opendir(my $dh, $d) or next;
    for my $e (sort readdir $dh) {
        next if $e =~ /^\./;
        if (-d "$d/$e") { push @dirs, "$d/$e" }
        elsif ($e =~ /\.t$/) { push @scripts, "$d/$e" }
    }
    closedir $dh;
}
ok(@scripts > 100, "the corpus has its scripts");
my ($ops, $units) = (0, 0);
for my $script (@scripts) {
    (my $dir = $script) =~ s{/[^/]*$}{};
    (my $file = $script) =~ s{.*/}{};
    (my $name = $script) =~ s{^\Q$top\E/}{};
    my $out = `cd '$dir' && timeout 60 '$tarn' -I'$top/t/lib' -I'$here' -MInnardsOpCheck -c '$file' 2>/dev/null`;
    my @bad = $out =~ /^mismatch: (.*)$/mg;
    my ($n, $u) = $out =~ /^checked (\d+) ops in (\d+) units$/m;
    $ops += $n // 0;
    $units += $u // 0;
    ok(defined($n) && !@bad, "$name: every op agrees with the dump") or print map { "# $_\n" } (@bad ? @bad : ("no result: $out"));
}
ok($ops > 10000 && $units > @scripts, "$ops ops in $units units checked");
done();
