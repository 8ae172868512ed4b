# input: data/text.txt
{ n = gsub(/a/, "A"); total += n; print n, $0 }
END { print total }
