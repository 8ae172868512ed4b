# method: an object's method called two million times, reading and writing a field.
import sys
class Counter:
    def __init__(self, step):
        self.n = 0
        self.step = step
    def bump(self):
        self.n += self.step
        return self
    def count(self):
        return self.n
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 2000000
    c = Counter(3)
    for i in range(n):
        c.bump()
    print(c.count())
main()
