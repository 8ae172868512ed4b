# input: data/text.txt
NF > 0 { print substr($0, 5) }
