# strings: a 50 MB string built by appending, then length, uc, lc, reverse, index, substr and join over it.
def main():
    n = 1000000
    s = ""
    for i in range(1, n + 1):
        s += f"line {i}: the quick brown fox jumps over a dog\n"
    length = len(s)
    u = s.upper()
    l = u.lower()
    same = "same" if l == s else "differ"
    r = s[::-1]
    back = "reversed" if r[:40] == s[-40:][::-1] else "not-reversed"
    fox = 0
    p = s.find("fox")
    while p >= 0:
        fox += 1
        p = s.find("fox", p + 3)
    parts = []
    x = 42
    for k in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        q = x % (length - 12)
        parts.append(u[q:q + 12])
    j = ",".join(parts)
    dogs = 0
    p = j.find("DOG")
    while p >= 0:
        dogs += 1
        p = j.find("DOG", p + 3)
    print(length, same, back, fox, dogs, len(j), j.find("LINE 9"), r.find("enil"))

main()
