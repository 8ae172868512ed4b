# input: data/orders.txt
{ items[$2] = $3 }
END {
    delete items["apple"]
    delete items["kiwi"]
    for (k in items) c++
    print c
}
