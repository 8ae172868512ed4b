# input: data/orders.txt
BEGIN {
    while ((getline line < "data/prices.txt") > 0) {
        split(line, p, " ")
        price[p[1]] = p[2]
    }
}
{
    if ($2 in price) print $1, $2, $3 * price[$2]
    else print $1, $2, "unknown"
}
