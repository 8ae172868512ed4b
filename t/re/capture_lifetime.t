# The groups and @- / @+ of a match that keeps no copy of the whole subject (a /g match with groups, a match
# without groups) stay those of the match after the target is assigned, grown, shrunk, undefined, freed or
# changed through an alias, and in a UTF-8 subject @- and @+ still count characters. This file names none of
# the whole-match variables until its last cases: naming them anywhere makes every match keep a copy.
my @results;
sub is { push @results, [@_] }

sub show { join ",", map { defined $_ ? $_ : "u" } @_ }

my %h;
my @cases = (
    ["assignment after //g", "abc", sub {
        my $t = "abc def"; $t =~ /(\w+)/g; $t = "a" x 10000; $1 }],
    ["growth by appending after //g", "abc", sub {
        my $t = "abc def"; $t =~ /(\w+)/g; $t .= "b" x 10000; $1 }],
    ["shrink after the second //g", "def:3", sub {
        my $t = "abc def"; $t =~ /(\w+)/g; $t =~ /(\w+)/g; $t = "x"; "$1:" . length($1) }],
    ["undef after //g", "abc", sub {
        my $t = "abc def"; $t =~ /(\w+)/g; undef $t; $1 }],
    ["the target freed after //g", "ab:cd", sub {
        $h{k} = "ab cd ef"; $h{k} =~ /(\w+) (\w+)/g; delete $h{k}; my @junk = ("z" x 64) x 50; "$1:$2" }],
    ["the target changed through an alias", "abc", sub {
        my $t = "abc def";
        my $f = sub { $_[0] =~ /(\w+)/g; $_[0] = "q" x 5000; $1 };
        $f->($t) }],
    ["//g in list context, then assignment", "ef,u", sub {
        my $t = "ab cd ef"; my @all = ($t =~ /(\w+) ?(\w+)?/g); $t = "z" x 10000; show($1, $2) }],
    ["//g counted in list context, then undef", "ef", sub {
        my $t = "ab cd ef"; my $n = () = $t =~ /(\w+)/g; undef $t; $1 }],
    ["named groups after //g", "cd", sub {
        my $t = "ab cd"; $t =~ /(?<w>\w+)/g; $t =~ /(?<w>\w+)/g; $t = "n" x 9000; $+{w} }],
    ["the last group after //g", "2", sub {
        my $t = "a1 b2"; $t =~ /(\w)(\d)/g; $t =~ /(\w)(\d)/g; $t = ""; $+ }],
    ['@- and @+ after //g, then assignment', "3,5,3,4", sub {
        my $t = "ab cd"; $t =~ /(\w)\w/g; $t =~ /(\w)\w/g; $t = "m" x 10000; show($-[0], $+[0], $-[1], $+[1]) }],
    ["s/// with groups, then assignment", "b", sub {
        my $t = "abcabc"; $t =~ s/(b)/XYZW/g; $t = "a" x 10000; $1 }],
    ["split keeps the earlier match", "z", sub {
        my $t = "a,b"; "zz" =~ /(z)/; my @f = split /(,)/, $t; $t = "y" x 10000; $1 }],
    ["a UTF-8 match without groups, then assignment", "5,6", sub {
        my $u = "caf\x{100} x"; $u =~ /x|q/; $u = "a" x 10000; show($-[0], $+[0]) }],
    ["a UTF-8 fixed-string match, then undef", "5,6", sub {
        my $u = "caf\x{100} x"; $u =~ /x/; undef $u; show($-[0], $+[0]) }],
    ["UTF-8 //g without groups, then assignment", "5,6", sub {
        my $u = "\x{100}x \x{101} x"; $u =~ /x/g; $u =~ /x/g; $u = "b" x 10000; show($-[0], $+[0]) }],
    ["UTF-8 //g with groups, then growth", "y,4,5,4", sub {
        my $u = "\x{100}\x{101} xy z"; $u =~ /(\w)\b/g; $u =~ /(\w)\b/g; $u .= "c" x 10000;
        show($1, $-[1], $+[1], $-[0]) }],
    ["UTF-8 //g with groups, then the target freed", "258:1", sub {
        $h{u} = "a\x{102}b \x{103}"; $h{u} =~ /a(.)b/g; delete $h{u}; my @junk = ("z" x 64) x 50;
        ord($1) . ":" . length($1) }],
);
for my $c (@cases) {
    my ($name, $want, $code) = @$c;
    is($code->(), $want, $name);
}

# With the target unchanged, each match of a /g loop gives its groups and its offsets in characters, also
# when pos() is read between the matches and when the target is changed and the loop starts again.
my $u = join "", map { ("\x{100}" x ($_ % 3)) . "ab" . ("\x{263a}" x ($_ % 2)) . "x$_ " } 1 .. 40;
my (@got, @want);
my $from = 0;
while ((my $at = index($u, "x", $from)) >= 0) {
    my $end = index($u, " ", $at);
    push @want, join ":", substr($u, $at + 1, $end - $at - 1), $at, $end, $at + 1;
    $from = $end;
}
while ($u =~ /x(\d+)/g) {
    push @got, join ":", $1, $-[0], $+[0], $-[1];
    my $p = pos $u if @got % 7 == 0;
}
is(join(" ", @got), join(" ", @want), "a UTF-8 /g loop: the groups and offsets of each match");

my $v = "\x{100}ab1 ab2 ab3";
my @seen;
my $changed = 0;
while ($v =~ /ab(\d)/g) {
    push @seen, "$1:$-[0]";
    substr($v, 0, 1) = "\x{263a}\x{263a}" if $1 == 2 && !$changed++;
}
is(join(" ", @seen), "1:1 2:5 1:2 2:6 3:10", "a UTF-8 /g loop over a target changed meanwhile");

# A substitution without groups keeps no copy: code compiled after it that names the whole match finds no
# text, as the target's old buffer is gone (its own process, as naming the variable makes later matches
# keep copies).
my $child = `$^X -e 'my \$w = "abc"; \$w =~ s/b/XYZ/; \$w = "q" x 10000; my \$m = eval q{\$&}; print defined \$m ? "<\$m>" : "undef"' 2>&1`;
is($child, "undef", "s/// then the whole match named after the target changed");

# Code compiled after the match names the whole-match variables: the whole match is still there, the text
# before and after it was not kept.
my $late = "abc def";
$late =~ /(\w+)/g;
$late = "a" x 10000;
is(show(eval q{$&}, eval q{$`}, eval q{$'}), "abc,u,u", "the whole match named only after the target changed");

print "1..", scalar(@results), "\n";
my $i = 0;
for my $r (@results) {
    my ($got, $want, $name) = @$r;
    $i++;
    my $ok = defined $got && $got eq $want;
    print $ok ? "ok $i - $name\n" : "not ok $i - $name # got '" . (defined $got ? $got : "undef") . "', want '$want'\n";
}
