#!/usr/bin/env python3
"""Differential test of translated awk programs: small random awk programs, each built from one family
of constructs (fields, separators, number output, strnum comparisons, string functions, printf,
arrays, getline, user functions, ranges, next/exit), are translated by awkconv and run by tarn over a
few generated input files, and compared with gawk --posix and mawk running the program itself. Only
programs on which the two awks agree count; a difference from the translation is reported with the
program, so that it can be reduced. Constructs whose translation is known to differ (number output
with more digits, false comparisons and zero counts printed empty, $0 not rebuilt after a field is
assigned, strnum columns compared by the guessed operator) are kept out of the families.

Usage: awkdiff.py AWKCONV TARN [SEED [COUNT]]. The generator is deterministic for a seed; with
--keep DIR the failing programs and inputs are left in DIR."""
import os, random, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus import translate_and_run

WORDS = ['apple', 'Berry', 'cat', 'dog', 'Eel', 'fig', 'x', 'ab', 'a.b', 'zz']
NUMS = ['0', '1', '2', '10', '9', '-3', '3.5', '0.1', '1e3', '007', '+4', '100000', '2.50', '1e-5']

def gen_inputs(r):
    """Three input files: records of a word and numbers (the columns keep their kind, so that a
    comparison of a column with a number is numeric in awk too), colon-separated, and blank-line
    paragraphs."""
    lines = []
    for _ in range(r.randint(3, 7)):
        n = r.randint(1, 5)
        lines.append(' '.join([r.choice(WORDS)] + [r.choice(NUMS) for _ in range(n)]))
    colon = [':'.join(r.choice(WORDS + NUMS) for _ in range(r.randint(2, 4))) for _ in range(r.randint(2, 5))]
    para = []
    for _ in range(r.randint(2, 3)):
        para += [' '.join(r.choice(WORDS) for _ in range(r.randint(1, 3))) for _ in range(r.randint(1, 3))]
        para.append('')
    return {'a.in': '\n'.join(lines) + '\n', 'b.in': '\n'.join(colon) + '\n',
            'c.in': '\n'.join(para) + '\n'}

def lit(r):
    return r.choice(['"' + w + '"' for w in WORDS] + NUMS[:8])

def num(r):
    return r.choice(['0', '1', '2', '3', '7', '10', '0.5', '2.5', '1e6', '100'])

def fam_fields(r):
    k = r.randint(1, 3)
    return r.choice([
        '{ print $%d }' % k,
        '{ print NF, $NF }',
        '{ $%d = "X"; print }' % k,
        '{ $%d = "X"; print NF }' % (k + 3),
        '{ n = n + NF } END { print n }',
        '{ print $(NF-1+1), NR }',
        '{ NF = %d; print }' % k,
        '{ s = $%d $%d; print s }' % (k, k + 1),
        '{ print length($1), length() }',
        '{ x = $1; $1 = $2; $2 = x; print }',
    ])

def fam_seps(r):
    sep = r.choice([':', ',', '-', '|'])
    return r.choice([
        ('BEGIN { FS = ":" } { print $1, NF }', ['b.in']),
        ('BEGIN { FS = ":"; OFS = "%s" } { $1 = $1; print }' % sep, ['b.in']),
        ('BEGIN { OFS = "%s" } { print $1, $2 }' % sep, None),
        ('BEGIN { ORS = "%s" } { print $1 } END { printf "\\n" }' % sep, None),
        ('BEGIN { RS = "" } { print NR ": " $1, NF }', ['c.in']),
        ('BEGIN { RS = "" } { n++ } END { print n }', ['c.in']),
        ('BEGIN { FS = ":" } { for (i = NF; i > 0; i--) printf "%s ", $i; print "" }', ['b.in']),
        ('{ print $1 } END { print NR }', None),
    ])

def fam_numbers(r):
    a, b = num(r), num(r)
    op = r.choice(['+', '-', '*', '/'])
    return r.choice([
        'BEGIN { print %s %s %s }' % (a, op, b),
        'BEGIN { print 2^31, 2^53, 1e300*1e10 > "/dev/stdout" }',
        'BEGIN { print 0.1 + 0.2, 1/3, 100000 * 100000, -0 }',
        'BEGIN { print int(%s / 3), int(-7 / 2), int(%s) %% 3 }' % (a, a),
        '{ s += int($2) } END { print s }',
        'BEGIN { printf "%c%c\\n", 65, 97 }',
        '{ print $2 + 0, $1 }',
        '{ print $2 * 2, $3 / 4 }',
        'BEGIN { print "1e2" + 0, ".5" + 0, "3abc" + 0, " 12 " + 1 }',
        'BEGIN { print length(12345), length(1/4), substr(123456, 2, 3) }',
        'BEGIN { x = 5; x += 2; x *= 3; x -= 1; x /= 4; print x; x ^= 2; print x }',
        'BEGIN { i = 5; a = i++; b = ++i; c = i--; d = --i; print a, b, c, d, i }',
        'BEGIN { print 2 ^ 3 ^ 2, -2 ^ 2, 10 % 4 }',
        'BEGIN { printf "%%d %%d\\n", 3.9, -3.9 }',
    ])

def fam_compare(r):
    op = r.choice(['<', '<=', '==', '!=', '>', '>='])
    return r.choice([
        '{ if ($2 %s %s) print "y", $2; else print "n", $2 }' % (op, r.choice(NUMS[:8])),
        '{ if ($1 %s "%s") print "y", $1 }' % (op, r.choice(WORDS)),
        '$2 %s %s' % (op, r.choice(NUMS[:8])),
        '$1 == "%s" { print NR }' % r.choice(WORDS),
        'NR %s 2 { print }' % op,
        'NF > 2',
        '{ if ($2 > max || NR == 1) max = $2 } END { print max }',
        'BEGIN { if ("10" < "9") print "s"; if (10 < 9) print "n"; if ("a" < "b") print "ab" }',
        'BEGIN { x = "abc"; if (x == "abc") print "eq" }',
    ])

def fam_strings(r):
    w = r.choice(WORDS)
    return r.choice([
        '{ print substr($1, 2), substr($1, 1, 2), substr($1, 2, 100) }',
        '{ print index($0, "%s"), length($0) }' % r.choice(['a', 'e', 'z', '1']),
        '{ print toupper($1), tolower($0) }',
        '{ n = split($0, parts, "a"); print n, parts[1] }',
        '{ n = split($0, parts); print n, parts[n] }',
        '{ gsub(/a/, "[&]"); print }',
        '{ n = gsub(/[0-9]/, "#"); print n + 0, $0 }',
        '{ sub(/^./, "<&>", $1); print $1 }',
        '{ if (match($0, /[0-9]+/)) print RSTART, RLENGTH; else print "none", RSTART, RLENGTH }',
        '{ print match($1, /[aeiou]+/), RSTART, RLENGTH, toupper($1) }',
        'BEGIN { x = length(ENVIRON["HOME"]) > 0; print x, ENVIRON["NOSUCH_VAR"] "|" }',
        '{ s = $0; gsub("a", "A", s); print s }',
        'BEGIN { s = "hello world"; sub(/o/, "0", s); print s; gsub(/l/, "\\\\&", s); print s }',
        'BEGIN { print substr("%s", 2, 100), index("%s", "b") }' % (w, w),
        'BEGIN { s = sprintf("%%5s|%%-5s|%%.1s", "ab", "cd", "ef"); print s }',
        '{ x = $1 ~ /^[a-z]+$/ ? "low" : "other"; if ($1 ~ "a") x = x "+a"; print x }',
        '{ re = "^" substr($1, 1, 1) "[a-z]"; if ($0 ~ re) print "m", NR }',
        '{ n = split($0, w, /[ ]+/); for (i = 1; i <= n; i++) printf "%s;", w[i]; print "" }',
    ])

def fam_printf(r):
    f = r.choice(['%d', '%5d', '%-5d|', '%05d', '%x', '%o', '%e', '%.2f', '%10.3f', '%g',
                  '%s', '%10s', '%-10s|', '%.3s', '%%', '%i', '%X', '%5.1e', '%+d'])
    return r.choice([
        '{ printf "%s\\n", $1 }' % f,
        'BEGIN { printf "%s\\n", %s }' % (f, r.choice(['42', '3.14159', '-7', '"65"', '65', '"abc"', '0'])),
        '{ printf "%s:%d\\n", $1, NR }',
        'BEGIN { printf("%s %s\\n", "a", "b") }',
        '{ printf "%%c|%%-3c|%%c\\n", $1, %s, 64 + NR }' % r.choice(['"xy"', '"Q" $1', 'NR ""', '"7"']),
        '{ s = sprintf("%c%c", $1, "-"); t = t s } END { print t }',
    ])

def fam_arrays(r):
    return r.choice([
        ('{ c[$1]++ } END { for (k in c) print k, c[k] }', True),
        ('{ for (i = 1; i <= NF; i++) w[$i] = w[$i] + 1 } END { for (k in w) if (w[k] > 1) print k }', True),
        ('{ a[NR] = $0 } END { for (i = NR; i > 0; i--) print a[i] }', False),
        ('{ a[$1] = 1 } END { if ("x" in a) print "x"; delete a["x"]; if ("x" in a) print "still"; else print "gone" }', False),
        ('BEGIN { a["k"] = 1; a["j"] = 2; delete a["k"]; for (k in a) print k }', False),
        ('{ s[$1] = s[$1] " " NR } END { for (k in s) print k ":" s[k] }', True),
        ('BEGIN { a[1, 2] = "p"; for (k in a) { split(k, q, SUBSEP); print q[1], q[2] } }', False),
        ('BEGIN { if (("q" in a) == 0) print "absent"; n = 0; for (k in a) n++; print n }', False),
    ])

def fam_getline(r):
    return r.choice([
        '{ while ((getline line < "b.in") > 0) n++; close("b.in"); print n }',
        'NR == 1 { getline; print "after", $0 } END { print NR }',
        'NR == 1 { getline x; print "got", x, NR }',
        'BEGIN { while ((getline l < "a.in") > 0) print "[" l "]" }',
        'BEGIN { "echo hi there" | getline; print $2; "echo a b" | getline v; print v }',
        'BEGIN { while (("echo x; echo y" | getline l) > 0) print "<" l ">" }',
        ('NR == 2 { while ((getline) > 0) n++; print n } END { r = getline; print NR, FNR, r + 0 }', ['a.in', 'b.in']),
        ('BEGIN { while ((getline l) > 0) n++; print n } { print "never" } END { print NR }', ['c.in', 'a.in']),
    ])

def fam_functions(r):
    return r.choice([
        'function f(n) { return n <= 1 ? 1 : n * f(n - 1) } BEGIN { print f(5), f(10) }',
        'function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2) } BEGIN { print fib(15) }',
        'function fill(a, n,  i) { for (i = 1; i <= n; i++) a[i] = i * i } BEGIN { fill(sq, 4); print sq[3], sq[4] }',
        'function g(s) { s = s "x"; return s } BEGIN { t = "a"; print g(t), t }',
        'function m(a, b) { return a + 0 > b + 0 ? a : b } { x = m(x, $2 + 0) } END { print x }',
        'function cnt(arr,  k, n) { n = 0; for (k in arr) n++; return n } { seen[$1] = 1 } END { print cnt(seen) }',
        'function pr(x) { printf "<%s>", x } { pr($1) } END { print "" }',
        'function rev(s,  r, i) { for (i = length(s); i > 0; i--) r = r substr(s, i, 1); return r } { print rev($1) }',
    ])

def fam_control(r):
    k = r.randint(1, 4)
    return r.choice([
        'NR == %d { next } { print NR }' % k,
        'NR == %d { exit } { print } END { print "end", NR }' % k,
        'NR == %d { exit 3 } { print }' % k,
        'NR == %d, NR == %d' % (k, k + 1),
        '/a/, /e/ { print NR ": " $0 }',
        'NR == 2, 0 { print "r", $1 }',
        'BEGIN { for (i = 0; i < 5; i++) { if (i == 3) break; if (i == 1) continue; print i } }',
        'BEGIN { i = 0; do { print i; i += 2 } while (i < 5) }',
        'BEGIN { while (1) { if (++n > 3) break }; print n }',
        '!/a/ { print "no a:", $0 }',
        'END { print NR }',
        '{ print > "out.txt" } END { close("out.txt"); while ((getline l < "out.txt") > 0) print "o", l }',
        '{ print $1 | "sort" } END { close("sort"); print "done" }',
    ])

def fam_more(r):
    c = r.choice(['.', '|', '+', 'a', ' ', '*', ':'])
    return r.choice([
        '{ n = split($0, p, "%s"); print n, p[1], p[n] }' % c,
        '{ printf "%%-6s|%%6.2f|%%3d\\n", $1, $2, $3 }',
        '{ printf "%%s=%%s;", NR, $1 } END { print "" }',
        '{ print $1 > "out.txt"; print $2 >> "out.txt" } END { close("out.txt"); while ((getline l < "out.txt") > 0) print "o", l }',
        '{ print $1, length($1) | "sort -r" }',
        'BEGIN { while ((getline < "b.in") > 0) print NF, $1 }',
        'BEGIN { print x + 0, x ""; if (x == 0 && x == "") print "both" }',
        '{ a = a $1 } END { print a, length(a) }',
        '{ t = $2; $2 = ""; print; print t }',
        'BEGIN { s = "a,b,,c"; n = split(s, f, ","); for (i = 1; i <= n; i++) print i, "[" f[i] "]" }',
        '{ print; getline; print "+" $0 }',
        'BEGIN { printf "%%s %%s %%s\\n", substr("hello", 2, 3), index("hello", "ll"), length("") }',
        '{ for (i = NF; i >= 1; i--) s = s $i " "; print s; s = "" }',
        '{ print NR % 2 ? "odd" : "even", $1 }',
        'BEGIN { n = split("3 1 2", a); s = 0; for (i = 1; i <= n; i++) s += a[i]; print s, n }',
        '{ $3 = $2 + 1; print; print NF }',
        '{ print $1 "" $2, $1 + $2 }',
        'BEGIN { x["a"] = 1; x["b"] = 2; delete x["a"]; for (k in x) print k, x[k] }',
    ])

def fam_io(r):
    return r.choice([
        '{ f = "o_" NR % 2 ".txt"; print $1 > f } END { close("o_0.txt"); close("o_1.txt"); while ((getline l < "o_1.txt") > 0) print "1:", l }',
        'BEGIN { "echo 3 4" | getline; print $1 + $2; close("echo 3 4") }',
        'BEGIN { cmd = "printf \'x\\ny\\n\'"; while ((cmd | getline l) > 0) n = n l; close(cmd); print n }',
        'BEGIN { r = system("exit 3"); print "status", r }',
        '{ printf "%s\\n", $1 | "cat" } END { close("cat"); print "end" }',
        '{ print $2 > "/dev/stderr" } END { print "ok" }',
        'BEGIN { printf "a" > "p.txt"; printf "b\\n" > "p.txt"; close("p.txt"); getline l < "p.txt"; print l }',
        'BEGIN { RS = ":" } { print NR, $0 }',
        'NR == 2 { OFS = "-"; $1 = $1 } { print $1, $2 }',
        '/a/,/e/',
        '$2 > 1, $2 < 1 { print NR }',
        '{ exit NR } END { print "in end"; exit }',
        'BEGIN { exit 4 } END { print "end runs" }',
        'END { exit 2 }',
        '{ print NR ":" FNR ":" FILENAME }',
        ('END { print FILENAME, FNR, NR }', ['a.in', 'b.in']),
        ('FNR == 1 { n++ } END { print n, FNR, NR }', ['b.in', 'a.in', 'c.in']),
    ])

def fam_funcs2(r):
    return r.choice([
        'function sum(a, n,  i, s) { for (i = 1; i <= n; i++) s += a[i]; return s } { v[NR] = int($2) } END { print sum(v, NR) }',
        'function inc(a, k) { a[k]++ } { inc(c, $1) } END { for (k in c) print k, c[k] }',
        'function depth(n) { if (n == 0) return 0; return 1 + depth(n - 1) } BEGIN { print depth(50) }',
        'function join(a, n, sep,  i, s) { s = a[1]; for (i = 2; i <= n; i++) s = s sep a[i]; return s } { for (n = 1; n <= NF; n++) w[n] = $n; print join(w, NF, "-") }',
        'function swap(a, i, j,  t) { t = a[i]; a[i] = a[j]; a[j] = t } BEGIN { x[1] = "p"; x[2] = "q"; swap(x, 1, 2); print x[1], x[2] }',
        'function f(s) { sub(/a/, "A", s); return s } { print f($1), $1 }',
        'function g(n,  r) { r = ""; while (n > 0) { r = (n % 2) r; n = int(n / 2) } return r } BEGIN { print g(10), g(255) }',
        'function j(a, n,  i, s) { for (i = 1; i <= n; i++) s = s "<" a[i] ">"; return s } { n = split($0, p); print j(p, n) }',
        'function fill(a, s) { return split(s, a, ":") } { n = fill(q, $0); print n, q[1], q[n] }',
    ])

FAMILIES = [fam_io, fam_funcs2, fam_more, fam_fields, fam_seps, fam_numbers, fam_compare, fam_strings, fam_printf, fam_arrays,
            fam_getline, fam_functions, fam_control]

def program(r):
    """One program: its text, the input files it reads and whether its output is compared sorted."""
    fam = r.choice(FAMILIES)
    out = fam(r)
    inputs, sort = ['a.in'], False
    if isinstance(out, tuple) and isinstance(out[1], list):
        inputs = out[1]
    if isinstance(out, tuple):
        if fam is fam_arrays:
            sort = out[1]
        out = out[0]
    return fam.__name__, out, inputs, sort

def main():
    args = [a for a in sys.argv[1:]]
    keep = None
    if '--keep' in args:
        i = args.index('--keep')
        keep = args[i + 1]
        del args[i:i + 2]
    awkconv, tarn = (os.path.abspath(a) for a in args[:2])
    seed = int(args[2]) if len(args) > 2 else 1
    count = int(args[3]) if len(args) > 3 else 600
    r = random.Random(seed)
    print('1..%d' % count)
    failed = agreed = 0
    for i in range(1, count + 1):
        fam, text, inputs, sort = program(r)
        files = gen_inputs(r)
        with tempfile.TemporaryDirectory() as work:
            for f, body in files.items():
                open(os.path.join(work, f), 'w').write(body)
            open(os.path.join(work, 'p.awk'), 'w').write(text + '\n')
            conv, got, results = translate_and_run(awkconv, tarn, work, 'p', [], inputs, timeout=20)
            norm = (lambda o: ''.join(sorted(o.splitlines(True)))) if sort else (lambda o: o)
            problem = None
            if got is None:
                problem = 'awkconv failed (%d): %s' % (conv[0], conv[2])
            else:
                g, m = results['gawk'], results['mawk']
                if (g[0], norm(g[1])) != (m[0], norm(m[1])):
                    print('ok %d - %s # skip the awks disagree' % (i, fam))
                    continue
                agreed += 1
                if (got[0], norm(got[1])) != (g[0], norm(g[1])):
                    problem = 'awks: status %d, output:\n%s\ntarn: status %d, output:\n%s%s' % (
                        g[0], g[1], got[0], got[1], got[2])
            if problem:
                failed += 1
                print('not ok %d - %s' % (i, fam))
                print('# program: ' + text)
                for f in inputs:
                    print('# %s:\n#   %s' % (f, files[f].rstrip('\n').replace('\n', '\n#   ')))
                print('# ' + problem.rstrip('\n').replace('\n', '\n# '))
                if keep:
                    d = os.path.join(keep, 'p%d' % i)
                    os.makedirs(d, exist_ok=True)
                    for f in os.listdir(work):
                        os.replace(os.path.join(work, f), os.path.join(d, f))
            else:
                print('ok %d - %s' % (i, fam))
    print('# %d programs, %d on which the awks agree, %d differ' % (count, agreed, failed))
    sys.exit(1 if failed else 0)

if __name__ == '__main__':
    main()
