# while: a loop testing and stepping its own counter, adding it, thirty million times.
import sys
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 30000000
    s = 0
    i = 0
    while i < n:
        s += i
        i += 1
    print(s)
main()
