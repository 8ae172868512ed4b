# A scalar //g of a pattern that the engine runs (not a pure literal or a lone repeated class) on a plain
# byte string takes a short driver: fixtures/engine_g.tn walks many patterns over many subjects (from the
# start and from a pos set by hand, zero-length matches, anchors, groups left unset, long subjects where
# the start-substring search is given up) and prints what each match and the failure after the last leave;
# a program that names $& runs every match on the general driver and must print the same.
use Testkit;

my @fast = `$^X -I../lib fixtures/engine_g.tn`;
my @general = `$^X -I../lib fixtures/engine_g.tn amp`;
ok(@fast > 600, "the walks ran");
is(scalar(@fast), scalar(@general), "as many walks on the general driver");
my @differ = grep { $fast[$_] ne $general[$_] } 0 .. $#fast;
ok(!@differ, "every walk is the general driver's") or print map { "# $fast[$_]# $general[$_]" } @differ[0 .. ($#differ < 4 ? $#differ : 4)];
my ($spans) = grep { /^spans: / } @fast;
is($spans, "spans: k1:2 key22:5 k:300 z:1 u,u,u,u,u,-1,-1\n", "a long span after short ones, and short after it");
my ($changed) = grep { /^changed subject: / } @fast;
is($changed, "changed subject: aa aa 1 u\n", "the groups outlive a change of the subject");
my ($long) = grep { m{^long /\(\\w\+\)=\(\\d\+\)/ on 'ab=12 cd} } @fast;
like($long // "", qr/^long \S+ on '[^']*': 600 /, "a long subject's matches are all found");

# A list-context //g makes each group's text a new string: its value, its UTF-8 flag and an unset group's
# undef must be what substr reads at @- and @+ after each scalar match of the same walk.
sub show_values { join "|", map { defined $_ ? ($_ . (utf8::is_utf8($_) ? "~u" : "")) : "U" } @_ }
my @list_cases = (
    ['(\w+)=(\d+)', "ab=12 cd=345 "],
    ['(a)|(b)', "abba"],
    ['(x)?(y)', "yxyy"],
    ['\d+', "1 22 333"],
    ['(\x{e9}+)(.)', "a\x{e9}\x{e9}b \x{e9}c"],
    ['(.)(.)', "\x{100}a\x{e9}b"],
    ['(\w)(\W)?', "a\x{e9}!b"],
);
for my $c (@list_cases) {
    my ($p, $s) = @$c;
    my @list = $s =~ /$p/g;
    my @walk;
    while ($s =~ /$p/g) {
        if ($#+ == 0) { push @walk, substr($s, $-[0], $+[0] - $-[0]); next }
        push @walk, map { defined $-[$_] ? substr($s, $-[$_], $+[$_] - $-[$_]) : undef } 1 .. $#+;
    }
    is(show_values(@list), show_values(@walk), "list-context //g of /$p/: the groups' values");
}

done();
