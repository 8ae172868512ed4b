# sysmath: 10^6 rounds of floor, ceil and fmod, then 10^5 strftime calls, through math and time.
import math, sys, time
n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
total = 0.0
for i in range(1, n + 1):
    x = i * 0.37 - 1000
    total += math.floor(x) + math.ceil(x) + math.fmod(x, 7.5)
length = days = 0
for i in range(n // 10):
    s = time.strftime("%Y-%m-%d %H:%M:%S", (2000 + i % 50, 1 + i % 12, 1 + i % 28, (i // 3600) % 24,
                                            (i // 60) % 60, i % 60, 0, 1, 0))
    length += len(s)
    days += int(s[8:10])
print("%.3f %d %d" % (total, length, days))
