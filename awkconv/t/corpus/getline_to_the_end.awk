# input: data/nums.txt data/emp.txt
# A rule that reads the rest of the input by getline: the input ends there, for the loop and for END.
NR == 3 { while ((getline) > 0) if (FNR == 1) print "next file at", NR; print "read to", NR }
END { r = getline; print NR, FNR, r + 0, $1 }
