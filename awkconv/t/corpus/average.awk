# input: data/emp.txt
{ sum += $4; n++ }
END { if (n > 0) printf "%.3f\n", sum / n }
