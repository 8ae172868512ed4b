#!/bin/bash
# speed2_bench.sh: runs each job of bench/speed2.tn with tarn, bench/speed2.py with python3, bench/speed2.lua
# with lua5.4 (the jobs Lua's patterns can do) and bench_onig_patterns (Oniguruma: the pattern jobs, when it
# was built), each in a process of its own; checks every round that all print the same checksum, and prints
# each side's median seconds (the job alone), the medians of the per-round ratios tarn/python3, tarn/lua5.4
# and tarn/onig ("-" where a side lacks the job), and the peak resident size of tarn's and python3's
# processes in MB (altfail:N at two sizes shows whether the failing search's memory stays flat).
# Usage: bench/speed2_bench.sh [build-dir] [rounds] [job ...]
#   (jobs: altclass altstar classstar altfail:N gliteral nocase_utf8 nocase_ascii inthash; default all, with
#   altfail at 2500 and 5000 pairs)
set -euo pipefail

here=$(CDPATH= cd -- "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(altclass altstar classstar altfail:2500 altfail:5000 gliteral nocase_utf8 nocase_ascii inthash)
tarn=$build/tarn
onig=$build/bench/bench_onig_patterns
python=${PYTHON:-/usr/bin/python3}
lua=${LUA:-lua5.4}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
command -v "$python" >/dev/null && command -v "$lua" >/dev/null || { echo "needs $python and $lua (./build.sh installs them)" >&2; exit 1; }
[ -x "$onig" ] || echo "no $onig (install libonig-dev and build again): no Oniguruma column" >&2

lua_jobs=" altclass gliteral inthash "
onig_jobs=" altclass altstar classstar altfail gliteral nocase_utf8 nocase_ascii "

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : "inf" }'; }
# The median of the lines given, or "-" for none; with a format, printed through it.
med() { [ -n "$2" ] || { echo -; return; }; printf "$1" "$(printf '%s' "$2" | median)"; }

printf '%-13s %8s %8s %8s %8s %9s %9s %9s %8s %8s\n' job tarn python3 lua5.4 onig tarn/py tarn/lua tarn/onig "tarn MB" "py MB"
for job in "${jobs[@]}"; do
    name=${job%%:*}
    sides=(tarn python3)
    [[ $lua_jobs == *" $name "* ]] && sides+=(lua5.4)
    [[ -x $onig && $onig_jobs == *" $name "* ]] && sides+=(onig)
    declare -A sec=() rat=() kb=()
    for side in "${sides[@]}"; do sec[$side]= rat[$side]= kb[$side]=; done
    for _ in $(seq "$rounds"); do
        declare -A now=()
        for side in "${sides[@]}"; do
            case $side in
                tarn) cmd=("$tarn" "$here/speed2.tn" "$job") ;;
                python3) cmd=("$python" "$here/speed2.py" "$job") ;;
                lua5.4) cmd=("$lua" "$here/speed2.lua" "$job") ;;
                onig) cmd=("$onig" - "$job") ;;
            esac
            read -r _ sum s k < <("${cmd[@]}")
            [ "$side" = tarn ] && want=$sum
            [ "$sum" = "$want" ] || { echo "$job: $side's checksum $sum differs from tarn's $want" >&2; exit 1; }
            now[$side]=$s
            sec[$side]+="$s"$'\n' kb[$side]+="$k"$'\n'
        done
        for side in "${sides[@]}"; do
            [ "$side" = tarn ] || rat[$side]+="$(ratio "${now[tarn]}" "${now[$side]}")"$'\n'
        done
    done
    printf '%-13s %8s %8s %8s %8s %9s %9s %9s %8s %8s\n' "$job" \
        "$(med %.3f "${sec[tarn]}")" "$(med %.3f "${sec[python3]}")" "$(med %.3f "${sec[lua5.4]:-}")" "$(med %.3f "${sec[onig]:-}")" \
        "$(med %.2f "${rat[python3]}")" "$(med %.2f "${rat[lua5.4]:-}")" "$(med %.2f "${rat[onig]:-}")" \
        "$(awk '{ printf "%.1f\n", $1 / 1024 }' <<<"$(med %s "${kb[tarn]}")")" \
        "$(awk '{ printf "%.1f\n", $1 / 1024 }' <<<"$(med %s "${kb[python3]}")")"
    unset sec rat kb now
done
