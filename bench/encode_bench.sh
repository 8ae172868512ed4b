#!/bin/bash
# encode_bench.sh: UTF-8 decoded, encoded into Latin-1, UTF-16LE and Shift_JIS, decoded again and encoded
# back to UTF-8 (bench/encode.tn with Encode, bench/encode.py with python3's codecs), each set a job; checks
# that both print the same line and prints the median cpu seconds of each and of the ratio tarn/python3.
# Usage: bench/encode_bench.sh [build-dir] [rounds] [megabytes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
mb=${3:-50}
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-9s %9s %9s %12s\n' set tarn python3 tarn/python3
for set in latin1 utf16le sjis; do
    t_cmd="$tarn -I$build/lib $here/encode.tn $set $mb" p_cmd="$python $here/encode.py $set $mb"
    out=$($t_cmd)
    [ "$out" = "$($p_cmd)" ] || { echo "$set: python3 prints something else: $out" >&2; exit 1; }
    t=() p=() r=()
    for _ in $(seq "$rounds"); do
        a=$(cpu $t_cmd) b=$(cpu $p_cmd)
        t+=("$a") p+=("$b") r+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
    done
    printf '%-9s %9s %9s %12.2f\n' "$set" "$(printf '%s\n' "${t[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" \
        "$(printf '%s\n' "${r[@]}" | median)"
done
