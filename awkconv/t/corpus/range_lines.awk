# input: data/text.txt
NR == 2, NR == 4 { print NR, $1 }
