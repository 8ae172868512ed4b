#!/bin/bash
# digest_bench.sh: the digest and data-utility modules beside the system tools and python3, in one run: SHA-256
# and MD5 of a big file beside sha256sum, md5sum and hashlib; sum, max and first over 10^7 numbers beside
# python3's builtins; the structure printer over 10^5 nodes beside pprint. Checks that the programs agree,
# then prints each one's median cpu seconds and the median ratios.
# Usage: bench/digest_bench.sh [build-dir] [rounds] [file-MB]   (file-MB default 200)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-3}
mb=${3:-200}
tarn="$build/tarn -I$build/lib"
python=${PYTHON:-/usr/bin/python3}
[ -x "$build/tarn" ] || { echo "no $build/tarn: build first" >&2; exit 1; }
file=$(mktemp /tmp/digest_bench.XXXXXX)
trap 'rm -f "$file"' EXIT
head -c "$((mb * 1024 * 1024))" /dev/urandom > "$file"

cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# job name, then the commands: tarn's first, each other one compared with it
job() {
    local name=$1; shift
    local cmds=("$@") first out
    # a digest tool prints the file name after the digest: the digest is compared
    local fields='{ print }'
    case $name in sha256|md5) fields='{ print $1 }' ;; esac
    first=$(${cmds[0]} | awk "$fields")
    for c in "${cmds[@]:1}"; do
        out=$(${c} | awk "$fields")
        [ "$out" = "$first" ] || { echo "$name: '$c' prints '$out', tarn '$first'" >&2; exit 1; }
    done
    local -a times
    local line="" i
    for i in "${!cmds[@]}"; do
        times=()
        for _ in $(seq "$rounds"); do times+=("$(cpu ${cmds[$i]})"); done
        med[$i]=$(printf '%s\n' "${times[@]}" | median)
    done
    line=$(printf '%-8s' "$name")
    for i in "${!cmds[@]}"; do line+=$(printf ' %9s' "${med[$i]}"); done
    for i in "${!cmds[@]}"; do
        [ "$i" -eq 0 ] && continue
        line+=$(printf ' %8.2f' "$(awk -v a="${med[0]}" -v b="${med[$i]}" 'BEGIN { print a / b }')")
    done
    echo "$line"
}

echo "job         tarn   tool/py  python3  tarn/tool tarn/py   (cpu seconds, medians of $rounds; file $mb MB)"
job sha256 "$tarn $here/digest.tn 256 $file" "sha256sum $file" "$python $here/digest.py sha256 $file"
job md5 "$tarn $here/digest.tn md5 $file" "md5sum $file" "$python $here/digest.py md5 $file"
echo "job         tarn   python3  tarn/py"
job seqops "$tarn $here/seqops.tn" "$python $here/seqops.py"
# -P: bench/ holds a copy.py of its own, which must not shadow the library module pprint imports
job dumper "$tarn $here/dumper.tn" "$python -P $here/dumper.py"
