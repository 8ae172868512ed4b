# input: data/nums.txt
NR == 2 { while ((getline p < "data/prices.txt") > 0) n++; print "now", NR }
END { print NR, n }
