# input: data/nums.txt
BEGIN { print "start"; if (1) exit 3; print "never" }
{ print "no record is read" }
