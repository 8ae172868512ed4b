# input: data/nums.txt
NR == 1 { max = $1 + 0; min = $1 + 0 }
{ if ($1 + 0 > max) max = $1 + 0; if ($1 + 0 < min) min = $1 + 0 }
END { print "max", max, "min", min }
