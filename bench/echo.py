# echo: a TCP echo over the loopback, a child the server and this process the client: count messages of
# 16 bytes each sent and read back one at a time; prints the count and the bytes echoed.
import os, socket, sys
count = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
l = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
l.bind(("127.0.0.1", 0))
l.listen(1)
port = l.getsockname()[1]
pid = os.fork()
if pid == 0:
    c, _ = l.accept()
    while True:
        buf = c.recv(4096)
        if not buf:
            break
        c.sendall(buf)
    os._exit(0)
l.close()
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
s.connect(("127.0.0.1", port))
msg = b"0123456789abcdef"
total = 0
for i in range(count):
    s.sendall(msg)
    got = 0
    while got < 16:
        buf = s.recv(16 - got)
        if not buf:
            raise SystemExit("echo ended early")
        got += len(buf)
    total += got
s.close()
os.waitpid(pid, 0)
print(count, total)
