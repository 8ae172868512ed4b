# List assignments of temporaries (their buffers taken over where nothing else holds them) and push of
# plain values: the values are the same as copies would be, for swaps, a temporary standing twice, tied and
# magical sources and targets, references, UTF-8 and unsigned integers.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

my $long = "abc" x 200;
sub mk { return $_[0] x 2 }
sub two { return (mk($_[0]), mk($_[1])) }

my ($a, $b, $c) = (uc $long, lc("XY" x 150), mk("q" x 300));
case("temporaries into new lexicals", join(":", length $a, substr($a, 0, 3), length $b, substr($b, 0, 2), length $c),
     "600:ABC:300:xy:600");
my ($s1, $s2) = two("k" x 300, "m" x 300);
case("a sub's temporaries", substr($s1, 0, 1) . length($s1) . substr($s2, 0, 1) . length($s2), "k600m600");
($s1, $s2) = ($s2, $s1);
case("a swap of two lexicals", substr($s1, 0, 1) . substr($s2, 0, 1), "mk");
($s1, $s2) = (mk($s2), $s1);
case("a temporary made from a target", substr($s1, 0, 1) . length($s1) . substr($s2, 0, 1) . length($s2),
     "k1200m600");
my ($p, $q) = (mk("z" x 300))[0, 0];
case("the same temporary twice", length($p) . ":" . length($q) . ":" . ($p eq $q ? "same" : "differ"), "600:600:same");
my ($r, @rest) = (mk("w" x 300))[0, 0, 0];
case("the same temporary for a scalar and an array", length($r) . ":" . join(",", map { length } @rest), "600:600,600");
my ($h1, %h) = (mk("v" x 300), "key", mk("u" x 300));
case("a scalar and a hash", length($h1) . ":" . length($h{key}), "600:600");
my $count = (my ($x1, $x2) = (mk("a" x 300), mk("b" x 300), "extra"));
case("the count in scalar context", "$count " . length($x1) . " " . length($x2), "3 600 600");
my ($y1, $y2);
$_ .= "!" for (($y1, $y2) = (mk("c" x 300), mk("d" x 300)));
case("list context gives the targets", length($y1) . " " . substr($y1, -1), "601 !");

my $u = "\x{263a}" x 300;
my ($w1, $w2) = (mk($u), lc "\x{100}" x 300);
case("UTF-8 temporaries", length($w1) . ":" . (utf8::is_utf8($w1) ? 1 : 0) . ":" . length($w2) . ":" . ord($w2),
     "600:1:300:257");
my ($short1, $short2) = ("k", "");
for my $i (1 .. 3) {
    ($short1, $short2) = (mk("s$i"), mk("t" x (100 * $i)));
}
case("targets with and without room", "$short1:" . length($short2), "s3s3:600");

my @arr = (1, 2);
my ($ref1, $ref2) = (\@arr, [mk("r" x 300)]);
push @$ref1, 3;
case("references stay shared", "@arr " . length($ref2->[0]), "1 2 3 600");

package Recorder;
our @stored;
sub TIESCALAR { my $v; bless \$v }
sub FETCH { ${$_[0]} }
sub STORE { push @stored, length $_[1]; ${$_[0]} = $_[1] }
package main;
tie my $tied, 'Recorder';
my $plain;
($tied, $plain) = (mk("t" x 300), mk("p" x 300));
case("a tied target", "@Recorder::stored " . length($tied) . " " . length($plain), "600 600 600");
my ($from_tied, $other) = ($tied, mk("o" x 300));
case("a tied source", length($from_tied) . " " . length($other), "600 600");
"hello world" =~ /(w\w+)/;
my ($m1, $m2) = ($1, mk($1 x 100));
case("a magical source", "$m1 " . length($m2), "world 1000");

# lexical targets alone, in void context
my ($f1, $f2, $f3) = (1);
case("fewer values than targets", join(",", map { defined $_ ? $_ : "u" } $f1, $f2, $f3), "1,u,u");
($f1, $f2) = (4, 5, 6);
case("more values than targets", "$f1 $f2", "4 5");
my @subs;
for my $i (1 .. 3) {
    my ($v, $w) = ($i, $i * 10);
    push @subs, sub { "$v/$w" };
}
case("each pass gets new lexicals", join(" ", map { $_->() } @subs), "1/10 2/20 3/30");
my ($keep1, $keep2) = ("k1", "k2");
my $kref = \$keep1;
($keep1, $keep2) = (mk("n"), "x");
case("a target referenced from outside", "$$kref $keep2", "nn x");
my $warned = "";
{
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    use warnings;
    my ($wa, $wb) = (undef, 2);
    my $sum = $wa + $wb;
}
case("an undefined value assigned warns where used", $warned =~ /^Use of uninitialized value \$wa in addition/ ? 1 : $warned, 1);
my ($und1, undef, $und3) = (1, 2, 3);
case("an undef among the targets", "$und1 $und3", "1 3");
sub ctx { my ($ca, $cb) = @_; my ($cc, $cd) = (wantarray ? "list" : "scalar", $cb); return "$ca $cc $cd" }
case("a sub's arguments and a later assignment", scalar(ctx("a", "b")), "a scalar b");

# push of plain values
my @pushed;
my ($i1, $i2, $big, $neg) = (1, 2, 18446744073709551615, -7);
push @pushed, $i1, $i2, $big, $neg, 2.5, "str";
$i1 = 10;
case("pushed values are copies", "@pushed", "1 2 18446744073709551615 -7 2.5 str");
case("a pushed unsigned integer stays unsigned", $pushed[2] - 1, "18446744073709551614");
my @grown;
push @grown, $_ for 1 .. 1000;
case("push growing an array", scalar(@grown) . " $grown[0] $grown[999]", "1000 1 1000");
{
    package PushBase; sub hello { "from base" }
    package PushDerived; our @ISA;
    package main;
    push @PushDerived::ISA, 'PushBase';
    case("push onto \@ISA", PushDerived->hello, "from base");
}
package PushTie;
our @pushed_values;
sub TIEARRAY { bless [] }
sub PUSH { my $self = shift; push @pushed_values, @_; push @$self, @_ }
sub FETCHSIZE { scalar @{$_[0]} }
package main;
tie my @tarr, 'PushTie';
push @tarr, 4, 5;
case("push onto a tied array", "@PushTie::pushed_values", "4 5");
"abc" =~ /(b)/;
my @from_magic;
push @from_magic, $1;
"xyz" =~ /(y)/;
case("a pushed match variable is a copy", "@from_magic", "b");
my $n = push @pushed, 7;
case("push's count", $n, 7);

run_cases();
