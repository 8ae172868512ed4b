# input: data/nums.txt
$1 % 2 == 0 { even++ ; next }
{ odd++ }
END { print "even", even, "odd", odd }
