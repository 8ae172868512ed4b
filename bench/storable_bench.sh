#!/bin/bash
# storable_bench.sh: bench/storable.tn beside bench/storable.py (pickle) in the same run; checks that both
# read back the same data and prints each step's best CPU seconds and the ratio tarn/python3.
# Usage: bench/storable_bench.sh [build-dir] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-5}
t=$("$build/tarn" -I"$build/lib" "$here/storable.tn" "$rounds")
p=$(python3 "$here/storable.py" "$rounds")
[ "$(sed -n 's/.* sum //p' <<<"$t" | head -1)" = "$(sed -n 's/.* sum //p' <<<"$p" | head -1)" ] ||
    { echo "storable: python3 reads back something else" >&2; exit 1; }
echo "tarn:    $(head -1 <<<"$t")"
echo "python3: $(head -1 <<<"$p")"
printf '%-8s %9s %9s %12s\n' step tarn python3 tarn/python3
paste <(tail -n +2 <<<"$t") <(tail -n +2 <<<"$p") | awk '{ printf "%-8s %9.3f %9.3f %12.2f\n", $1, $2, $4, ($4 > 0 ? $2 / $4 : 0) }'
