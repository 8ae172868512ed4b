# input: data/csv.txt
# sorted
BEGIN { FS = "," }
NR == 1 { next }
{ sum[$3] += $4 }
END { for (c in sum) print c, sum[c] }
