# input: data/text.txt
END { print NR }
