# loop: a counting loop adding its index, thirty million times.
import sys
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 30000000
    s = 0
    for i in range(1, n + 1):
        s += i
    print(s)
main()
