# input: data/text.txt
NF > 0 { n++; printf "%3d  %s\n", n, $0 }
NF == 0 { print "" }
