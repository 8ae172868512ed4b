#!/bin/bash
# speed2_bench.sh: runs bench/speed2.tn with tarn and bench/speed2.py with python3 for each job, checks
# that both print the same checksum, and prints each side's median seconds (the job alone) and the median
# of the per-round ratios tarn/python3.
# Usage: bench/speed2_bench.sh [build-dir] [rounds] [job ...]
#   (jobs: altclass gliteral nocase_utf8 nocase_ascii inthash; default all)
set -euo pipefail

here=$(CDPATH= cd -- "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(altclass gliteral nocase_utf8 nocase_ascii inthash)
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-13s %9s %9s %12s\n' job tarn python3 tarn/python3
for job in "${jobs[@]}"; do
    t=() p=() r=()
    for _ in $(seq "$rounds"); do
        read -r _ sum_t sec_t < <("$tarn" "$here/speed2.tn" "$job")
        read -r _ sum_p sec_p < <("$python" "$here/speed2.py" "$job")
        [ "$sum_t" = "$sum_p" ] || { echo "$job: checksums differ ($sum_t, $sum_p)" >&2; exit 1; }
        t+=("$sec_t") p+=("$sec_p")
        r+=("$(awk -v a="$sec_t" -v b="$sec_p" 'BEGIN { print (b > 0) ? a / b : "inf" }')")
    done
    printf '%-13s %9s %9s %12.2f\n' "$job" "$(printf '%s\n' "${t[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" \
        "$(printf '%s\n' "${r[@]}" | median)"
done
