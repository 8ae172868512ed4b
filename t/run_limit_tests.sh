#!/usr/bin/env bash
# Drives the interpreter past its depth limits and checks that it stops with its message and exit status
# instead of exhausting the native stack: source nested too deeply for the compiler, native code calling
# back into scripts too deeply, and structures left to free when memory has run out.
# usage: run_limit_tests.sh path/to/tarn
set -u
# The limits are set for the usual native stack; the compiler allows deeper source on a larger one.
ulimit -s 8192 2>/dev/null
tarn=$1
failed=0
count=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# rep TEXT N: TEXT repeated N times.
rep() {
  local out=$1 n=$2 acc=""
  while [ "$n" -gt 0 ]; do
    if [ $((n % 2)) -eq 1 ]; then acc+=$out; fi
    out+=$out
    n=$((n / 2))
  done
  printf '%s' "$acc"
}

# expect NAME STATUS STDERR-REGEX: the last run's exit status and first line of standard error.
expect() {
  local name=$1 status=$2 regex=$3 got first
  count=$((count + 1))
  got=$(cat "$work/status")
  first=$(head -1 "$work/err")
  if [ "$got" != "$status" ] || ! printf '%s\n' "$first" | grep -q -E -- "$regex"; then
    failed=$((failed + 1))
    echo "FAIL $name: exit status $got (expected $status)"
    head -c 400 "$work/err" | sed 's/^/    stderr: /'
  else
    echo "ok   $name"
  fi
}

run() { # run SOURCE-FILE: runs it, keeping its exit status and standard error
  "$tarn" "$1" >"$work/out" 2>"$work/err"
  echo $? >"$work/status"
}

# Each construct nested 100000 deep is refused with a compile error; 1000 deep compiles and runs.
constructs=(
  "block|{|}|"
  "anonymous array|[|]|my \$x = "
  "anonymous hash|{a=>|}|my \$x = "
  "reference|\\||my \$x = "
  "anonymous sub|sub {|}|my \$x = "
  "interpolated block|\${\\ |}|my \$x = \""
)
for entry in "${constructs[@]}"; do
  IFS='|' read -r what open close lead <<<"$entry"
  tail=""
  [ "${lead: -1}" = '"' ] && tail='"'
  for depth in 100000 1000; do
    { printf '%s' "$lead"; rep "$open" $depth; printf '1'; rep "$close" $depth; printf '%s;\nprint "done\\n";\n' "$tail"; } >"$work/nested.tn"
    run "$work/nested.tn"
    if [ $depth -eq 1000 ]; then
      expect "$what nested $depth deep runs" 0 '^$'
    else
      expect "$what nested $depth deep" 255 '^Too deeply nested code at .*nested\.tn line 1, near '
    fi
  done
done

# Long chains of logical operators nest each branch in the next without nesting the source: they compile
# and run. The tree such a chain builds is as deep as the chain is long, and the walks that free it still
# recurse: under the address sanitizer, whose frames are larger, the chains are shorter.
links=100000
grep -q -a __asan_init "$tarn" && links=50000
for op in '||' '&&' '//' 'or' 'and'; do
  { printf 'my $x = 1; my $y = $x'; rep " $op \$x" $links; printf ';\nprint "done\\n";\n'; } >"$work/chain.tn"
  run "$work/chain.tn"
  expect "a chain of $links $op" 0 '^$'
done

# Overloaded conversions that call themselves die with the recursion message.
printf '%s\n' '*{"Num::()"} = sub {}; *{"Num::(\"\""} = sub { "$_[0]" }; $Num::OVERLOAD{x} = 1;' \
  'my $a = bless {}, "Num"; print "$a";' >"$work/string.tn"
run "$work/string.tn"
expect 'overloaded "" that stringifies its argument' 255 '^Deep recursion: more than [0-9]+ nested calls from native code into scripts at .*string\.tn line 1\.$'
printf '%s\n' '*{"Num::()"} = sub {}; *{"Num::(bool"} = sub { $_[0] ? 1 : 0 }; $Num::OVERLOAD{x} = 1;' \
  'my $a = bless {}, "Num"; print "yes" if $a;' >"$work/bool.tn"
run "$work/bool.tn"
expect 'overloaded bool that tests its argument' 255 '^Deep recursion: more than [0-9]+ nested calls from native code into scripts at .*bool\.tn line 1\.$'

printf '%s\n' 'sub f { my @x = sort { f(); $a <=> $b } 2, 1; 1 } f();' >"$work/sort.tn"
run "$work/sort.tn"
expect 'a sort sub that sorts again' 255 '^Deep recursion: more than [0-9]+ nested calls from native code into scripts at .*sort\.tn line 1\.$'

# Running out of memory while a deep chain grows: the exit frees the chain without exhausting the stack.
# A build whose checker reserves much address space cannot start under the limit: that case is left out.
if (ulimit -v 400000 && "$tarn" -e 1) >/dev/null 2>&1; then
  for chain in '[$r]' '{a=>$r}' 'bless [$r], "Link"'; do
    printf 'sub Link::DESTROY { $n++ } my $r; while (1) { $r = %s }\n' "$chain" >"$work/oom.tn"
    (ulimit -v 400000; "$tarn" "$work/oom.tn" >/dev/null 2>"$work/err"; echo $? >"$work/status")
    expect "out of memory while building \$r = $chain" 1 '^Out of memory!$'
  done
else
  echo "skip out of memory: the interpreter does not start under a 400 MB address-space limit"
fi

echo "$count limit tests, $failed failed"
[ $failed -eq 0 ]
