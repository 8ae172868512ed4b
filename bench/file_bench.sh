#!/bin/bash
# file_bench.sh: the file jobs of bench/ (lines, words, copy, blocks: NAME.tn beside NAME.py and NAME.lua) on a
# text file of SIZE MB written for the run, each beside the system tool doing the same work (wc -l, wc -lw,
# cat > file, cat > file). Checks that the programs agree, then prints each one's median cpu seconds (user +
# system, whole process) and the medians of the per-round ratios tarn/python3, tarn/lua5.4 and tarn/tool.
# Usage: bench/file_bench.sh [build-dir] [rounds] [size-in-MB] [job ...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
size_mb=${3:-200}
shift $(( $# > 3 ? 3 : $# ))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(lines words copy blocks)
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
lua=${LUA:-lua5.4}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
command -v "$python" >/dev/null && command -v "$lua" >/dev/null || { echo "needs $python and $lua (./build.sh installs them)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/file_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/in.txt
out=$work/out.txt

# Lines of 1 to 14 words of 2 to 10 letters: the same text on every run.
"$python" "$here/gen_text.py" "$in" "$size_mb"
cat "$in" >/dev/null # into the page cache

cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }

printf '%-7s %8s %8s %8s %8s %-10s %8s %8s %8s\n' job tarn python3 lua5.4 tool "(tool)" tarn/py tarn/lua tarn/tool
for job in "${jobs[@]}"; do
    case $job in
        lines) tool=(wc -l "$in") tname="wc -l" args=("$in") ;;
        words) tool=(wc -lw "$in") tname="wc -lw" args=("$in") ;;
        copy | blocks) tool=(sh -c "cat '$in' > '$out'") tname="cat>file" args=("$in" "$out") ;;
        *) echo "no job $job" >&2; exit 1 ;;
    esac
    cmds=("$tarn $here/$job.tn" "$python $here/$job.py" "$lua $here/$job.lua")
    want=$(${cmds[0]} "${args[@]}")
    [ "$want" = "$(${cmds[1]} "${args[@]}")" ] || { echo "$job: python3 prints something else" >&2; exit 1; }
    [ "$want" = "$(${cmds[2]} "${args[@]}")" ] || { echo "$job: lua5.4 prints something else" >&2; exit 1; }
    case $job in
        lines) [ "$want" = "lines $(wc -l <"$in")" ] || { echo "lines: wc -l counts otherwise" >&2; exit 1; } ;;
        words) [ "$want" = "$(wc -lw <"$in" | awk '{ print "lines " $1 " words " $2 }')" ] || { echo "words: wc counts otherwise" >&2; exit 1; } ;;
        *) ${cmds[0]} "${args[@]}" >/dev/null; cmp -s "$in" "$out" || { echo "$job: the copy differs" >&2; exit 1; } ;;
    esac
    t=() p=() l=() s=() rp=() rl=() rs=()
    for _ in $(seq "$rounds"); do
        a=$(cpu ${cmds[0]} "${args[@]}") b=$(cpu ${cmds[1]} "${args[@]}") c=$(cpu ${cmds[2]} "${args[@]}") d=$(cpu "${tool[@]}")
        t+=("$a") p+=("$b") l+=("$c") s+=("$d")
        rp+=("$(ratio "$a" "$b")") rl+=("$(ratio "$a" "$c")") rs+=("$(ratio "$a" "$d")")
    done
    printf '%-7s %8s %8s %8s %8s %-10s %8.2f %8.2f %8.2f\n' "$job" \
        "$(printf '%s\n' "${t[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" "$(printf '%s\n' "${l[@]}" | median)" \
        "$(printf '%s\n' "${s[@]}" | median)" "($tname)" \
        "$(printf '%s\n' "${rp[@]}" | median)" "$(printf '%s\n' "${rl[@]}" | median)" "$(printf '%s\n' "${rs[@]}" | median)"
done
