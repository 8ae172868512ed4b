# compress.py MODE IN OUT: the same work as compress.tn with python3's zlib and bz2.
import bz2
import sys
import zlib

mode, src, dst = sys.argv[1:4]
with open(src, 'rb') as f, open(dst, 'wb') as o:
    if mode == 'deflate':
        c = zlib.compressobj(6, zlib.DEFLATED, 31)
    elif mode == 'inflate':
        c = zlib.decompressobj(31)
    elif mode == 'bzip2':
        c = bz2.BZ2Compressor(9)
    elif mode == 'bunzip2':
        c = bz2.BZ2Decompressor()
    else:
        sys.exit('usage: compress.py deflate|inflate|bzip2|bunzip2 IN OUT')
    step = c.compress if mode in ('deflate', 'bzip2') else c.decompress
    while True:
        piece = f.read(1 << 20)
        if not piece:
            break
        o.write(step(piece))
    if mode in ('deflate', 'bzip2'):
        o.write(c.flush())
    elif mode == 'inflate':
        o.write(c.flush())
