# input: data/nums.txt
NR == 1 { getline second; print "first", $0, "second", second }
