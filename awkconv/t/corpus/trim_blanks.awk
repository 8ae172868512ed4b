# input: data/text.txt
{ gsub(/^[ \t]+|[ \t]+$/, ""); print "[" $0 "]" }
