# calls: a two-argument function called three million times.
import sys
def add(x, y):
    return x + y
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 3000000
    s = 0
    for i in range(1, n + 1):
        s = add(s, i & 7)
    print(s)
main()
