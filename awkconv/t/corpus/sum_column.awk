# input: data/emp.txt
{ total += $3 * $4 }
END { printf "total pay %.2f\n", total }
