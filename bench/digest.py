# digest.py ALG FILE: the digest of a file (sha256 or md5) with hashlib, read in blocks.
import hashlib, sys
alg, name = sys.argv[1], sys.argv[2]
h = hashlib.new(alg)
with open(name, "rb") as f:
    while True:
        block = f.read(1 << 16)
        if not block:
            break
        h.update(block)
print(h.hexdigest())
