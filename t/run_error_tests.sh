#!/usr/bin/env bash
# Runs every t/errors/*.tn, which must fail to compile, and checks what it wrote to standard error.
# Each "# expect: REGEX" line of a script is an extended regular expression that a line of the plain run's
# standard error must match, in the order given; "# expect-c: REGEX" lines do the same for a run under -c;
# no line of either run may match a "# reject: REGEX" line, nor report a sanitizer error.
# Given a directory, runs every *.tn in it.
# usage: run_error_tests.sh path/to/tarn script.tn|directory...
set -u
tarn=$1
shift
failed=0
count=0
check() { # mode(expect|expect-c) script err-file
  local mode=$1 script=$2 err=$3 line=0 pattern
  while IFS= read -r pattern; do
    local found
    found=$(tail -n +$((line + 1)) "$err" | grep -n -E -m1 -- "$pattern" | cut -d: -f1)
    if [ -z "$found" ]; then
      echo "FAIL $script ($mode): no line after line $line matches: $pattern"
      sed 's/^/    stderr: /' "$err" | head -20
      return 1
    fi
    line=$((line + found))
  done < <(sed -n "s/^# $mode: //p" "$script")
  while IFS= read -r pattern; do
    if grep -q -E -- "$pattern" "$err"; then
      echo "FAIL $script ($mode): a line matches what must not appear: $pattern"
      sed 's/^/    stderr: /' "$err" | head -20
      return 1
    fi
  done < <(sed -n "s/^# reject: //p" "$script"; echo 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer')
  return 0
}
scripts=()
for arg in "$@"; do
  if [ -d "$arg" ]; then scripts+=("$arg"/*.tn); else scripts+=("$arg"); fi
done
for script in "${scripts[@]}"; do
  count=$((count + 1))
  dir=$(dirname "$script")
  err=$(mktemp)
  ok=1
  name=$(basename "$script")
  grep -q '^# expect: ' "$script" || { echo "FAIL $script: no \"# expect:\" line says what the run must report"; ok=0; }
  (cd "$dir" && "$tarn" "$name" >/dev/null 2>"$err")
  if [ $? -eq 0 ]; then echo "FAIL $script: exit status 0"; ok=0; fi
  check expect "$script" "$err" || ok=0
  (cd "$dir" && "$tarn" -c "$name" >/dev/null 2>"$err")
  if [ $? -eq 0 ]; then echo "FAIL $script (-c): exit status 0"; ok=0; fi
  check expect-c "$script" "$err" || ok=0
  rm -f "$err"
  if [ $ok -eq 1 ]; then echo "ok   $script"; else failed=$((failed + 1)); fi
done
[ $count -eq 1 ] || echo "$count compile-error scripts, $failed failed"
[ $count -gt 0 ] && [ $failed -eq 0 ]
