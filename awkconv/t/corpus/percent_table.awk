# input: data/csv.txt
# switches: -F,
NR > 1 { amount[NR] = $4; name[NR] = $2; total += $4 }
END { for (i = 2; i <= NR; i++) printf "%-8s %5.1f%%\n", name[i], 100 * amount[i] / total }
