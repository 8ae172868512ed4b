# redefining a sub whose old body refers to the sub itself: the glob survives the old body's release
print "1..3\n";
sub again { again(1) if !@_; "old" }
sub again { "new" }
print "not " unless again() eq "new"; print "ok 1\n";
sub selfref { &selfref }
sub selfref { sub { "inner" } }
print "not " unless selfref()->() eq "inner"; print "ok 2\n";
print "not " unless defined &again && defined &main::selfref; print "ok 3\n";
