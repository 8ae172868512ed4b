# input: data/prices.txt
{ $0 = $2 " " $1; print $1 }
