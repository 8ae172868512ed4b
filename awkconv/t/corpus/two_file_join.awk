# input: data/prices.txt data/orders.txt
NR == FNR { price[$1] = $2; next }
$2 in price { print $1, $2, $3 * price[$2] }
