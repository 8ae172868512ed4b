#!/bin/bash
# awk_bench.sh: three programs of the translator's corpus (a group-by sum, a word count, bytes per key
# with $NF) translated by awkconv and run by tarn on a big input, beside gawk --posix and mawk running the
# programs themselves, in one run. Checks that the three agree (sorted: for-in order is free), then prints
# each one's median cpu seconds and the ratios of tarn to each awk.
# Usage: bench/awk_bench.sh [build-dir] [rounds] [input-MB]   (input-MB default 100)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-3}
mb=${3:-100}
corpus=$here/../awkconv/t/corpus
[ -x "$build/tarn" ] && [ -x "$build/awkconv" ] || { echo "no $build/tarn or $build/awkconv: build first" >&2; exit 1; }
work=$(mktemp -d /tmp/awk_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/awk_gen.py" "$mb" > "$work/input.txt"

cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    mawk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | mawk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "job               tarn     gawk     mawk  tarn/gawk tarn/mawk   (cpu seconds, medians of $rounds; input $mb MB)"
for prog in group_sum word_count log_bytes_per_ip; do
    "$build/awkconv" "$corpus/$prog.awk" > "$work/$prog.tn" 2>/dev/null
    cmds=("$build/tarn $work/$prog.tn $work/input.txt" "gawk --posix -f $corpus/$prog.awk $work/input.txt"
          "mawk -f $corpus/$prog.awk $work/input.txt")
    first=$(${cmds[0]} | sort)
    for c in "${cmds[@]:1}"; do
        [ "$(${c} | sort)" = "$first" ] || { echo "$prog: '$c' differs from the translation" >&2; exit 1; }
    done
    line=$(printf '%-16s' "$prog")
    for i in 0 1 2; do
        times=()
        for _ in $(seq "$rounds"); do times+=("$(cpu ${cmds[$i]})"); done
        med[$i]=$(printf '%s\n' "${times[@]}" | median)
        line+=$(printf ' %8s' "${med[$i]}")
    done
    line+=$(mawk -v a="${med[0]}" -v b="${med[1]}" -v c="${med[2]}" 'BEGIN { printf "  %9.2f %9.2f", a / b, a / c }')
    echo "$line"
done
