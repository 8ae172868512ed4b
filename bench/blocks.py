# blocks: a file copied in 64 KiB blocks (from the first argument to the second).
import sys
n = 0
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "wb") as o:
    while True:
        buf = f.read(65536)
        if not buf:
            break
        o.write(buf)
        n += len(buf)
print("bytes %d" % n)
