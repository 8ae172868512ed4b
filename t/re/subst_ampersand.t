# s/// in a script that names $&: every match keeps a copy of its subject, so the substitutions take their
# copying ways, and $& in a replacement reads the match
use Testkit;

my @cases = (
    ["\$& doubled",            sub { my $x = "xx"; my $r = $x =~ s/x/$&$&/g; "$r|$x" },       "2|xxxx"],
    ["\$& around the match",   sub { my $x = "abc"; my $r = $x =~ s/b/[$&]/; "$r|$x" },       "1|a[b]c"],
    ["/e with \$&",            sub { my $x = "abc"; my $r = $x =~ s/[ac]/uc $&/ge; "$r|$x" }, "2|AbC"],
    ["shorter, global",        sub { my $x = "axbxc"; my $r = $x =~ s/x//g; "$r|$x" },        "2|abc"],
    ["equal, global",          sub { my $x = "axbxc"; my $r = $x =~ s/x/-/g; "$r|$x" },       "2|a-b-c"],
    ["shorter, once",          sub { my $x = "axbxc"; my $r = $x =~ s/x//; "$r|$x" },         "1|abxc"],
    ["empty matches",          sub { my $x = "ab"; my $r = $x =~ s/x*/-/g; "$r|$x" },         "3|-a-b-"],
    ["a studied string",       sub { my $x = "aaab"; study $x; my $r = $x =~ s/a/c/g; "$r|$x" }, "3|cccb"],
    ["a studied string, /e",   sub { my $x = "aaab"; study $x; my $r = $x =~ s/a/"c"/ge; "$r|$x" }, "3|cccb"],
);
for my $c (@cases) {
    my ($what, $code, $want) = @$c;
    is($code->(), $want, $what);
}

my $s = "x=1,y=2";
$s =~ s/(\w)=(\d)/$2=$1/g;
ok($1 eq "y" && $2 eq "2" && $& eq "y=2", "\$& and the groups of the last match of a /g substitution");
$s =~ s/no(match)//;
is($&, "y=2", "\$& kept after a failed substitution");

done();
