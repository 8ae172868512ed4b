#!/bin/bash
# canon_bench.sh: the normalization benchmark. Writes the mixed text (bench/canon_gen.py, the same bytes every
# run) into a temporary directory, then runs bench/canon.tn with tarn (Canonform) and bench/canon.py with
# python3 (unicodedata.normalize) over it, each printing "job checksum cpu-seconds" per job; stops if the
# checksums differ, and prints each job's median seconds and the median of the per-round ratios tarn/python3.
# Usage: bench/canon_bench.sh [build-dir] [rounds] [job ...]   (jobs: NFC NFD NFKC NFKD; default NFC NFD;
#   MB=size of the text in MB, default 10)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(NFC NFD)
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
command -v "$python" >/dev/null || { echo "needs $python" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
text=$dir/text.txt
"$python" "$here/canon_gen.py" "$text" "${MB:-10}"

round() {
    "$tarn" "$here/canon.tn" "$text" "${jobs[@]}" >"$dir/tarn.$1"
    "$python" "$here/canon.py" "$text" "${jobs[@]}" >"$dir/python3.$1"
    cmp -s <(cut -d' ' -f1,2 "$dir/tarn.$1") <(cut -d' ' -f1,2 "$dir/python3.$1") || {
        echo "round $1: python3's checksums differ from tarn's:" >&2
        paste -d' ' <(cut -d' ' -f1,2 "$dir/tarn.$1") <(cut -d' ' -f2 "$dir/python3.$1") >&2
        exit 1
    }
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v j="$1" '$1 == j { print $3 }' "$dir/$2".*; }
ratios() {
    for r in $(seq "$rounds"); do
        paste <(awk -v j="$1" '$1 == j { print $3 }' "$dir/tarn.$r") <(awk -v j="$1" '$1 == j { print $3 }' "$dir/python3.$r")
    done | awk '{ print ($2 > 0) ? $1 / $2 : "inf" }'
}

for r in $(seq "$rounds"); do round "$r"; done

printf '%-6s %9s %9s %12s\n' job tarn python3 tarn/python3
for job in "${jobs[@]}"; do
    printf '%-6s %9.3f %9.3f %12.2f\n' "$job" "$(seconds "$job" tarn | median)" "$(seconds "$job" python3 | median)" \
        "$(ratios "$job" python3 | median)"
done
