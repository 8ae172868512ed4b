# words: a text file read line by line, counting its lines and its words (runs of non-blanks).
import sys
n = w = 0
with open(sys.argv[1], "rb") as f:
    for line in f:
        n += 1
        w += len(line.split())
print("lines %d words %d" % (n, w))
