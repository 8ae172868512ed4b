# input: data/text.txt
length($0) > max { max = length($0); line = $0 }
END { print max; print line }
