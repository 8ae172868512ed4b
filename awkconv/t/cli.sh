#!/usr/bin/env bash
# awkconv's command line, its messages and exit statuses on bad input (never a crash), and what the
# generated header does with NAME=value arguments. Arguments: awkconv, tarn.
set -u
awkconv=$(realpath "$1") tarn=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
n=0 failed=0
check() { # what, expected status, expected stderr (exact), command...
  local what=$1 want_status=$2 want_err=$3
  shift 3
  "$@" > out 2> err
  local status=$?
  n=$((n + 1))
  if [ "$status" = "$want_status" ] && [ "$(cat err)" = "$want_err" ]; then
    echo "ok $n - $what"
  else
    echo "not ok $n - $what"
    echo "# status $status (want $want_status); stderr:"; sed 's/^/# /' err
    echo "# wanted:"; printf '%s\n' "$want_err" | sed 's/^/# /'
    failed=$((failed + 1))
  fi
}
ok_if() { # what, condition...
  local what=$1
  shift
  n=$((n + 1))
  if "$@"; then echo "ok $n - $what"; else echo "not ok $n - $what"; failed=$((failed + 1)); fi
}

printf '{ print $1 }\n' > p.awk
check "no arguments reads the program from standard input" 0 "" sh -c "\"$awkconv\" < p.awk"
ok_if "and translates it" grep -q 'print \$Fld1;' out
check "- reads standard input" 0 "" sh -c "\"$awkconv\" - < p.awk"
check "-- ends the switches" 0 "" "$awkconv" -- p.awk
check "an unknown switch" 1 "Unrecognized switch: -x" "$awkconv" -x p.awk
ok_if "writes nothing to standard output" test ! -s out
check "a missing program file" 1 'Awk script "nope.awk" doesn'"'"'t seem to exist.' "$awkconv" nope.awk

printf 'BEGIN { x = 1 }\n{ print & }\n' > bad.awk
check "a stray & is one syntax error" 1 "syntax error in file bad.awk at line 2
Translation aborted due to syntax errors." "$awkconv" bad.awk
ok_if "and nothing partial is written" test ! -s out
printf '{ print "abc }\n' > str.awk
check "an unterminated string" 1 'String not terminated:
{ print "abc }' "$awkconv" str.awk
printf '/abc { print }\n' > pat.awk
check "an unterminated pattern" 1 "Search pattern not terminated:
/abc { print }" "$awkconv" pat.awk
printf '$1 ~ /[abc/ { print }\n' > br.awk
check "a pattern whose bracket is not closed" 1 'Search pattern not terminated:
$1 ~ /[abc/ { print }' "$awkconv" br.awk
printf '{ x = 1 \\ y }\n' > bs.awk
check "a spurious backslash is reported and skipped" 0 "Ignoring spurious backslash in file bs.awk at line 1" "$awkconv" bs.awk
printf '{ x = 1 @ }\n' > at.awk
check "an unrecognized character is reported and skipped" 0 "Unrecognized character @ in file at.awk line 1--ignoring." "$awkconv" at.awk

{ printf '{ x = '; head -c 10000 /dev/zero | tr '\0' '('; printf 1; head -c 10000 /dev/zero | tr '\0' ')'; printf ' }\n'; } > deep.awk
check "10,000 nested parentheses overflow the parser's stack" 1 "yacc stack overflow in file deep.awk at line 1
Translation aborted due to syntax errors." "$awkconv" deep.awk

# Lines of 4,000 characters and more: a string body, an identifier, a pattern whose slashes gain a
# backslash each, and a string of dollar signs that doubles in the copy.
long() { head -c "$2" /dev/zero | tr '\0' "$1"; }
{
  printf '{ s = "%s" }\n' "$(long a 4000)"
  printf '{ %s = 1 }\n' "$(long b 4100)"
  printf '/[%s]/\n' "$(long / 2000)"
  printf '{ d = "%s" }\n' "$(long '$' 4150)"
  printf '{ n = %s }\n' "$(long 7 4000)"
} > long.awk
check "4,000-character lines translate" 0 "" "$awkconv" long.awk
tr -d ' \n' < out > flat
ok_if "with the long string whole" grep -q "\$S='$(long a 4000)';" flat
ok_if "and the long name whole" grep -q "\$$(long b 4100)=1;" flat
ok_if "and every dollar escaped" grep -q "\$d=\"$(long '$' 4150 | sed 's/\$/\\\\\\$/g')\";" flat

for i in $(seq 1 12000); do printf '{ x%d = $%d + %d }\n' "$i" "$i" "$i"; done > big.awk
check "a program larger than the node store" 1 "Recompile awkconv with larger OPSMAX" "$awkconv" big.awk
ok_if "stops before writing anything" test ! -s out

printf '{ print $999999999, $3 }\n' > huge.awk
check "a huge field number" 0 "" "$awkconv" huge.awk
ok_if "is an element of the split record, not a list of scalars" \
  test "$(wc -c < out)" -lt 1000 -a "$(grep -c 'Fld\[(999999999)-1\]' out)" = 1
check "a huge fixed field count" 0 "" "$awkconv" -99999999999 p.awk
ok_if "splits into the array as well" grep -q '@Fld = split' out

printf 'function f(a) { a[1] = 1 }\n{ f(1) }\n' > ref.awk
check "an expression passed where an array is expected" 1 "Adding f:0
Can't pass expression by reference as arg 1 of f" "$awkconv" ref.awk
printf '{ print v, $1 }\n' > v.awk
"$awkconv" v.awk > v.tn
printf 'line\n' > in.txt
check "NAME=value is assigned as a string and never run" 0 "" "$tarn" v.tn 'v=1;system("touch PWNED")' in.txt
ok_if "the value is the whole text" test "$(cat out)" = '1;system("touch PWNED") line'
ok_if "no command ran" test ! -e PWNED
check "a value holding code-like text with quotes" 0 "" "$tarn" v.tn "v='.\`touch PWNED2\`.'" in.txt
ok_if "is taken as text" test "$(cat out)" = "'.\`touch PWNED2\`.' line" -a ! -e PWNED2
printf 'END { print NR }\n' > end.awk
"$awkconv" end.awk > end.tn
check "a program with only END reads its input" 0 "" "$tarn" end.tn in.txt in.txt
ok_if "and counts every line" test "$(cat out)" = 2
printf '{ print $1 > $2 }\n' > pick.awk
"$awkconv" -F, pick.awk > pick.tn
printf 'a,>kept\nb,|touch PWNED3\n' > in2.txt
check "a file name from the data with a mode or command in it" 0 "" "$tarn" pick.tn in2.txt
ok_if "is opened under that very name" test "$(cat '>kept')" = a -a "$(cat '|touch PWNED3')" = b -a ! -e PWNED3

echo "1..$n"
[ "$failed" = 0 ]
