# scalar assignment: lexical and package variables, chained and compound forms
print "1..12\n";
my $x = 3;
print "not " unless $x == 3; print "ok 1\n";
my $y = $x;
$x = 4;
print "not " unless $y == 3 && $x == 4; print "ok 2\n";
$main::p = "pkg";
print "not " unless $p eq "pkg"; print "ok 3\n";
our $o = 7;
print "not " unless $main::o == 7; print "ok 4\n";
my $a1 = my $b1 = 5;
print "not " unless $a1 == 5 && $b1 == 5; print "ok 5\n";
my $n = 10;
$n += 5; $n -= 3; $n *= 2; $n /= 4;
print "not " unless $n == 6; print "ok 6\n";
my $s = "ab";
$s .= "cd";
print "not " unless $s eq "abcd"; print "ok 7\n";
my $u;
print "not " if defined $u; print "ok 8\n";
$u = undef;
print "not " if defined $u; print "ok 9\n";
my $r = ($x = 9);
print "not " unless $r == 9 && $x == 9; print "ok 10\n";
{
    my $x = "inner";
    print "not " unless $x eq "inner"; print "ok 11\n";
}
print "not " unless $x == 9; print "ok 12\n";
