# s/// on UTF-8 subjects and with UTF-8 replacements, each side alone and mixed
use Testkit;
# the characters of a string as hex code points
sub cps { my $s = shift; join ",", map { sprintf "%x", ord substr($s, $_, 1) } 0 .. length($s) - 1 }
sub is_cps {
    my ($got, $want, $what) = @_;
    ok(cps($got) eq $want, $what) or print "# got " . cps($got) . ", want $want\n";
}

my $smile = "\x{263a}";
my @cases = (
    # [what, code giving the result and leaving the text, count wanted, code points wanted]
    ["UTF-8 text, byte replacement, shorter",
        sub { my $x = "a${smile}b"; my $r = $x =~ s/\x{263a}/-/; ($r, $x) }, 1, "61,2d,62"],
    ["UTF-8 text, byte replacement, global",
        sub { my $x = "${smile}a${smile}"; my $r = $x =~ s/\x{263a}/-/g; ($r, $x) }, 2, "2d,61,2d"],
    ["UTF-8 text, high byte replacement",
        sub { my $x = "${smile}b${smile}b"; my $r = $x =~ s/b/\xe9/g; ($r, $x) }, 2, "263a,e9,263a,e9"],
    ["UTF-8 text, high byte replacing two",
        sub { my $x = "${smile}bb${smile}bb"; my $r = $x =~ s/bb/\xe9/g; ($r, $x) }, 2, "263a,e9,263a,e9"],
    ["UTF-8 text, longer byte replacement",
        sub { my $x = "${smile}x"; my $r = $x =~ s/x/xyz/; ($r, $x) }, 1, "263a,78,79,7a"],
    ["byte text, UTF-8 replacement",
        sub { my $x = "axb"; my $r = $x =~ s/x/$smile/; ($r, $x) }, 1, "61,263a,62"],
    ["high bytes before and after, UTF-8 replacement",
        sub { my $x = "\xe9ab\xe9"; my $r = $x =~ s/b/\x{263a}/; ($r, $x) }, 1, "e9,61,263a,e9"],
    ["high bytes, UTF-8 replacement, global",
        sub { my $x = "\xe9b\xe9b\xe9"; my $r = $x =~ s/b/\x{263a}/g; ($r, $x) }, 2, "e9,263a,e9,263a,e9"],
    ["both UTF-8",
        sub { my $x = "${smile}a$smile"; my $r = $x =~ s/a/\x{100}/; ($r, $x) }, 1, "263a,100,263a"],
    ["UTF-8 text, a wide character deleted",
        sub { my $x = "a${smile}b${smile}"; my $r = $x =~ s/\x{263a}//g; ($r, $x) }, 2, "61,62"],
    ["UTF-8 text, empty matches",
        sub { my $x = "${smile}\x{e9}"; my $r = $x =~ s/x*/-/g; ($r, $x) }, 3, "2d,263a,2d,e9,2d"],
    ["UTF-8 text, empty matches deleted",
        sub { my $x = "${smile}\x{e9}a"; my $r = $x =~ s/x*//g; ($r, $x) }, 4, "263a,e9,61"],
    ["UTF-8 text, a group moved",
        sub { my $x = "${smile}=\x{e9}"; my $r = $x =~ s/(.)=(.)/$2=$1/; ($r, $x) }, 1, "e9,3d,263a"],
    ["UTF-8 text, /i",
        sub { my $x = "${smile}AaB"; my $r = $x =~ s/a/x/gi; ($r, $x) }, 2, "263a,78,78,42"],
    ["/e on byte text giving UTF-8",
        sub { my $x = "\xe9ab\xe9b"; my $r = $x =~ s/b/chr(0x263a)/ge; ($r, $x) }, 2, "e9,61,263a,e9,263a"],
    ["/e on UTF-8 text giving high bytes",
        sub { my $x = "${smile}b${smile}b"; my $r = $x =~ s/b/"\xe9"/ge; ($r, $x) }, 2, "263a,e9,263a,e9"],
    ["/e on UTF-8 text, the match itself",
        sub { my $x = "a${smile}b"; my $r = $x =~ s/(.)/"<$1>"/ge; ($r, $x) }, 3, "3c,61,3e,3c,263a,3e,3c,62,3e"],
    ["/e on UTF-8 text sees pos in characters",
        sub { my $x = "${smile}${smile}x"; my $r = $x =~ s/x/pos($x)/e; ($r, $x) }, 1, "263a,263a,32"],
);
for my $c (@cases) {
    my ($what, $code, $count, $want) = @$c;
    my ($r, $x) = $code->();
    ok($r == $count, "$what: the count") or print "# got $r, want $count\n";
    is_cps($x, $want, "$what: the text");
}

# $1 of a UTF-8 subject after the substitution
my $u = "a${smile}b";
$u =~ s/(\x{263a})/X/;
ok(cps($1) eq "263a" && cps($u) eq "61,58,62", "\$1 of a UTF-8 subject is kept");
$u =~ s/(b)/\x{e9}/;
ok(length($u) == 3 && cps($u) eq "61,58,e9", "the text stays UTF-8 after a byte replacement");

# under the bytes pragma a UTF-8 text is matched and changed as its bytes, and comes out a byte string
my @bytes_cases = (
    ["a match",          sub { my $x = "\x{263a}"; use bytes; ($x =~ /\xe2/ ? 1 : 0, $x) }, "1", "263a"],
    ["in place",         sub { my $x = "\x{263a}"; { use bytes; $x =~ s/\xe2/X/ } (1, $x) }, "1", "58,98,ba"],
    ["rebuilt",          sub { my $x = "\x{263a}"; { use bytes; $x =~ s/\xe2/XY/ } (1, $x) }, "1", "58,59,98,ba"],
    ["global",           sub { my $x = "\x{263a}\x{263a}"; my $r; { use bytes; $r = $x =~ s/\xe2//g } ($r, $x) },
        "2", "98,ba,98,ba"],
    ["with /e",          sub { my $x = "\x{263a}"; { use bytes; $x =~ s/\xe2/"X"/e } (1, $x) }, "1", "58,98,ba"],
);
for my $c (@bytes_cases) {
    my ($what, $code, $count, $want) = @$c;
    my ($r, $x) = $code->();
    ok($r eq $count, "bytes, $what: the result") or print "# got $r, want $count\n";
    is_cps($x, $want, "bytes, $what: the text");
    ok($what eq "a match" || !utf8::is_utf8($x), "bytes, $what: a byte string");
}

done();
