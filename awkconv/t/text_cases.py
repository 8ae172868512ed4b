#!/usr/bin/env python3
"""The translated text of the programs in text_cases.txt, compared exactly: the fixed header first, then
the text of each case and its messages on standard error (none when the case lists none)."""
import os, subprocess, sys, tempfile

awkconv, table = sys.argv[1], sys.argv[2]

HEADER = ('#!/usr/local/bin/tarn\n'
          "eval 'exec /usr/local/bin/tarn -S $0 ${1+\"$@\"}'\n"
          '    if $running_under_some_shell;\n'
          '\t\t\t# this emulates #! processing on NIH machines.\n'
          '\t\t\t# (remove #! line above if indigestible)\n'
          '\n'
          '${$1} = $2 while $ARGV[0] =~ /^([A-Za-z_][A-Za-z_0-9]*)=(.*)/s && shift;\n'
          '\t\t\t# process any FOO=bar switches\n'
          '\n')

cases = []
for line in open(table, encoding='latin-1').read().splitlines(True):
    if line.startswith('#') and not cases:
        continue
    if line.startswith('=== '):
        head = line[4:].split()
        cases.append({'name': head[0], 'switches': head[1:], 'program': '', 'stdout': '', 'stderr': ''})
        part = 'program'
    elif line in ('--- stdout\n', '--- stderr\n'):
        part = line[4:-1]
    else:
        cases[-1][part] += line

print('1..%d' % len(cases))
failed = 0
with tempfile.TemporaryDirectory() as work:
    for i, c in enumerate(cases, 1):
        path = os.path.join(work, c['name'] + '.awk')
        open(path, 'w', encoding='latin-1').write(c['program'])
        p = subprocess.run([awkconv] + c['switches'] + [c['name'] + '.awk'], cwd=work, capture_output=True)
        out, err = p.stdout.decode('latin-1'), p.stderr.decode('latin-1')
        problems = []
        if p.returncode != 0:
            problems.append('status %d' % p.returncode)
        if not out.startswith(HEADER):
            problems.append('the fixed header differs')
        elif out[len(HEADER):] != c['stdout']:
            problems.append('text:\n' + out[len(HEADER):] + 'expected:\n' + c['stdout'])
        if err != c['stderr']:
            problems.append('messages:\n' + err + 'expected:\n' + c['stderr'])
        if problems:
            failed += 1
            print('not ok %d - %s' % (i, c['name']))
            for pr in problems:
                print('# ' + pr.replace('\n', '\n# '))
        else:
            print('ok %d - %s' % (i, c['name']))
sys.exit(1 if failed else 0)
