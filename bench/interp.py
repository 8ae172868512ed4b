# interp: a string interpolating two integers built three million times.
import sys
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 3000000
    ln = 0
    for i in range(1, n + 1):
        s = f"item {i} of {n}"
        ln += len(s)
    print(ln)
main()
