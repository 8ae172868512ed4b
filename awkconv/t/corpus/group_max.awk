# input: data/emp.txt
# sorted
$3 + 0 > best[$2] + 0 { best[$2] = $3 + 0; who[$2] = $1 }
END { for (d in best) print d, who[d], best[d] }
