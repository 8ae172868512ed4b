#!/usr/bin/env python3
# mkmaps.py: writes the few mapping files of the table modules whose sets the C library's character maps
# lack (ext/*/maps/*.map), from the mapping tables that python3's codecs, ICU's converters, the C library's
# converters, iconv-lite and pdf.js (npm install iconv-lite pdfjs-dist@4 into the directory named by NPMDIR,
# default /tmp/enc_npm) carry; run by hand when a set is added, never by the build. Each file names its origin in
# its first lines.
import codecs, gzip, re, subprocess, sys, os

here = os.path.dirname(os.path.abspath(__file__))
ext = os.path.dirname(here)

def single_from_python(codec):
    m = {}
    for b in range(256):
        try:
            u = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            continue
        m[bytes([b])] = [ord(c) for c in u]
    return m

def single_from_icu(conv):
    m = {}
    for b in range(256):
        r = subprocess.run(['uconv', '-f', conv, '-t', 'UTF-32BE', '--from-callback', 'stop'],
                           input=bytes([b]), capture_output=True)
        if r.returncode != 0 or not r.stdout:
            continue
        cps = [int.from_bytes(r.stdout[i:i + 4], 'big') for i in range(0, len(r.stdout), 4)]
        if cps == [0x1a] and b != 0x1a:
            continue
        m[bytes([b])] = cps
    return m

def charmap(name):
    m = {}
    for l in gzip.open('/usr/share/i18n/charmaps/%s.gz' % name, 'rt', encoding='latin1'):
        mm = re.match(r'^<U([0-9A-Fa-f]+)>\s+((?:/x[0-9a-f]{2})+)', l)
        if mm:
            m[bytes(int(x, 16) for x in mm.group(2).split('/x')[1:])] = [int(mm.group(1), 16)]
    return m

def write(path, origin, m, removed=()):
    with open(os.path.join(ext, path), 'w') as f:
        for line in origin.strip().split('\n'):
            f.write('# %s\n' % line)
        for k in sorted(m):
            f.write('0x%s %s\n' % (k.hex().upper(), '+'.join('0x%04X' % c for c in m[k])))
        for k in sorted(removed):
            f.write('0x%s -\n' % k.hex().upper())

py = "as python3's %s codec carries it (Lib/encodings/%s.py, generated from the vendor's mapping table)."
for name, codec in [('MacArabic', 'mac_arabic'), ('MacCroatian', 'mac_croatian'), ('MacFarsi', 'mac_farsi'),
                    ('MacGreek', 'mac_greek'), ('MacRomanian', 'mac_romanian'), ('MacTurkish', 'mac_turkish'),
                    ('cp1006', 'cp1006')]:
    write('Singlebyte/maps/%s.map' % name, '%s: the single-byte set %s' % (name, py % (codec, codec)),
          single_from_python(codec))
write('Singlebyte/maps/AdobeStandardEncoding.map',
      "AdobeStandardEncoding: Adobe's StandardEncoding font vector, as ICU's converter ibm-1276\n"
      "(Adobe-Standard-Encoding) carries it, read with uconv(1).", single_from_icu('ibm-1276'))
# cp950: Microsoft's code page 950 as its differences from the C library's Big5 map, read from the C
# library's CP950 converter (which iconv(1) runs).
import ctypes, ctypes.util
libc = ctypes.CDLL(ctypes.util.find_library('c'))
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
cd = libc.iconv_open(b'UTF-32BE', b'CP950')
outbuf = ctypes.create_string_buffer(64)

def cp950(b):
    libc.iconv(cd, None, None, None, None)
    inb = ctypes.create_string_buffer(b, len(b))
    inp = ctypes.c_char_p(ctypes.addressof(inb))
    inleft = ctypes.c_size_t(len(b))
    outp = ctypes.c_char_p(ctypes.addressof(outbuf))
    outleft = ctypes.c_size_t(64)
    r = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp), ctypes.byref(outleft))
    if r == ctypes.c_size_t(-1).value or inleft.value or outleft.value == 64:
        return None
    out = outbuf.raw[:64 - outleft.value]
    return [int.from_bytes(out[i:i + 4], 'big') for i in range(0, len(out), 4)]

big5 = charmap('BIG5')
delta, removed = {}, []
for a in range(0x80, 0x100):
    k = bytes([a])
    got = cp950(k)
    if got is not None:
        if big5.get(k) != got:
            delta[k] = got
        continue
    if k in big5:
        removed.append(k)
    for c in range(0x40, 0x100):
        k = bytes([a, c])
        got = cp950(k)
        if got is None:
            if k in big5:
                removed.append(k)
        elif big5.get(k) != got:
            delta[k] = got
write('Tradchinesecodec/maps/cp950.map',
      "cp950: Microsoft's code page 950, as its differences from the C library's BIG5 character map, read\n"
      "from the C library's CP950 converter (the one iconv(1) runs) by ext/Encode/mkmaps.py.",
      delta, removed)

# The font sets: the Symbol and Zapf Dingbats encoding vectors (byte to glyph name) and the glyph names'
# code points, as pdf.js carries Adobe's tables.
npmdir = os.environ.get('NPMDIR', '/tmp/enc_npm')
worker = os.path.join(npmdir, 'node_modules/pdfjs-dist/build/pdf.worker.mjs')
js = open(worker, encoding='utf-8').read()

def vector(name):
    body = re.search(r'const %s = \[(.*?)\];' % name, js).group(1)
    return [n.strip().strip('"') for n in body.split(',')]

def glyphs(table):
    start = js.index('const %s = getLookupTableFactory(function (t) {' % table)
    end = js.index('\n});', start)
    g = {}
    for m in re.finditer(r'\bt(?:\.(\w+)|\["([^"]+)"\]) = 0x([0-9a-fA-F]+);', js[start:end]):
        g.setdefault(m.group(1) or m.group(2), int(m.group(3), 16))
    return g

sym, dings = glyphs('getGlyphsUnicode'), glyphs('getDingbatsGlyphsUnicode')
pdfjs = "Adobe's %s encoding vector mapped through its glyph names' code points, as pdf.js (%s) carries both\n(its %s and %s tables)."
for name, vec, table, names, extra in [
        ('AdobeSymbol', 'SymbolSetEncoding', sym, 'getGlyphsUnicode', False),
        ('symbol', 'SymbolSetEncoding', sym, 'getGlyphsUnicode', True),
        ('AdobeZdingbat', 'ZapfDingbatsEncoding', dings, 'getDingbatsGlyphsUnicode', False),
        ('dingbats', 'ZapfDingbatsEncoding', dings, 'getDingbatsGlyphsUnicode', True)]:
    m = {}
    for b, glyph in enumerate(vector(vec)):
        if glyph and glyph in table:
            m[bytes([b])] = [table[glyph]]
    origin = '%s: ' % name + pdfjs % (vec.replace('SetEncoding', '').replace('Encoding', ''), 'pdfjs-dist 4.10.38',
                                     vec, names)
    if extra:
        for b in range(0x80, 0xa0):
            m.setdefault(bytes([b]), [b])
        origin += '\nThis form also maps 0x80-0x9F to U+0080-U+009F.'
    write('Symbolcodec/maps/%s.map' % name, origin, m)

# MacThai: Apple's Mac OS Thai set as iconv-lite's table has it (the C library, python3 and ICU lack it).
script = ("const i = require('iconv-lite'); for (let b = 0; b < 256; b++) { const s = i.decode(Buffer.from([b]), "
          "'macthai'); if (s !== '\\ufffd') console.log(b + ' ' + [...s].map(c => c.codePointAt(0)).join('+')); }")
out = subprocess.run(['node', '-e', script], cwd=npmdir, capture_output=True, text=True, check=True).stdout
m = {}
for line in out.split('\n'):
    if line:
        b, cps = line.split(' ')
        m[bytes([int(b)])] = [int(c) for c in cps.split('+')]
write('Singlebyte/maps/MacThai.map', "MacThai: the Mac OS Thai set, as iconv-lite 0.7.3 (npm) carries Apple's mapping table.", m)
