# Subscripts beyond the arrays' 32-bit index range name no element: reading one gives undef, never the
# element that the subscript's low 32 bits would pick, and nothing is changed by looking.
my @far = (4294967296, 4294967297, 2**32 + 2, 2**33, -4294967295, -4294967296, -4294967297,
           9223372036854775807, -9223372036854775808, 18446744073709551615, 9223372036854775808,
           1e30, -1e30, "4294967296", "-4294967295");
print "1..", scalar(@far) * 7 + 6, "\n";
my $n = 0;
sub check {
    my ($ok, $what) = @_;
    $n++;
    print $ok ? "ok $n - $what\n" : "not ok $n - $what\n";
}

our @g = (10, 11, 12);
my @a = (10, 11, 12);
my $r = \@a;
for my $i (@far) {
    check(!defined $a[$i], "lexical element $i is undef");
    check(!defined $g[$i], "package element $i is undef");
    check(!defined $r->[$i], "element $i through a reference is undef");
    check(!exists $a[$i], "element $i does not exist");
    my @s = @a[$i, 1];
    check(!defined $s[0] && $s[1] == 11, "slice element $i is undef");
    check(!defined((20, 21, 22)[$i]), "list slice element $i is undef");
    my $gone = delete $a[$i];
    check(!defined $gone && scalar(@a) == 3 && $a[0] == 10 && $a[1] == 11 && $a[2] == 12,
          "deleting element $i changes nothing");
}

# Constant subscripts take the same path as computed ones.
check(!defined $a[4294967296], "constant subscript 2**32 is undef");
check(!defined $a[4294967297], "constant subscript 2**32+1 is undef");
check(!defined $a[-4294967295], "constant subscript -(2**32-1) is undef");
check(!defined $a[18446744073709551615], "the largest unsigned constant is not the last element");

# Subscripts inside the range still reach their elements.
check($a[-1] == 12 && $a[-3] == 10 && !defined $a[-4], "negative subscripts count from the end");
check(scalar(@g) == 3 && scalar(@a) == 3, "no array grew");
