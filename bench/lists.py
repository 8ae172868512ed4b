# lists: ranges, map and grep over a large array, push/pop, unshift/shift, splice and join.
# The front of a list is not O(1) in python: unshift/shift go through a deque.
from collections import deque

def main():
    n = 1000000
    a = list(range(1, n + 1))
    b = [x * 3 for x in a]
    c = [x for x in b if x % 7 == 0]
    total = 0
    q = []
    for i in range(1, n + 1):
        q.append(i)
    while q:
        total += q.pop()
    dq = deque()
    for i in range(1, n + 1):
        dq.appendleft(i)
    while dq:
        total += dq.popleft()
    d = list(range(10000))
    for k in range(1, 20001):
        p = (k * 7919) % 9995
        x = d[p:p + 5]
        del d[p:p + 5]
        p = (k * 104729) % 9995
        d[p:p] = x
    j = ",".join(map(str, c))
    dsum = 0
    for v in d:
        dsum = (dsum * 31 + v) % 1000000007
    print(len(b), len(c), total, dsum, len(j), c[-1])

main()
