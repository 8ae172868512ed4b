# awk_gen.py: the input of the translator benchmark: MB megabytes of records "name dept rate hours words... bytes".
import random, sys
mb = int(sys.argv[1])
rng = random.Random(7)
words = ('alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau '
         'upsilon phi chi psi omega').split()
out = sys.stdout
size, limit, lines = 0, mb * 1024 * 1024, []
while size < limit:
    line = 'user%d dept%d %.2f %d %s %d\n' % (rng.randrange(1000), rng.randrange(12), rng.uniform(3, 9),
                                              rng.randrange(50), ' '.join(rng.choice(words) for _ in range(6)),
                                              rng.randrange(100000))
    lines.append(line)
    size += len(line)
    if len(lines) == 10000:
        out.write(''.join(lines))
        lines = []
out.write(''.join(lines))
