# conditionals and the logical operators
print "1..22\n";
my $x = 5;
if ($x == 5) { print "ok 1\n" } else { print "not ok 1\n" }
if ($x == 4) { print "not ok 2\n" } elsif ($x == 5) { print "ok 2\n" } else { print "not ok 2\n" }
if ($x == 4) { print "not ok 3\n" } elsif ($x == 3) { print "not ok 3\n" } else { print "ok 3\n" }
unless ($x == 4) { print "ok 4\n" } else { print "not ok 4\n" }
unless ($x == 5) { print "not ok 5\n" } else { print "ok 5\n" }
print "ok 6\n" if $x;
print "ok 7\n" unless !$x;
my $t = 1 && "yes";
print "not " unless $t eq "yes"; print "ok 8\n";
my $f = 0 || "dflt";
print "not " unless $f eq "dflt"; print "ok 9\n";
my $z = 0 // "never";
print "not " unless $z == 0; print "ok 10\n";
my $u;
my $d = $u // "undef";
print "not " unless $d eq "undef"; print "ok 11\n";
my $a = 0;
$a ||= 3;
print "not " unless $a == 3; print "ok 12\n";
$a &&= 4;
print "not " unless $a == 4; print "ok 13\n";
my $v;
$v //= 6;
$v //= 7;
print "not " unless $v == 6; print "ok 14\n";
print "not " unless ($x > 3 ? "big" : "small") eq "big"; print "ok 15\n";
print "not " unless ($x > 9 ? "big" : "small") eq "small"; print "ok 16\n";
print "not " unless defined $x; print "ok 17\n";
print "not " if defined $u; print "ok 18\n";
my $side = 0;
0 && ($side = 1);
1 || ($side = 1);
print "not " if $side; print "ok 19\n";
print "not " unless (not 0) && !(not 1); print "ok 20\n";
my $w = ($x == 5 and "and-ok");
print "not " unless $w eq "and-ok"; print "ok 21\n";
$x == 5 or print "not ";
print "ok 22\n";
