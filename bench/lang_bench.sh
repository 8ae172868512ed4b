#!/bin/bash
# lang_bench.sh: runs each script job of bench/ (NAME.tn beside NAME.py and NAME.lua, doing the same work) with
# tarn, python3 and lua5.4 in turn, checks that the three print the same line, and prints each one's median
# seconds (user + system, whole process) and the medians of the per-round ratios tarn/python3 and tarn/lua5.4.
# Usage: bench/lang_bench.sh [build-dir] [rounds] [job ...]   (jobs: sort:num sort:str strings lists fib calls method
# closure loop while nested hash interp pack; a job NAME:ARG runs NAME's programs with the argument ARG)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(sort:num sort:str strings lists fib calls method closure loop while nested hash interp pack)
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
lua=${LUA:-lua5.4}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
command -v "$python" >/dev/null && command -v "$lua" >/dev/null || { echo "needs $python and $lua (./build.sh installs them)" >&2; exit 1; }

# The cpu seconds of one run of a command, its output thrown away.
cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-9s %9s %9s %9s %12s %10s\n' job tarn python3 lua5.4 tarn/python3 tarn/lua
for job in "${jobs[@]}"; do
    name=${job%%:*} arg=${job#"$name"}
    arg=${arg#:}
    cmds=("$tarn $here/$name.tn $arg" "$python $here/$name.py $arg" "$lua $here/$name.lua $arg")
    out_t=$(${cmds[0]})
    [ "$out_t" = "$(${cmds[1]})" ] || { echo "$job: python3 prints something else" >&2; exit 1; }
    [ "$out_t" = "$(${cmds[2]})" ] || { echo "$job: lua5.4 prints something else" >&2; exit 1; }
    t=() p=() l=() rp=() rl=()
    for _ in $(seq "$rounds"); do
        a=$(cpu ${cmds[0]}) b=$(cpu ${cmds[1]}) c=$(cpu ${cmds[2]})
        t+=("$a") p+=("$b") l+=("$c")
        rp+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
        rl+=("$(awk -v a="$a" -v c="$c" 'BEGIN { print a / c }')")
    done
    printf '%-9s %9s %9s %9s %12.2f %10.2f\n' "$job" \
        "$(printf '%s\n' "${t[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" "$(printf '%s\n' "${l[@]}" | median)" \
        "$(printf '%s\n' "${rp[@]}" | median)" "$(printf '%s\n' "${rl[@]}" | median)"
done
