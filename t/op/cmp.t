# numeric and string comparison
print "1..14\n";
print "not " unless 1 < 2; print "ok 1\n";
print "not " if 2 < 1; print "ok 2\n";
print "not " unless 2 > 1; print "ok 3\n";
print "not " unless 2 <= 2; print "ok 4\n";
print "not " unless 3 >= 2; print "ok 5\n";
print "not " unless 3 != 2; print "ok 6\n";
print "not " unless 2 == 2.0; print "ok 7\n";
print "not " unless (1 <=> 2) == -1; print "ok 8\n";
print "not " unless (2 <=> 2) == 0; print "ok 9\n";
print "not " unless "abc" lt "abd"; print "ok 10\n";
print "not " unless "b" gt "a"; print "ok 11\n";
print "not " unless "a" eq "a"; print "ok 12\n";
print "not " unless "a" ne "b"; print "ok 13\n";
print "not " unless -1 < 18446744073709551615; print "ok 14\n";
