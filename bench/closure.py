# closure: ten closures over their own counters, called two million times in turn.
import sys
def make(k):
    t = 0
    def f(x):
        nonlocal t
        t += k + x
        return t
    return f
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 2000000
    fs = [make(k) for k in range(1, 11)]
    s = 0
    for i in range(n):
        s = fs[i % 10](i & 3)
    total = 0
    for f in fs:
        total += f(0)
    print(s, total)
main()
