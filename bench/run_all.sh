#!/bin/bash
# run_all.sh: every script benchmark of bench/ in one run: the language jobs (sort, strings, lists, calls,
# fib, methods, closures, the loop, hashes, interpolation, pack) beside python3 and lua5.4, the file jobs
# beside python3, lua5.4 and the system tools, and the pattern jobs beside python3's re and Oniguruma (when
# bench_onig_patterns was built), and the speed2 jobs (one-character alternations, a failing alternation's
# search at two sizes, literal //g, /i on decoded text, integer-keyed hashes) beside python3, lua5.4 where
# Lua's patterns fit and Oniguruma. Each runner checks that the programs agree before it times them.
# Usage: bench/run_all.sh [build-dir] [rounds]   (FILE_MB: the file jobs' text size, default 200; MB: the
# pattern jobs' text size, default 50)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}

echo "== language jobs (cpu seconds, medians of $rounds rounds)"
"$here/lang_bench.sh" "$build" "$rounds"
echo
echo "== file jobs"
"$here/file_bench.sh" "$build" "$rounds" "${FILE_MB:-200}"
echo
echo "== pattern jobs"
"$here/pattern_bench.sh" "$build" "$rounds"
echo
echo "== speed2 jobs"
"$here/speed2_bench.sh" "$build" "$rounds"
