# lines: a text file read line by line, counting its lines (the file is the first argument).
import sys
n = 0
with open(sys.argv[1], "rb") as f:
    for line in f:
        n += 1
print("lines %d" % n)
