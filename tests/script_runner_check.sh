#!/usr/bin/env bash
# Checks the script runners themselves: a script whose output breaks any rule fails, a sound one passes.
# usage: script_runner_check.sh path/to/tarn path/to/t
set -u
tarn=$1
tdir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
expect() { # pass|fail file
  local want=$1 file=$2 got=pass out
  case $file in
    *.t) out=$("$tdir/run_tests.sh" "$tarn" "$work/$file" 2>&1) || got=fail ;;
    *.tn) out=$("$tdir/run_error_tests.sh" "$tarn" "$work/$file" 2>&1) || got=fail ;;
  esac
  if [ "$got" != "$want" ]; then
    echo "runner let $file $got, expected $want:"
    printf '%s\n' "$out" | sed 's/^/    /'
    faults=$((faults + 1))
  fi
}
while IFS='|' read -r want file text; do
  printf '%b' "$text" > "$work/$file"
  expect "$want" "$file"
done <<'EOF'
pass|sound.t|print "1..2\\n"; print "ok 1 - one\\n"; print "ok 2 - two\\n";
pass|plan_last.t|print "ok 1\\nok 2\\n1..2\\n";
fail|not_ok.t|print "1..2\\nok 1\\nnot ok 2\\n";
fail|no_plan.t|print "ok 1\\nok 2\\n";
fail|too_few.t|print "1..3\\nok 1\\nok 2\\n";
fail|too_many.t|print "1..1\\nok 1\\nok 2\\n";
fail|gap.t|print "1..3\\nok 1\\nok 3\\nok 3\\n";
fail|repeated.t|print "1..2\\nok 1\\nok 1\\n";
fail|out_of_order.t|print "1..2\\nok 2\\nok 1\\n";
fail|unnumbered.t|print "1..1\\nok\\n";
fail|two_plans.t|print "1..1\\nok 1\\n1..1\\n";
fail|exit_status.t|print "1..1\\nok 1\\n"; exit 2;
fail|compile_error.t|print "1..1\\nok 1\\n" +;
pass|fails_to_compile.tn|# expect: ^syntax error at fails_to_compile\\.tn line 2\n$x = );\n
fail|compiles.tn|# expect: ^syntax error\n1;\n
fail|wrong_message.tn|# expect: ^no such message\n$x = );\n
fail|nothing_expected.tn|$x = );\n
fail|rejected.tn|# expect: ^syntax error\n# reject: line 3\n$x = );\n
EOF
[ $faults -eq 0 ] && echo "the runners reject every faulty script"
[ $faults -eq 0 ]
