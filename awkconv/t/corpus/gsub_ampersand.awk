# input: data/prices.txt
{ gsub(/[0-9]+/, "<&>"); print }
