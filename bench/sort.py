# sort: 1 000 000 integers from a linear congruential generator, sorted in place by numeric comparison
# (argument "num") or, as strings, by string comparison (argument "str"); then a checksum of the order.
import sys

def main():
    strings = (sys.argv[1] if len(sys.argv) > 1 else "num") == "str"
    n = 1000000
    a = []
    x = 42
    for i in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        a.append(str(x) if strings else x)
    a.sort()
    h = 0
    for v in a:
        h = (h * 31 + int(v)) % 1000000007
    print(a[0], a[n // 2], a[-1], h)

main()
