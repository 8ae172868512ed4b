#!/bin/bash
# compress_bench.sh: Deflatekit and Bwtstream beside gzip(1), bzip2(1) and python3's zlib and bz2, in one
# run: deflate (gzip data, level 6) and inflate of a text file, bzip2 (level 9) and bunzip2 of a smaller
# one. Each program's output is checked first (what is compressed decompresses to the input with the
# system tool, what is decompressed equals the input), then each one's median cpu seconds and the ratios
# are printed.
# Usage: bench/compress_bench.sh [build-dir] [rounds] [deflate-MB] [bzip2-MB]   (defaults 3, 100, 20)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-3}
mb=${3:-100}
bzmb=${4:-20}
tarn="$build/tarn -I$build/lib"
python=${PYTHON:-/usr/bin/python3}
[ -x "$build/tarn" ] || { echo "no $build/tarn: build first" >&2; exit 1; }
dir=$(mktemp -d /tmp/compress_bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$python" "$here/gen_text.py" "$dir/text" "$mb"
head -c "$((bzmb * 1000 * 1000))" "$dir/text" > "$dir/small"
gzip -6 -c "$dir/text" > "$dir/text.gz"
bzip2 -9 -c "$dir/small" > "$dir/small.bz2"

cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time bash -c "$1" >/dev/null 2>&1; } 2>&1 )
    awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# job name, the check run on $dir/out after each command, then the commands (tarn's first), each writing
# $dir/out
job() {
    local name=$1 check=$2; shift 2
    local cmds=("$@") i
    for c in "${cmds[@]}"; do
        bash -c "$c"
        bash -c "$check" || { echo "$name: the output of '$c' is wrong" >&2; exit 1; }
    done
    local -a times med
    for i in "${!cmds[@]}"; do
        times=()
        for _ in $(seq "$rounds"); do times+=("$(cpu "${cmds[$i]}")"); done
        med[$i]=$(printf '%s\n' "${times[@]}" | median)
    done
    local line
    line=$(printf '%-8s' "$name")
    for i in "${!cmds[@]}"; do line+=$(printf ' %9s' "${med[$i]}"); done
    for i in "${!cmds[@]}"; do
        [ "$i" -eq 0 ] && continue
        line+=$(printf ' %9.2f' "$(awk -v a="${med[0]}" -v b="${med[$i]}" 'BEGIN { print a / b }')")
    done
    echo "$line"
}

echo "job          tarn      tool   python3 tarn/tool   tarn/py   (cpu seconds, medians of $rounds; $mb MB, bzip2 $bzmb MB)"
job deflate "gzip -dc $dir/out | cmp -s - $dir/text" \
    "$tarn $here/compress.tn deflate $dir/text $dir/out" "gzip -6 -c $dir/text > $dir/out" \
    "$python $here/compress.py deflate $dir/text $dir/out"
job inflate "cmp -s $dir/out $dir/text" \
    "$tarn $here/compress.tn inflate $dir/text.gz $dir/out" "gzip -dc $dir/text.gz > $dir/out" \
    "$python $here/compress.py inflate $dir/text.gz $dir/out"
job bzip2 "bzip2 -dc $dir/out | cmp -s - $dir/small" \
    "$tarn $here/compress.tn bzip2 $dir/small $dir/out" "bzip2 -9 -c $dir/small > $dir/out" \
    "$python $here/compress.py bzip2 $dir/small $dir/out"
job bunzip2 "cmp -s $dir/out $dir/small" \
    "$tarn $here/compress.tn bunzip2 $dir/small.bz2 $dir/out" "bzip2 -dc $dir/small.bz2 > $dir/out" \
    "$python $here/compress.py bunzip2 $dir/small.bz2 $dir/out"
