#!/usr/bin/env bash
# The table generator: from the Unicode Character Database it writes the tables the loader reads, named as
# the loader looks them up; a faulty line of the database stops it with the file and line, and no index.
# usage: mkunitables_check.sh GENERATOR UCD_DIR
set -u
gen=$1 ucd=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { # what, then a command that must succeed
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    fail=1
  fi
}

mkdir "$tmp/out"
check "the generator runs" "$gen" "$ucd" "$tmp/out"
has() { grep -qF -- "$2" "$tmp/out/$1.tl"; }
check "the word class holds the ASCII letters" has x_word $'0041\t005A'
check "the word class holds the CJK ideographs" has x_word $'4E00\t'
check "names lead to the tables' files" has index "\"isword\" => 'x_word'"
check "a category's long name" has index "\"uppercaseletter\" => 'gc_lu'"
check "a property's value" has index "\"gc=lu\" => 'gc_lu'"
check "a script" has index "\"cyrillic\" => 'sc_cyrillic'"
check "a block by In" has index "\"ingreek\" => 'blk_greekandcoptic'"
check "a property name's alias" has index "\"generalcategory\" => 'gc'"
check "a run of mappings rising together" has to_upper $'0061\t007A\t0041'
check "a mapping of one code point" has to_upper $'00B5\t\t039C'
check "a full mapping of several characters" has spec_upper '"\xC3\x9F" => "SS"'
check "a full case fold" has spec_fold '"\xEF\xAC\x81" => "fi"'
check "the final sigma rule, being conditional, is not a special case" bash -c "! grep -q '^\"\\\\xCE\\\\xA3\"' '$tmp/out/spec_lower.tl'"

# A bad code point in one file of a copy of the database.
mkdir "$tmp/ucd"
cp -rs "$ucd/." "$tmp/ucd/"
rm "$tmp/ucd/Scripts.txt"
printf '0041..005A ; Latin\n12G4 ; Latin\n' > "$tmp/ucd/Scripts.txt"
mkdir "$tmp/bad"
msg=$("$gen" "$tmp/ucd" "$tmp/bad" 2>&1)
status=$?
check "a bad line stops the generator" [ "$status" -eq 1 ]
check "the message names the file and line: $msg" [ "$msg" = "mkunitables: Scripts.txt:2: bad code point \"12G4\"" ]
check "no index is left for a failed run" [ ! -e "$tmp/bad/index.tl" ]
exit $fail
