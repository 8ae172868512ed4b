#!/usr/bin/env bash
# Compiles chains 100000 links long: a ?: chain, which is also run, and chains of hash and array
# subscripts through references, which are only compiled (the structure they would build is that
# deep too). Each link must cost the compiler a bounded amount of work: a chain whose links each
# re-walk the ones before would not finish here in any reasonable time.
# The tree of such a chain is as deep as the chain is long, and the walks that recurse over a tree
# are not what is tested here: the native stack is made as large as the system allows.
# usage: long_chains.sh path/to/tarn
set -u
ulimit -s unlimited 2>/dev/null || ulimit -s "$(ulimit -H -s)"
tarn=$1
n=100000
faults=0
check() { # what switches expected-output generator...
  local what=$1 switches=$2 want=$3 got
  shift 3
  got=$("$@" | "$tarn" $switches - 2>&1)
  if [ "$got" != "$want" ]; then
    echo "$what: expected \"$want\", got:"
    printf '%s\n' "$got" | head -5 | sed 's/^/    /'
    faults=$((faults + 1))
  fi
}
conditional() { # the last test of the chain is the one that holds
  printf 'my $a = %d; my $x = ' $((n - 1))
  seq 0 $((n - 1)) | sed 's/.*/$a == & ? & :/' | tr '\n' ' '
  printf -- ' -1;\nprint "$x\\n";\n'
}
subscripts() { # link count: the link's text repeated count times after $r, assigned to
  printf 'my $r; $r'
  yes -- "$1" | head -n "$2" | tr -d '\n'
  printf ' = 7;\n'
}
check "?: chain" "" $((n - 1)) conditional
check "hash subscript chain" -c "- syntax OK" subscripts '->{a}' $n
check "array subscript chain" -c "- syntax OK" subscripts '->[0]' $n
check "mixed subscript chain" -c "- syntax OK" subscripts '->{a}[0]' $((n / 2))
exit $((faults > 0))
