# patterns.py: the pattern benchmark's python3 side, the same jobs as patterns.tn with the re module.
# Usage: python3 patterns.py FILE job ...
import re
import sys
import time


def main():
    path = sys.argv[1]
    with open(path, encoding="latin-1", newline="") as f:
        text = f.read()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()

    def literal():
        pat = re.compile("connection reset")
        return sum(len(pat.findall(text)) for _ in range(10))

    def alternation():
        pat = re.compile("retry|rollback|handshake|gzip|shard|replica|lock|flushed|token|upstream|failed|denied"
                         "|panic|fatal|overflow|corrupt|deadlock|evicted|throttled|degraded")
        return len(pat.findall(text))

    def dates():
        n = total = 0
        for m in re.compile(r"(\d{4})-(\d\d)-(\d\d)").finditer(text):
            n += 1
            total += int(m[1]) * 10000 + int(m[2]) * 100 + int(m[3])
        return "%d:%d" % (n, total)

    def nocase():
        pat = re.compile("timeout", re.I)
        return sum(len(pat.findall(text)) for _ in range(10))

    def split():
        comma = re.compile(",")
        n = length = 0
        for line in lines:
            f = comma.split(line)
            n += len(f)
            length += len(f[3])
        return "%d:%d" % (n, length)

    def subst():
        t, n = re.compile(r"(\d+)ms").subn(r"\1 ms", text)
        return "%d:%d" % (n, len(t))

    jobs = {"literal": literal, "alternation": alternation, "dates": dates, "nocase": nocase,
            "split": split, "subst": subst}
    for job in sys.argv[2:]:
        start = time.process_time()
        total = jobs[job]()
        print("%s %s %.3f" % (job, total, time.process_time() - start))


main()
