#!/usr/bin/env bash
# Runs Tarn test scripts with the interpreter and checks each one's output: one plan line "1..N", then the
# lines "ok 1" to "ok N" in that order, none missing or repeated, no "not ok" line, and exit status 0.
# Each script runs in its own directory, with the shared test helper's directory (t/lib, Testkit.tmd) on its
# module search path. Given a directory, runs every *.t beneath it.
# usage: run_tests.sh path/to/tarn script.t|directory...
set -u
tarn=$1
shift
helpers=$(cd "$(dirname "$0")" && pwd)/lib
helper_switch=()
[ -f "$helpers/Testkit.tmd" ] && helper_switch=("-I$helpers")
# Reads a script's standard output; prints one line per problem found.
check_output() {
  awk '
    /^1\.\.[0-9]+/ {
      if (plans++) print "a second plan, on output line " NR ": " $0
      else { match($0, /^1\.\.[0-9]+/); plan = substr($0, 4, RLENGTH - 3) + 0 }
      next
    }
    /^not ok([ \t]|$)/ { print "output line " NR ": " $0; bad = 1; next }
    /^ok([ \t]|$)/ {
      seen++
      n = $2
      if (n !~ /^[0-9]+$/) print "output line " NR " has no test number: " $0
      else if (n + 0 != seen) print "output line " NR " is test " n ", expected test " seen ": " $0
    }
    END {
      if (!plans) print "no plan"
      else if (seen != plan) print "planned " plan " tests, ran " seen
    }'
}
run_one() { # script
  local test=$1 out err status problems
  err=$(mktemp)
  out=$(cd "$(dirname "$test")" && "$tarn" "${helper_switch[@]}" "$(basename "$test")" 2>"$err")
  status=$?
  problems=$(printf '%s\n' "$out" | check_output)
  [ $status -eq 0 ] || problems=$(printf 'exit status %s\n%s' "$status" "$problems")
  if [ -n "$problems" ]; then
    echo "FAIL $test"
    printf '%s\n' "$problems" | sed 's/^/    /'
    sed 's/^/    stderr: /' "$err" | head -20
    rm -f "$err"
    return 1
  fi
  echo "ok   $test"
  rm -f "$err"
  return 0
}
failed=0
count=0
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r -d '' test; do
      count=$((count + 1))
      run_one "$test" || failed=$((failed + 1))
    done < <(find "$arg" -name '*.t' -print0 | sort -z)
  else
    count=$((count + 1))
    run_one "$arg" || failed=$((failed + 1))
  fi
done
[ $count -eq 1 ] || echo "$count script tests, $failed failed"
[ $count -gt 0 ] && [ $failed -eq 0 ]
