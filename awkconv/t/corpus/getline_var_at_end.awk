# input: data/nums.txt
# A getline into a variable that finds the end of its input leaves the variable as it was.
BEGIN { while ((getline name < "data/emp.txt") > 0) n++; print n, "last read:", name }
NR == 6 { while ((getline rest) > 0) last = rest; print "after", $0, "rest", rest }
