#!/bin/bash
# io_bench.sh: reads a 200 MB text file line by line and writes it back through the I/O library, beside cat and
# wc -l on the same file (the limit) and python3 doing the same line loop, all in one run; prints MB/s and ratios.
# Usage: bench/io_bench.sh [build-dir] [size-in-MB]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
size_mb=${2:-200}
bench=$build/bench/bench_io_bench
[ -x "$bench" ] || { echo "no $bench: build first (cmake --build $build)" >&2; exit 1; }

work=$(mktemp -d /tmp/io_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
in=$work/in.txt
out=$work/out.txt

# Lines of 1 to 14 words of 2 to 10 letters: the same text on every run.
python3 "$here/gen_text.py" "$in" "$size_mb"
bytes=$(stat -c %s "$in")
cat "$in" >/dev/null # into the page cache

# Best of five runs of a command, in seconds.
best() {
    local best=999 t
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if (($(echo "$t < $best" | bc -l))); then best=$t; fi
    done
    echo "$best"
}

py_read() {
    python3 -c '
import sys
n = 0
with open(sys.argv[1], "rb") as f:
    for line in f:
        n += 1
' "$in"
}
py_copy() {
    python3 -c '
import sys
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "wb") as o:
    for line in f:
        o.write(line)
' "$in" "$out"
}
tarn_secs() { "$bench" "$@" | sed -n 's/.*lines, \([0-9.]*\) s.*/\1/p'; }

t_cat=$(best cat "$in")
t_catw=$(best sh -c "cat '$in' > '$out'")
t_wc=$(best wc -l "$in")
t_pyr=$(best py_read)
t_pyc=$(best py_copy)
t_tr=$(tarn_secs read "$in")
t_tc=$(tarn_secs copy "$in" "$out")
cmp -s "$in" "$out" || { echo "the copy differs from the input" >&2; exit 1; }

mbs() { echo "$bytes / 1000000 / $1" | bc -l | xargs printf '%.0f'; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }

printf '%-34s %8s %8s\n' "work ($((bytes / 1000000)) MB, best of 5)" "seconds" "MB/s"
printf '%-34s %8.3f %8s\n' "cat > /dev/null" "$t_cat" "$(mbs "$t_cat")"
printf '%-34s %8.3f %8s\n' "wc -l" "$t_wc" "$(mbs "$t_wc")"
printf '%-34s %8.3f %8s\n' "tarn: read lines" "$t_tr" "$(mbs "$t_tr")"
printf '%-34s %8.3f %8s\n' "python3: read lines" "$t_pyr" "$(mbs "$t_pyr")"
printf '%-34s %8.3f %8s\n' "cat > file" "$t_catw" "$(mbs "$t_catw")"
printf '%-34s %8.3f %8s\n' "tarn: read lines, write them back" "$t_tc" "$(mbs "$t_tc")"
printf '%-34s %8.3f %8s\n' "python3: read lines, write back" "$t_pyc" "$(mbs "$t_pyc")"
echo
echo "read: tarn / wc -l = $(ratio "$t_tr" "$t_wc")   (goal <= 1.5)"
echo "read: python3 / tarn = $(ratio "$t_pyr" "$t_tr")   (goal > 1)"
echo "copy: tarn / cat = $(ratio "$t_tc" "$t_catw")   python3 / tarn = $(ratio "$t_pyc" "$t_tc")"
