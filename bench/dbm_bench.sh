#!/bin/bash
# dbm_bench.sh: COUNT stores and fetches (default 10^6) in each DBM module's tied hash beside python3's
# dbm modules doing the same, checks that both print the same checksum, and prints each one's seconds
# (user + system) and the ratio. Usage: bench/dbm_bench.sh [build-dir] [count]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
count=${2:-1000000}
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >"$work/out" 2>&1; } 2>&1 )
    awk '{ printf "%.2f\n", $1 + $2 }' <<<"$t"
}
printf '%-12s %-10s %9s %9s %8s\n' module python3 tarn python3 ratio
# Each tarn module beside the python3 module over the same library (Splitpage's has none: dbm.dumb).
for pair in Gnudbmtie:gnu Classicdbm:gnu Unixdbm:ndbm Berkeleydbm:ndbm Splitpage:dumb; do
    mod=${pair%%:*} py=${pair#*:}
    rm -rf "$work"/db*
    t=$(cpu "$tarn" -I"$build/lib" "$here/dbmtie.tn" "$mod" "$work" "$count")
    out_t=$(cat "$work/out")
    rm -rf "$work"/db*
    p=$(cpu "$python" "$here/dbmtie.py" "$py" "$work" "$count")
    [ "$out_t" = "$(cat "$work/out")" ] || { echo "$mod: the two print different checksums" >&2; exit 1; }
    printf '%-12s %-10s %9s %9s %8.2f\n' "$mod" "dbm.$py" "$t" "$p" "$(awk -v a="$t" -v b="$p" 'BEGIN { print a / b }')"
done
