#!/usr/bin/env python3
# oracle.py: what an independent converter makes of every byte sequence of a set, for the table tests.
# usage: oracle.py KIND ORACLE [KIND ORACLE ...]
#   KIND    single (bytes 0x00-0xFF), double (and two-byte sequences after every byte that is not a
#           character alone), eucjp (and three-byte sequences after 0x8E/0x8F), raw (the pairs 0x21-0x7E)
#   ORACLE  iconv:NAME (the C library's converters, the ones iconv(1) runs), py:NAME (python3's codecs),
#           icu:NAME (ICU's converters through uconv(1)); rawPREFIX@ORACLE asks ORACLE about the bytes
#           with their high bit set after the hexadecimal PREFIX (a raw set inside its EUC form)
# Prints "D HEXBYTES HEXCODEPOINTS" for each sequence the oracle decodes whole ("-" when it does not), then
# "E HEXCODEPOINT HEXBYTES" for each code point so decoded: the oracle's encoding of it ("-": none); each
# set's lines follow a line "S N", N counting the sets from 0.
import ctypes, ctypes.util, subprocess, sys

def oracle_of(how, name):
  if how == 'iconv':
      libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
      libc.iconv_open.restype = ctypes.c_void_p
      libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
      libc.iconv.restype = ctypes.c_size_t
      libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                             ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
      libc.iconv_close.argtypes = [ctypes.c_void_p]

      def converter(frm, to):
          cd = libc.iconv_open(to.encode(), frm.encode())
          if cd in (None, ctypes.c_void_p(-1).value):
              sys.exit('iconv cannot convert from %s to %s' % (frm, to))
          return cd

      dec_cd = converter(name, 'UTF-32BE')
      enc_cd = converter('UTF-32BE', name)
      outbuf = ctypes.create_string_buffer(256)

      def run(cd, data):
          libc.iconv(cd, None, None, None, None)
          inb = ctypes.create_string_buffer(data, len(data))
          inp = ctypes.c_char_p(ctypes.addressof(inb))
          inleft = ctypes.c_size_t(len(data))
          outp = ctypes.c_char_p(ctypes.addressof(outbuf))
          outleft = ctypes.c_size_t(256)
          r = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp), ctypes.byref(outleft))
          if r == ctypes.c_size_t(-1).value or inleft.value:
              return None
          # flush the shift state, as a whole conversion ends
          libc.iconv(cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
          return outbuf.raw[:256 - outleft.value]

      def decode(b):
          out = run(dec_cd, b)
          if out is None or not out:
              return None
          return [int.from_bytes(out[i:i + 4], 'big') for i in range(0, len(out), 4)]

      def encode(cp):
          return run(enc_cd, cp.to_bytes(4, 'big'))
  elif how == 'py':
      def decode(b):
          try:
              u = b.decode(name)
          except UnicodeDecodeError:
              return None
          return [ord(c) for c in u] if u else None

      def encode(cp):
          try:
              return chr(cp).encode(name)
          except UnicodeEncodeError:
              return None
  elif how == 'icu':
      def uconv(frm, to, data):
          r = subprocess.run(['uconv', '-f', frm, '-t', to, '--from-callback', 'stop', '--to-callback', 'stop'],
                             input=data, capture_output=True)
          return r.stdout if r.returncode == 0 else None

      def decode(b):
          out = uconv(name, 'UTF-32BE', b)
          if not out:
              return None
          cps = [int.from_bytes(out[i:i + 4], 'big') for i in range(0, len(out), 4)]
          return None if cps == [0x1a] and b != b'\x1a' else cps

      def encode(cp):
          out = uconv('UTF-32BE', name, cp.to_bytes(4, 'big'))
          return None if out in (None, b'\x1a') and cp != 0x1a else out
  else:
      sys.exit('unknown oracle ' + oracle)
  return decode, encode


def raw_form(prefix, decode, encode):
    def raw_decode(b):
        return decode(prefix + bytes(c | 0x80 for c in b))

    def raw_encode(cp):
        e = encode(cp)
        if e is None or not e.startswith(prefix) or len(e) != len(prefix) + 2:
            return None
        return bytes(c & 0x7f for c in e[len(prefix):])
    return raw_decode, raw_encode


def one_set(kind, decode, encode, out):
    image = {}


    def note(b, cps):
        out.append('D %s %s' % (b.hex(), '-' if cps is None else '+'.join('%x' % c for c in cps)))
        if cps is not None and len(cps) == 1:
            image.setdefault(cps[0], True)


    if kind == 'raw':
        for a in range(0x21, 0x7f):
            for c in range(0x21, 0x7f):
                b = bytes([a, c])
                note(b, decode(b))
    else:
        for a in range(256):
            b = bytes([a])
            got = decode(b)
            note(b, got)
            if got is not None or kind == 'single':
                continue
            for c in range(256):
                b2 = bytes([a, c])
                got2 = decode(b2)
                if kind == 'eucjp' and a == 0x8f:
                    if c < 0xa1 or c == 0xff:
                        note(b2, got2)
                        continue
                    for e in range(0xa1, 0xff):
                        b3 = bytes([a, c, e])
                        note(b3, decode(b3))
                    continue
                note(b2, got2)
    for cp in sorted(image):
        e = encode(cp)
        out.append('E %x %s' % (cp, '-' if e is None else e.hex()))


out = []
args = sys.argv[1:]
for n in range(0, len(args), 2):
    form = args[n + 1]
    prefix = None
    if form.startswith('raw'):
        head, form = form.split('@', 1)
        prefix = bytes.fromhex(head[3:])
    how, name = form.split(':', 1)
    decode, encode = oracle_of(how, name)
    if prefix is not None:
        decode, encode = raw_form(prefix, decode, encode)
    out.append('S %d' % (n // 2))
    one_set(args[n], decode, encode, out)
sys.stdout.write('\n'.join(out) + '\n')
