# input: data/text.txt
!/the/ { print NR }
