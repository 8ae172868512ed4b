#!/usr/bin/env python3
"""Behaviour of translated awk programs: each corpus program is translated by awkconv and run by tarn on
its input files, and the output and exit status are compared with those of gawk --posix and mawk running
the program itself. A program whose translation is known to differ has NAME.expect, the output the
translation gives, and NAME.why, the reason; then the two awks must agree with each other and differ
from NAME.expect, so that the difference stays the documented one.

Directives in a program's first lines: "# input: FILE..." (relative to the corpus directory, where the
programs run), "# switches: ..." (given to awkconv and to the awks alike), "# sorted" (output lines
are compared in sorted order: the order of for-in loops is not defined)."""
import os, shutil, subprocess, sys, tempfile

AWKS = (['gawk', '--posix'], ['mawk'])

def run(cmd, cwd, timeout=60):
    """Status, output and error text of cmd run in cwd; a run past the time limit gives status -9."""
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return -9, '', 'timed out after %d s\n' % timeout
    return p.returncode, p.stdout.decode('latin-1'), p.stderr.decode('latin-1')

def directives(path):
    d = {'input': [], 'switches': [], 'sorted': False}
    for line in open(path):
        if not line.startswith('#'):
            break
        text = line[1:].strip()
        if text.startswith('input:'):
            d['input'] = text[6:].split()
        elif text.startswith('switches:'):
            d['switches'] = text[9:].split()
        elif text == 'sorted':
            d['sorted'] = True
    return d

def norm(out, d):
    return ''.join(sorted(out.splitlines(True))) if d['sorted'] else out

def translate_and_run(awkconv, tarn, work, name, switches, inputs, timeout=60):
    """Translate NAME.awk in work and run the result by tarn on inputs; then run the program itself by
    each awk. Returns (awkconv result, tarn result or None, {awk: result}); output files (*.txt in
    work) are removed before each awk runs so that appends start afresh."""
    prog = name + '.awk'
    conv = run([awkconv] + switches + [prog], work, timeout)
    if conv[0] != 0:
        return conv, None, {}
    open(os.path.join(work, name + '.tn'), 'w', encoding='latin-1').write(conv[1])
    got = run([tarn, name + '.tn'] + inputs, work, timeout)
    results = {}
    for awk in AWKS:
        for f in os.listdir(work):
            if f.endswith('.txt'):
                os.remove(os.path.join(work, f))
        results[awk[0]] = run(awk + switches + ['-f', prog] + inputs, work, timeout)
    return conv, got, results

def main():
    awkconv, tarn, corpus = (os.path.abspath(a) for a in sys.argv[1:4])
    only = sys.argv[4:]

    names = sorted(f[:-4] for f in os.listdir(corpus) if f.endswith('.awk'))
    if only:
        names = [n for n in names if n in only]
    print('1..%d' % len(names))
    failed = 0
    for i, name in enumerate(names, 1):
        d = directives(os.path.join(corpus, name + '.awk'))
        with tempfile.TemporaryDirectory() as work:
            shutil.copytree(os.path.join(corpus, 'data'), os.path.join(work, 'data'))
            shutil.copy(os.path.join(corpus, name + '.awk'), work)
            conv, got, results = translate_and_run(awkconv, tarn, work, name, d['switches'], d['input'])
            problems = []
            if got is None:
                problems.append('awkconv failed (%d): %s' % (conv[0], conv[2]))
            else:
                expect = os.path.join(corpus, name + '.expect')
                if os.path.exists(expect):
                    want = open(expect, encoding='latin-1').read()
                    if norm(results['gawk'][1], d) != norm(results['mawk'][1], d):
                        problems.append('gawk and mawk disagree')
                    if norm(got[1], d) != norm(want, d):
                        problems.append('translation gives:\n' + got[1] + 'documented:\n' + want)
                    if norm(want, d) == norm(results['gawk'][1], d):
                        problems.append('the documented difference is gone: the awks print the same')
                else:
                    for awk, res in results.items():
                        if norm(got[1], d) != norm(res[1], d) or got[0] != res[0]:
                            problems.append('%s: status %d, output:\n%s\ntarn: status %d, output:\n%s%s' %
                                            (awk, res[0], res[1], got[0], got[1], got[2]))
            if problems:
                failed += 1
                print('not ok %d - %s' % (i, name))
                for p in problems:
                    print('# ' + p.replace('\n', '\n# '))
            else:
                print('ok %d - %s' % (i, name))
                why = os.path.join(corpus, name + '.why')
                if os.path.exists(why):
                    print('# documented difference: ' + open(why).read().strip())
    sys.exit(1 if failed else 0)

if __name__ == '__main__':
    main()
