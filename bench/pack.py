# pack: one million records of a 32-bit and a 16-bit big-endian integer, a byte, a 16-byte name and a double,
# each packed, then unpacked again; prints the total length and a sum of the values read back.
import struct


def main():
    n = 1000000
    rec_format = struct.Struct(">IHB16sd")
    length = 0
    total = 0
    for i in range(1, n + 1):
        rec = rec_format.pack(i, i % 65536, i % 256, b"record", float(i * 2))
        length += len(rec)
        a, b, c, name, d = rec_format.unpack(rec)
        total += a + b + c + int(d) + len(name)
    print(f"{length} {total}")


main()
