# input: data/text.txt
NF { print $1 }
