# input: data/orders.txt
{ if (!($2 in seen)) { order[++n] = $2; seen[$2] = 1 } }
END { for (i = 1; i <= n; i++) print i, order[i] }
