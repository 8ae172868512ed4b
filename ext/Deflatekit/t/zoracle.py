# zoracle.py: python3's zlib as the Deflatekit tests' independent oracle, over a manifest of files.
#   check MANIFEST: lines "wbits dict|- compressed original": prints "ok NAME" when the compressed file
#                   decompresses to the original and its stream ends there, else "bad NAME why"
#   make MANIFEST:  lines "wbits level strategy dict|- original compressed": writes each compressed file
import sys
import zlib


def read(name):
    with open(name, 'rb') as f:
        return f.read()


def check(manifest):
    for line in open(manifest):
        wbits, dictname, comp, orig = line.split()
        try:
            if dictname == '-':
                d = zlib.decompressobj(int(wbits))
            else:
                d = zlib.decompressobj(int(wbits), zdict=read(dictname))
            out = d.decompress(read(comp)) + d.flush()
            if out != read(orig):
                print('bad', comp, 'content differs')
            elif not d.eof:
                print('bad', comp, 'stream does not end')
            else:
                print('ok', comp)
        except zlib.error as e:
            print('bad', comp, str(e).replace(' ', '_'))


def make(manifest):
    for line in open(manifest):
        wbits, level, strategy, dictname, orig, comp = line.split()
        args = [int(level), zlib.DEFLATED, int(wbits), 8, int(strategy)]
        c = zlib.compressobj(*args) if dictname == '-' else zlib.compressobj(*args, zdict=read(dictname))
        with open(comp, 'wb') as f:
            f.write(c.compress(read(orig)) + c.flush())


{'check': check, 'make': make}[sys.argv[1]](sys.argv[2])
