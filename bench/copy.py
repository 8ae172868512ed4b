# copy: a text file copied line by line (from the first argument to the second).
import sys
n = 0
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "wb") as o:
    for line in f:
        o.write(line)
        n += 1
print("copied %d" % n)
