# input: data/orders.txt
!seen[$1]++ { print $1 }
