# concatenation and string results of numbers
print "1..7\n";
my $a = "foo";
my $b = "bar";
print "not " unless $a . $b eq "foobar"; print "ok 1\n";
print "not " unless $a . 1 . 2 eq "foo12"; print "ok 2\n";
my $c = $a;
$c .= $c;
print "not " unless $c eq "foofoo"; print "ok 3\n";
print "not " unless "x" . 1.5 eq "x1.5"; print "ok 4\n";
print "not " unless "${a}x$b" eq "fooxbar"; print "ok 5\n";
my $u;
print "not " unless "a" . $u eq "a"; print "ok 6\n";
print "not " unless 10 . "" eq "10"; print "ok 7\n";
