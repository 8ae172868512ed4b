# input: data/nums.txt
NR == 1 { while ((getline price < "data/prices.txt") > 0) print "[" price "]" }
