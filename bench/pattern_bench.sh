#!/bin/bash
# pattern_bench.sh: the pattern benchmark. Writes the log text (bench/patterns_gen.py, the same bytes every run)
# into a temporary directory, then runs bench/patterns.tn with tarn, bench/patterns.py with python3 and
# bench_onig_patterns (Oniguruma) over it, each printing "job checksum cpu-seconds" per job; stops if the
# checksums differ, and prints each job's median seconds and the medians of the per-round ratios
# tarn/python3 and tarn/onig.
# Usage: bench/pattern_bench.sh [build-dir] [rounds] [job ...]
#   (jobs: literal alternation dates nocase split subst; default all; MB=size of the text in
#   MB, default 50)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(literal alternation dates nocase split subst)
tarn=$build/tarn
onig=$build/bench/bench_onig_patterns
python=${PYTHON:-/usr/bin/python3}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
[ -x "$onig" ] || { echo "no $onig: install libonig-dev and build again" >&2; exit 1; }
command -v "$python" >/dev/null || { echo "needs $python" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
text=$dir/log.txt
"$python" "$here/patterns_gen.py" "$text" "${MB:-50}"

# One round: each side's "job checksum seconds" lines, into $dir/SIDE.R.
round() {
    "$tarn" "$here/patterns.tn" "$text" "${jobs[@]}" >"$dir/tarn.$1"
    "$python" "$here/patterns.py" "$text" "${jobs[@]}" >"$dir/python3.$1"
    "$onig" "$text" "${jobs[@]}" >"$dir/onig.$1"
    for side in python3 onig; do
        cmp -s <(cut -d' ' -f1,2 "$dir/tarn.$1") <(cut -d' ' -f1,2 "$dir/$side.$1") || {
            echo "round $1: $side's checksums differ from tarn's:" >&2
            paste -d' ' <(cut -d' ' -f1,2 "$dir/tarn.$1") <(cut -d' ' -f2 "$dir/$side.$1") >&2
            exit 1
        }
    done
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v j="$1" '$1 == j { print $3 }' "$dir/$2".*; }
ratios() {
    for r in $(seq "$rounds"); do
        paste <(awk -v j="$1" '$1 == j { print $3 }' "$dir/tarn.$r") <(awk -v j="$1" '$1 == j { print $3 }' "$dir/$2.$r")
    done | awk '{ print ($2 > 0) ? $1 / $2 : "inf" }'
}

for r in $(seq "$rounds"); do round "$r"; done

printf '%-12s %9s %9s %9s %12s %10s\n' job tarn python3 onig tarn/python3 tarn/onig
for job in "${jobs[@]}"; do
    printf '%-12s %9.3f %9.3f %9.3f %12.2f %10.2f\n' "$job" \
        "$(seconds "$job" tarn | median)" "$(seconds "$job" python3 | median)" "$(seconds "$job" onig | median)" \
        "$(ratios "$job" python3 | median)" "$(ratios "$job" onig | median)"
done
