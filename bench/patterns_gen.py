#!/usr/bin/python3
# patterns_gen.py: writes the log text that the pattern benchmark reads, the same bytes on every run.
# Usage: patterns_gen.py FILE [megabytes]   (default 50)
import sys

def main():
    path = sys.argv[1]
    size = int(sys.argv[2] if len(sys.argv) > 2 else 50) * 1000 * 1000
    state = 12345

    def rnd(n):
        nonlocal state
        state = (state * 1103515245 + 12345) % 2147483648
        return (state >> 8) % n

    levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
    hosts = ["web-%02d" % i for i in range(1, 17)] + ["db-%02d" % i for i in range(1, 5)]
    users = ["alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy",
             "mallory", "niaj", "olivia", "peggy", "rupert", "sybil", "trent", "victor", "walter", "zoe"]
    verbs = ["GET", "GET", "GET", "POST", "PUT", "DELETE"]
    paths = ["/api/items", "/api/users", "/api/orders", "/static/app.js", "/login", "/search", "/api/cart"]
    codes = [200, 200, 200, 200, 201, 204, 301, 304, 400, 403, 404, 500, 502, 503]
    words = ["request", "completed", "session", "cache", "miss", "hit", "queue", "worker", "retry",
             "upstream", "payload", "token", "refresh", "scheduled", "flushed", "index", "shard", "replica",
             "lock", "acquired", "released", "batch", "commit", "rollback", "socket", "handshake",
             "gzip", "chunk", "stream", "closed"]
    rare = ["connection reset by peer", "Timeout waiting for upstream", "read TIMEOUT on socket",
            "client timeout", "TimeOut in handshake", "quota exceeded"]
    out = []
    total = 0
    while total < size:
        msg = [words[rnd(len(words))] for _ in range(2 + rnd(5))]
        if rnd(12) == 0:
            msg.insert(rnd(len(msg) + 1), rare[rnd(len(rare))])
        if rnd(3) == 0:
            msg.append("since %04d-%02d-%02d" % (2020 + rnd(7), 1 + rnd(12), 1 + rnd(28)))
        line = "%04d-%02d-%02d %02d:%02d:%02d.%03d,%s,%s,%s,%s %s/%d,%d,%dms,%s\n" % (
            2020 + rnd(7), 1 + rnd(12), 1 + rnd(28), rnd(24), rnd(60), rnd(60), rnd(1000),
            levels[rnd(len(levels))], hosts[rnd(len(hosts))], users[rnd(len(users))],
            verbs[rnd(len(verbs))], paths[rnd(len(paths))], rnd(100000), codes[rnd(len(codes))],
            rnd(5000), " ".join(msg))
        out.append(line)
        total += len(line)
    with open(path, "w", newline="\n") as f:
        f.write("".join(out))

main()
