# input: data/orders.txt
BEGIN { while ((getline < "data/prices.txt") > 0) cost[$1] = $2 }
$2 in cost { total[$1] += $3 * cost[$2] }
END { for (c in total) print c, total[c] | "sort"; close("sort"); print "done" }
