# input: data/nums.txt data/names.txt
# Lines of the last file and of all the files, known only at the end.
END { print FILENAME, FNR, NR }
