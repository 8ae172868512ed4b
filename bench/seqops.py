# seqops.py [N]: sum, max and first over the numbers 1 .. N (default 10,000,000) with python3's builtins.
import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
a = list(range(1, n + 1))
want = n - 1
print(sum(a), max(a), next(x for x in a if x == want))
