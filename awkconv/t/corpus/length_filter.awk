# input: data/text.txt
length($0) > 40
