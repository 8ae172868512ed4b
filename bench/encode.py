# encode: UTF-8 bytes (about MB megabytes) decoded, encoded into a set, decoded from it and encoded back to
# UTF-8, through python3's codecs; the set is the first argument (latin1, utf16le, sjis), the size the second.
# The Shift_JIS text holds no REVERSE SOLIDUS or TILDE: in Shift_JIS proper (Encode's shiftjis, the C
# library's map) 0x5C and 0x7E are YEN SIGN and OVERLINE, while python3's shift_jis keeps ASCII there.
import sys
set_, mb = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 50
name = {'latin1': 'latin-1', 'utf16le': 'utf-16-le', 'sjis': 'shift_jis'}
piece = {'latin1': "Gr\u00fc\u00dfe aus K\u00f6ln, caf\u00e9 cr\u00e8me; ",
         'utf16le': "caf\u00e9 \u263a \u65e5\u672c \U0001f600 text ",
         'sjis': "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3068 ASCII \u30ab\u30ca\u3002"}
p = piece[set_].encode('utf-8')
utf8 = p * int(mb * 1000000 / len(p))
chars = utf8.decode('utf-8')
data = chars.encode(name[set_])
back = data.decode(name[set_])
again = back.encode('utf-8')
print(len(utf8), len(chars), len(data), "same" if again == utf8 else "differ")
