# input: data/prices.txt data/prices.txt
{ print FILENAME, NR, FNR, $1 }
