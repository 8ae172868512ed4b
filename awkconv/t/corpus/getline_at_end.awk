# input: data/nums.txt
# A getline that finds the input at its end leaves the record and its fields as they were.
NR == 1 { next }
{ first = $1; getline; print first, "+", $0, $1 }
END { while ((getline < "data/emp.txt") > 0) n++; print n, $1, $0 }
