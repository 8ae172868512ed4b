# gen_text.py: writes the benchmarks' text file: lines of 1 to 14 words of 2 to 10 letters, one blank between
# words, the same text on every run. Usage: python3 gen_text.py FILE SIZE-IN-MB
import random, sys
random.seed(1)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 10))) for _ in range(5000)]
limit = int(sys.argv[2]) * 1000 * 1000
with open(sys.argv[1], 'w') as f:
    total = 0
    while total < limit:
        line = ' '.join(random.choice(words) for _ in range(random.randint(1, 14))) + '\n'
        f.write(line)
        total += len(line)
