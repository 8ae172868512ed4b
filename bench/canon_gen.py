# canon_gen.py: writes the normalization benchmark's text, UTF-8: lines of words mixing ASCII, precomposed and
# decomposed Latin, Greek and Vietnamese letters with marks, Hangul syllables and jamo, CJK ideographs and
# compatibility characters, all of Unicode 5.2; the same text on every run. Usage: python3 canon_gen.py FILE MB
import random, sys
random.seed(7)
ascii_words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(2000)]
latin = 'àáâãäåçèéêëìíîïñòóôõöùúûüýÿÀÉÖÜßœŒŁłŠšŽžĀāĒēĪīŌōŪū'
marks = [0x300, 0x301, 0x302, 0x303, 0x308, 0x30A, 0x323, 0x327, 0x328, 0x316, 0x331]
greek = 'άέήίόύώΆΈΉΊΌΎΏαβγδεζηθικλμνξοπρστυφχψωϊϋΐΰ'
viet = 'ạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ'
compat = 'ﬁﬂﬀＡＢＣ１２３①②③㎞㎏½¼™ªº'

def word():
    k = random.random()
    if k < 0.40:
        return random.choice(ascii_words)
    if k < 0.55:
        return ''.join(random.choice(latin + 'aeiou') for _ in range(random.randint(3, 8)))
    if k < 0.65:
        return ''.join(random.choice('aeiouncs') + ''.join(chr(random.choice(marks)) for _ in range(random.randint(0, 2))) for _ in range(random.randint(2, 6)))
    if k < 0.72:
        return ''.join(random.choice(greek) for _ in range(random.randint(3, 8)))
    if k < 0.78:
        return ''.join(random.choice(viet + 'aeo') for _ in range(random.randint(3, 6)))
    if k < 0.86:
        return ''.join(chr(random.randint(0xAC00, 0xD7A3)) for _ in range(random.randint(1, 4)))
    if k < 0.89:
        return ''.join(chr(0x1100 + random.randint(0, 18)) + chr(0x1161 + random.randint(0, 20)) + (chr(0x11A8 + random.randint(0, 26)) if random.random() < 0.5 else '') for _ in range(random.randint(1, 3)))
    if k < 0.96:
        return ''.join(chr(random.randint(0x4E00, 0x9FA5)) for _ in range(random.randint(1, 4)))
    return ''.join(random.choice(compat) for _ in range(random.randint(1, 3)))

limit = int(sys.argv[2]) * 1000 * 1000
with open(sys.argv[1], 'w', encoding='utf-8') as f:
    total = 0
    while total < limit:
        line = ' '.join(word() for _ in range(random.randint(3, 14))) + '\n'
        f.write(line)
        total += len(line.encode('utf-8'))
