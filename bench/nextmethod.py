# nextmethod: a diamond of four classes whose method calls the next one in C3 order with super() at every
# level, called 300 000 times (the argument naming Tarn's method order is ignored: python3's order is C3).
class Base:
    def __init__(self):
        self.n = 1
    def value(self):
        return self.n
class Left(Base):
    def value(self):
        return 1 + super().value()
class Right(Base):
    def value(self):
        return 2 + super().value()
class Bottom(Left, Right):
    def value(self):
        return 3 + super().value()
def main():
    obj = Bottom()
    s = 0
    for i in range(300000):
        s += obj.value()
    print(s)
main()
