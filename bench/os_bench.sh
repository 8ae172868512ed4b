#!/bin/bash
# os_bench.sh: the system-binding modules' jobs beside python3 (and the shell), each program printing the
# same line: glob (the names of a directory of 100 000 files through the glob operator, python3's glob.glob
# and the shell's own expansion) and echo (10^5 messages of 16 bytes echoed over a loopback TCP connection).
# Prints each one's median seconds (user + system, whole process) and the median ratio to the fastest.
# Usage: bench/os_bench.sh [build-dir] [rounds] [files] [messages]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
files=${3:-100000}
messages=${4:-100000}
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
export LC_ALL=C

dir=$(mktemp -d /tmp/tarn-os-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && "$python" -c "
import sys
for i in range($files): open('f%06d.dat' % i, 'w').close()
open('other.txt', 'w').close()")

cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# one job: its name, then the commands; the first command's line is the one the others must print
run() {
    local job=$1
    shift
    local cmds=("$@") want i
    want=$(eval "${cmds[0]}")
    for ((i = 1; i < ${#cmds[@]}; i++)); do
        [ "$want" = "$(eval "${cmds[$i]}")" ] || { echo "$job: '${cmds[$i]}' prints something else" >&2; exit 1; }
    done
    local -a times
    for ((i = 0; i < ${#cmds[@]}; i++)); do
        times[$i]=$(for _ in $(seq "$rounds"); do cpu bash -c "${cmds[$i]}"; done | median)
    done
    local best=${times[0]}
    for t in "${times[@]}"; do best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (a < b) ? a : b }'); done
    for ((i = 0; i < ${#cmds[@]}; i++)); do
        printf '%-6s %-10s %8s %8.2f\n' "$job" "${labels[$i]}" "${times[$i]}" \
            "$(awk -v a="${times[$i]}" -v b="$best" 'BEGIN { print (b > 0) ? a / b : 1 }')"
    done
}

printf '%-6s %-10s %8s %8s\n' job program seconds /fastest
labels=(tarn python3 shell)
run glob "$tarn $here/glob_dir.tn $dir" "$python $here/glob_dir.py $dir" \
    "cd $dir && set -- *.dat && echo \$# \$1 \${!#}"
labels=(tarn python3)
run echo "$tarn -I$build/lib $here/echo.tn $messages" "$python $here/echo.py $messages"
