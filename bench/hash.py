# hash: a million string keys stored, then each looked up twice.
import sys
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    h = {}
    for i in range(1, n + 1):
        h["key%d" % i] = i
    s = 0
    for r in range(2):
        for i in range(1, n + 1):
            s += h["key%d" % i]
    print(len(h), s)
main()
