#!/usr/bin/env bash
# Runs every t/**/*.t with the interpreter and checks each one's plan ("1..N"), its "ok N" lines and its exit status.
# usage: run_tests.sh path/to/tarn t-directory
set -u
tarn=$1
dir=$2
failed=0
count=0
while IFS= read -r -d '' test; do
  count=$((count + 1))
  out=$(cd "$(dirname "$test")" && "$tarn" "$(basename "$test")" 2>/tmp/tarn_t_err.$$)
  status=$?
  plan=$(printf '%s\n' "$out" | sed -n 's/^1\.\.\([0-9][0-9]*\).*/\1/p' | head -1)
  problems=""
  [ $status -eq 0 ] || problems="$problems exit status $status;"
  if [ -z "$plan" ]; then
    problems="$problems no plan;"
  else
    seen=$(printf '%s\n' "$out" | grep -c '^ok [0-9]')
    [ "$seen" -eq "$plan" ] || problems="$problems planned $plan, passed $seen;"
  fi
  notok=$(printf '%s\n' "$out" | grep '^not ok' || true)
  [ -z "$notok" ] || problems="$problems $(printf '%s' "$notok" | tr '\n' ' ');"
  if [ -n "$problems" ]; then
    failed=$((failed + 1))
    echo "FAIL $test:$problems"
    sed 's/^/    stderr: /' /tmp/tarn_t_err.$$ | head -20
  else
    echo "ok   $test"
  fi
done < <(find "$dir" -name '*.t' -print0 | sort -z)
rm -f /tmp/tarn_t_err.$$
echo "$count script tests, $failed failed"
[ $failed -eq 0 ]
