#!/bin/bash
# listmem_bench.sh: peak memory (maximum resident set, from /usr/bin/time) of list jobs over 10^6 values,
# each a Tarn one-liner beside the python3 one doing the same work; the median of a few rounds. A second
# tarn binary, when given, is measured in the same run (before/after figures).
# Usage: bench/listmem_bench.sh [tarn] [rounds] [other-tarn]
set -euo pipefail

here=$(CDPATH= cd -- "$(dirname "$0")" && pwd)
tarn=${1:-$here/../build/tarn}
rounds=${2:-3}
other=${3:-}
python=${PYTHON:-/usr/bin/python3}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }

n=1000000
setup_t="my @a; push @a, \$_ * 7 % 1000003 for 1 .. $n;"
setup_p="a = [i * 7 % 1000003 for i in range(1, $n + 1)]"
# name | tarn program | python program ("A;" and "A\n" stand for the setup of the list of integers @a / a)
jobs=(
    "base|A; 1;|A
pass"
    "inthash|my %h; \$h{\"k\$_\"} = \$_ for 1 .. $n;|h = {'k%d' % i: i for i in range(1, $n + 1)}"
    "sort_num|A; my @b = sort { \$a <=> \$b } @a;|A
b = sorted(a)"
    "map_id|A; my @b = map { \$_ } @a;|A
b = [x for x in a]"
    "sort_of_map|A; my @b = sort { \$a <=> \$b } map { \$_ + 1 } @a;|A
b = sorted([x + 1 for x in a])"
    "grep_of_map|A; my @b = grep { \$_ % 3 } map { \$_ + 1 } @a;|A
b = [y for y in [x + 1 for x in a] if y % 3]"
    "hash_of_map|A; my %h = map { (\$_, \$_ + 1) } @a;|A
h = {x: x + 1 for x in a}"
    "strhash_of_map|A; my %h = map { (\"k\$_\", \"v\$_\") } @a;|A
h = {'k%d' % x: 'v%d' % x for x in a}"
)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
rounds_of() { for _ in $(seq "$rounds"); do peak_kb "$@"; done | median; }

printf '%-15s %10s %10s %10s   (peak MB)\n' job tarn "${other:+other}" python3
for job in "${jobs[@]}"; do
    name=${job%%|*} rest=${job#*|}
    stmt_t=${rest%%|*} stmt_p=${rest#*|}
    stmt_t=${stmt_t/#A;/$setup_t} stmt_p=${stmt_p/#A$'\n'/$setup_p$'\n'}
    t=$(rounds_of "$tarn" -e "$stmt_t")
    o=""
    [ -n "$other" ] && o=$(rounds_of "$other" -e "$stmt_t")
    p=$(rounds_of "$python" -c "$stmt_p")
    printf '%-15s %10.1f %10s %10.1f\n' "$name" "$(echo "$t / 1024" | bc -l)" \
        "${o:+$(printf '%.1f' "$(echo "$o / 1024" | bc -l)")}" "$(echo "$p / 1024" | bc -l)"
done
