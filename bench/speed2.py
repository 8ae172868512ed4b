# speed2.py: the python3 side of bench/speed2.tn, the same jobs over the same text, each printing
# "job checksum cpu-seconds peak-kB".
import re
import sys
import time


def cpu():
    t = time.process_time()
    return t


def text(n):
    x, w = 12345, []
    letters = ['a', 'b', 'c', 'a', 'b', 'x', 'y', 'e']
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        ln = 1 + (x >> 16) % 7
        w.append(''.join(letters[(x >> (3 * i)) & 7] for i in range(1, ln + 1)))
    return ' '.join(w)


def altclass():
    s = text(200000)
    t0 = cpu()
    n = ln = 0
    r = re.compile(r'(?:a|b|c)+')
    for _ in range(5):
        for m in r.finditer(s):
            n += 1
            ln += len(m.group(0))
    return f"{n}:{ln}", cpu() - t0


def count_lengths(pattern, passes):
    s = text(200000)
    t0 = cpu()
    n = ln = 0
    r = re.compile(pattern)
    for _ in range(passes):
        for m in r.finditer(s):
            n += 1
            ln += m.end() - m.start()
    return f"{n}:{ln}", cpu() - t0


def altstar():
    return count_lengths(r'(?:a|b)*', 2)


def classstar():
    return count_lengths(r'[ab]*', 2)


def altfail(pairs):
    s = 'ab' * int(pairs) + 'dc'
    t0 = cpu()
    m = re.search(r'(a|b)*c', s)
    return (m.start() if m else -1), cpu() - t0


def peak_kb():
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


def gliteral():
    s = text(200000)
    t0 = cpu()
    n = 0
    r = re.compile('ab')
    for _ in range(20):
        for m in r.finditer(s):
            n += 1
    return n, cpu() - t0


def count_nocase(s, pattern):
    t0 = cpu()
    n = 0
    r = re.compile(pattern, re.I)
    for _ in range(10):
        n += len(r.findall(s))
    return n, cpu() - t0


def nocase_utf8():
    s = text(100000).replace('y', '\u00e9').replace('x', '\u00df') + '\u0100'
    return count_nocase(s, '\u00e9BA')


def nocase_ascii():
    return count_nocase(text(100000) + '\u0100', 'CAB')


def inthash():
    t0 = cpu()
    h = {}
    for i in range(1, 1000001):
        h["k%d" % i] = i
    s = 0
    for i in range(1, 1000001):
        s += len(str(h["k%d" % i]))
    return s, cpu() - t0


for job in sys.argv[1:]:
    name, *arg = job.split(':')
    s, secs = globals()[name](*arg)
    print("%s %s %.3f %d" % (job, s, secs, peak_kb()))
