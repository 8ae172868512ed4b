# bitsha.py: SHA-1, SHA-224/256 and SHA-384/512 of messages whose length in bits is any number, written
# straight from the padding and compression rules of the standard, as the oracle for the bit-string tests.
# Each line of standard input is "alg nbits hexbytes"; each line of output the hexadecimal digest. Before
# answering it checks itself against hashlib on whole-byte messages, and exits 1 when they differ.
import hashlib, struct, sys

M32, M64 = 0xffffffff, 0xffffffffffffffff

def rotr(x, n, w):
    return ((x >> n) | (x << (w - n))) & ((1 << w) - 1)

K256 = [int(x, 16) for x in """428a2f98 71374491 b5c0fbcf e9b5dba5 3956c25b 59f111f1 923f82a4 ab1c5ed5
d807aa98 12835b01 243185be 550c7dc3 72be5d74 80deb1fe 9bdc06a7 c19bf174 e49b69c1 efbe4786 0fc19dc6 240ca1cc
2de92c6f 4a7484aa 5cb0a9dc 76f988da 983e5152 a831c66d b00327c8 bf597fc7 c6e00bf3 d5a79147 06ca6351 14292967
27b70a85 2e1b2138 4d2c6dfc 53380d13 650a7354 766a0abb 81c2c92e 92722c85 a2bfe8a1 a81a664b c24b8b70 c76c51a3
d192e819 d6990624 f40e3585 106aa070 19a4c116 1e376c08 2748774c 34b0bcb5 391c0cb3 4ed8aa4a 5b9cca4f 682e6ff3
748f82ee 78a5636f 84c87814 8cc70208 90befffa a4506ceb bef9a3f7 c67178f2""".split()]

def k512():
    # the first 64 bits of the fractional parts of the cube roots of the first 80 primes
    primes, n = [], 2
    while len(primes) < 80:
        if all(n % p for p in primes):
            primes.append(n)
        n += 1
    out = []
    for p in primes:
        lo, hi = 0, 1 << 100
        target = p << 192  # cube root of p * 2^192 = cbrt(p) * 2^64
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if mid ** 3 <= target:
                lo = mid
            else:
                hi = mid - 1
        out.append(lo & M64)
    return out

K512 = k512()

def pad(bits, lenbits, blockbits):
    # bits: a string of '0'/'1'
    lenpos = blockbits - 2 * (blockbits // 16)
    m = bits + "1"
    while len(m) % blockbits != lenpos:
        m += "0"
    m += format(lenbits, "0%db" % (blockbits // 8))
    return [int(m[i:i + blockbits], 2).to_bytes(blockbits // 8, "big") for i in range(0, len(m), blockbits)]

def sha1(blocks):
    H = [0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0]
    for b in blocks:
        W = list(struct.unpack(">16I", b))
        for t in range(16, 80):
            x = W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16]
            W.append(((x << 1) | (x >> 31)) & M32)
        a, b_, c, d, e = H
        for t in range(80):
            if t < 20: f, k = (b_ & c) | (~b_ & d), 0x5a827999
            elif t < 40: f, k = b_ ^ c ^ d, 0x6ed9eba1
            elif t < 60: f, k = (b_ & c) | (b_ & d) | (c & d), 0x8f1bbcdc
            else: f, k = b_ ^ c ^ d, 0xca62c1d6
            T = (((a << 5) | (a >> 27)) + f + e + k + W[t]) & M32
            a, b_, c, d, e = T, a, rotr(b_, 2, 32), c, d
        H = [(x + y) & M32 for x, y in zip(H, [a, b_, c, d, e])]
    return b"".join(struct.pack(">I", h) for h in H)

def sha2(blocks, H, w):
    K, rounds = (K256, 64) if w == 32 else (K512, 80)
    M = (1 << w) - 1
    S = (2, 13, 22, 6, 11, 25, 7, 18, 3, 17, 19, 10) if w == 32 else (28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6)
    fmt = ">16I" if w == 32 else ">16Q"
    for b in blocks:
        W = list(struct.unpack(fmt, b))
        for t in range(16, rounds):
            s0 = rotr(W[t - 15], S[6], w) ^ rotr(W[t - 15], S[7], w) ^ (W[t - 15] >> S[8])
            s1 = rotr(W[t - 2], S[9], w) ^ rotr(W[t - 2], S[10], w) ^ (W[t - 2] >> S[11])
            W.append((s1 + W[t - 7] + s0 + W[t - 16]) & M)
        a, b_, c, d, e, f, g, h = H
        for t in range(rounds):
            T1 = (h + (rotr(e, S[3], w) ^ rotr(e, S[4], w) ^ rotr(e, S[5], w)) + ((e & f) ^ (~e & g)) + K[t] + W[t]) & M
            T2 = ((rotr(a, S[0], w) ^ rotr(a, S[1], w) ^ rotr(a, S[2], w)) + ((a & b_) ^ (a & c) ^ (b_ & c))) & M
            a, b_, c, d, e, f, g, h = (T1 + T2) & M, a, b_, c, (d + T1) & M, e, f, g
        H = [(x + y) & M for x, y in zip(H, [a, b_, c, d, e, f, g, h])]
    return b"".join(h.to_bytes(w // 8, "big") for h in H)

H224 = [0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4]
H256 = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]
H384 = [0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939, 0x67332667ffc00b31,
        0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4]
H512 = [0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1, 0x510e527fade682d1,
        0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179]

def digest(alg, data, nbits):
    bits = "".join(format(c, "08b") for c in data)[:nbits]
    if alg == 1: return sha1(pad(bits, nbits, 512))
    if alg == 224: return sha2(pad(bits, nbits, 512), H224, 32)[:28]
    if alg == 256: return sha2(pad(bits, nbits, 512), H256, 32)
    if alg == 384: return sha2(pad(bits, nbits, 1024), H384, 64)[:48]
    return sha2(pad(bits, nbits, 1024), H512, 64)

names = {1: "sha1", 224: "sha224", 256: "sha256", 384: "sha384", 512: "sha512"}
for alg in names:
    for n in (0, 3, 55, 56, 64, 111, 112, 129, 300):
        data = bytes((i * 37 + 11) & 255 for i in range(n))
        if digest(alg, data, 8 * n) != hashlib.new(names[alg], data).digest():
            print("self-check failed for", names[alg], n)
            sys.exit(1)
for line in sys.stdin:
    alg, nbits, hexdata = line.split() + ([""] if len(line.split()) == 2 else [])
    print(digest(int(alg), bytes.fromhex(hexdata), int(nbits)).hex())
