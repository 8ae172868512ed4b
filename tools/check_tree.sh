#!/usr/bin/env bash
# The tree check: every function lives in the file its name tells, no file-private S_ function is global, no
# macro is defined twice, the program exports exactly the interface declared under include/tarn/ and every
# name that tools/ext_api.list says the extension modules use, each function among those says its contract
# beside its declaration, and an extension built against include/tarn/ alone loads into the interpreter and
# works.
# usage: check_tree.sh SOURCE_DIR CORE_OBJECT_DIR TARN PROBE_MODULE PROBE_HOST
# Each violation is printed as "file:line: symbol: what is wrong"; the exit status is 1 when there is one.
set -u
src=$1 objdir=$2 tarn=$3 probe=$4 host=$5
export LC_ALL=C
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# The line of a function's definition in a source file, for the report.
defline() { # file symbol
  local n
  n=$(grep -n -E "^[A-Za-z_].*[^A-Za-z0-9_]$2 *\(|^$2 *\(" "$1" | grep -v ';[[:space:]]*$' | head -1 | cut -d: -f1)
  echo "${n:-1}"
}

# ---- Names and files. The file (or file family) that a name's prefix names; the first matching row wins.
# A name with no row (plain Tarn_*, tarn_*) may live anywhere. standin.cpp holds the stand-ins of parts not
# yet built, under the names the built parts will have. The few exceptions are names whose prefix reads as
# another area's: the overload table's handler lookup, the warnings that check their category first, the
# cloning of a closure, which is pad work, and the class tests behind UNIVERSAL's methods.
cat > "$tmp/rules" <<'RULES'
name Tarn_sv_derived_from universal.cpp
name Tarn_sv_does universal.cpp
name Tarn_gv_handler overload.cpp
name Tarn_ck_warner mess.cpp
name Tarn_ck_warner_d mess.cpp
name Tarn_cv_clone pad.cpp
prefix Tarn_sv_ sv*.cpp
prefix Tarn_av_ av.cpp
prefix Tarn_hv_ hv.cpp
prefix Tarn_gv_ gv*.cpp
prefix Tarn_cv_ cv.cpp
prefix Tarn_pad_ pad.cpp
prefix Tarn_mg_ mg.cpp
prefix Tarn_magic_ mg*.cpp
prefix Tarn_op_ op*.cpp
prefix Tarn_ck_ ck*.cpp
prefix Tarn_pp_ pp*.cpp
prefix Tarn_lex_ toke*.cpp
prefix Tarn_toke_ toke*.cpp
prefix Tarn_filter_ toke_filter.cpp
prefix Tarn_utf8_ utf8.cpp
prefix Tarn_save_ scope.cpp
prefix Tarn_linorder_ linorder.cpp
prefix Tarn_trans_ trans.cpp
prefix Tarn_ptr_table_ ptrtable.cpp
prefix Tarn_xs_ xsreg.cpp
prefix Tarn_constant_ constant.cpp
name Tarn_reginclass regcomp_class.cpp
prefix Tarn_regclass regcomp_class.cpp
name Tarn_regcomp_study regcomp_study.cpp
prefix Tarn_study_ regcomp_study.cpp
prefix Tarn_trie_ regcomp_trie.cpp
prefix TarnIOBuf_ tarnio_buf.cpp
prefix TarnIOPending_ tarnio_buf.cpp
prefix TarnIOUnix_ tarnio_unix.cpp
prefix TarnIOStdio_ tarnio_stdio.cpp
prefix TarnIOCrlf_ tarnio_crlf.cpp
prefix TarnIOMmap_ tarnio_mmap.cpp
prefix TarnIORaw_ tarnio_base.cpp
prefix TarnIOPop_ tarnio_base.cpp
prefix TarnIOBase_ tarnio*.cpp
prefix TarnIO_ tarnio*.cpp
RULES

# Every global symbol that a core source file defines: "file type symbol", demangled.
for o in "$objdir"/*.cpp.o; do
  f=$(basename "$o" .o)
  [ -f "$src/core/$f" ] || continue # an object left behind by a source that is gone
  nm -C -g --defined-only "$o" | awk -v f="$f" 'NF >= 3 { t = $2; $1 = ""; $2 = ""; sub(/^  /, ""); print f, t, $0 }'
done > "$tmp/defs"

# "file symbol what" for each function outside its file, and each global S_ function.
awk '
  FILENAME == ARGV[1] { kind[NR] = $1; key[NR] = $2; want[NR] = $3; nrules = NR; next }
  $2 != "T" && $2 != "t" && $2 != "W" { next }
  {
    base = $3; sub(/\(.*/, "", base)
    if (base ~ /^S_/) { print $1, base, "an S_ function is file-private and must be static"; next }
    if ($1 == "standin.cpp") next
    for (i = 1; i <= nrules; i++)
      if ((kind[i] == "name" && key[i] == base) || (kind[i] == "prefix" && index(base, key[i]) == 1)) {
        pat = want[i]; gsub(/\./, "\\.", pat); gsub(/\*/, ".*", pat)
        if ($1 !~ ("^" pat "$")) print $1, base, "its name places it in " want[i]
        break
      }
  }' "$tmp/rules" "$tmp/defs" > "$tmp/misplaced"
while read -r file sym what; do
  echo "core/$file:$(defline "$src/core/$file" "$sym"): $sym: $what"
  fail=1
done < "$tmp/misplaced"

# ---- S_ names are file-private: none is part of the interface an extension sees.
grep -n -o -E '(^|[^A-Za-z0-9_])S_[A-Za-z][A-Za-z0-9_]*' "$src"/include/tarn/*.h "$src"/include/tarn/internal/*.h 2>/dev/null |
  while IFS=: read -r file line name; do
    echo "${file#"$src"/}:$line: ${name#[!A-Za-z0-9_]}: an S_ name is file-private and has no place under include/tarn/"
  done > "$tmp/s_public"
if [ -s "$tmp/s_public" ]; then cat "$tmp/s_public"; fail=1; fi

# ---- An ordinary module sees none of the internal part: no public header includes it.
grep -n -E '^[ \t]*#[ \t]*include[ \t]*"(tarn/)?internal/' "$src"/include/tarn/*.h | while IFS=: read -r file line _; do
  echo "${file#"$src"/}:$line: include: a public header includes the internal part"
done > "$tmp/internal_inc"
if [ -s "$tmp/internal_inc" ]; then cat "$tmp/internal_inc"; fail=1; fi

# ---- Macros. One definition each across core/ and include/; an X-macro that its file #undefs again is
# redefined on purpose.
awk '
  FNR == 1 { delete undef_here }
  /^[ \t]*#[ \t]*undef[ \t]/ { n = $0; sub(/^[ \t]*#[ \t]*undef[ \t]+/, "", n); sub(/[^A-Za-z0-9_].*/, "", n); xmacro[FILENAME, n] = 1 }
  /^[ \t]*#[ \t]*define[ \t]/ {
    n = $0; sub(/^[ \t]*#[ \t]*define[ \t]+/, "", n); sub(/[^A-Za-z0-9_].*/, "", n)
    defs[n] = defs[n] FILENAME ":" FNR " "
    count[n]++
  }
  END {
    for (n in count) {
      if (count[n] < 2) continue
      split(defs[n], where, " ")
      kept = 0; list = ""
      for (i = 1; i <= count[n]; i++) {
        split(where[i], fl, ":")
        if ((fl[1], n) in xmacro) continue
        kept++; list = list " " where[i]
      }
      if (kept >= 2) print n, list
    }
  }' "$src"/core/*.h "$src"/core/*.cpp "$src"/include/tarn/*.h $(ls "$src"/include/tarn/internal/*.h 2>/dev/null) |
  sort > "$tmp/macros"
while read -r name first rest; do
  echo "${first#"$src"/}: $name: macro defined again at$(for w in $rest; do printf ' %s' "${w#"$src"/}"; done)"
  fail=1
done < "$tmp/macros"

# ---- The exported symbols against the interface. The interface is what include/tarn/ and its internal/
# part declare between TARN_API_BEGIN and TARN_API_END, the interpreter variables of intrpvar.h among them.
# Each declaration gives "name file:line"; in $tmp/contracts also whether it declares a function and whether
# a contract comment stands beside it: after it on its last line, or alone on the line right before it (a
# file's section heading, "/* file.cpp: ..." or "/* ---- ...", is no contract).
: > "$tmp/contracts"
awk -v contracts="$tmp/contracts" '
  FNR == 1 { inapi = 0; stmt = ""; incomment = 0; prevnote = 0 }
  {
    # The line without its comments, and whether it holds a comment.
    rest = $0; code = ""; commented = incomment
    while (rest != "") {
      if (incomment) {
        e = index(rest, "*/")
        if (!e) break
        rest = substr(rest, e + 2); incomment = 0
        continue
      }
      b = index(rest, "/*"); l = index(rest, "//")
      if (l && (!b || l < b)) { code = code substr(rest, 1, l - 1); commented = 1; break }
      if (!b) { code = code rest; break }
      code = code substr(rest, 1, b - 1) " "; rest = substr(rest, b + 2); incomment = 1; commented = 1
    }
    blank = code ~ /^[ \t]*$/
    t = $0; sub(/^[ \t]+/, "", t)
    wasnote = prevnote
    prevnote = blank && commented && t !~ /^\/\* [A-Za-z0-9_\/.]+\.(cpp|h): / && t !~ /^\/\* ----/
  }
  /^TARN_API_BEGIN/ { inapi = 1; next }
  /^TARN_API_END/ { inapi = 0; next }
  !inapi || blank { next }
  /^[ \t]*#[ \t]*include[ \t]*"intrpvar.h"/ { tlvars = 1; next }
  /^[ \t]*#/ { next }
  {
    if (stmt == "") { start = FNR; said = wasnote }
    stmt = stmt " " code
    if (stmt !~ /;[ \t]*$/) next
    if ($0 ~ /;[ \t]*(\/\*|\/\/)/) said = 1
    s = stmt; stmt = ""
    p = index(s, "(")
    isfunc = p > 0 && s !~ /^[ \t]*extern[ \t]/
    if (isfunc) { s = substr(s, 1, p - 1) }
    else { sub(/\[[^]]*\][ \t]*;[ \t]*$/, "", s); sub(/[ \t]*;[ \t]*$/, "", s) }
    sub(/[^A-Za-z0-9_]*$/, "", s)
    n = split(s, w, /[^A-Za-z0-9_]+/)
    print w[n], FILENAME ":" start
    print w[n], FILENAME ":" start, isfunc, said > contracts
  }' "$src"/include/tarn/*.h $(ls "$src"/include/tarn/internal/*.h 2>/dev/null) > "$tmp/declared"
awk '/^TLVAR\(/ { n = $0; sub(/^TLVAR\([^,]*, */, "", n); sub(/[^A-Za-z0-9_].*/, "", n); print n, FILENAME ":" FNR }' \
  "$src/include/tarn/intrpvar.h" >> "$tmp/declared"
sort -u -k1,1 "$tmp/declared" > "$tmp/declared.sorted"
# The symbols every program exports beside its own: the C runtime's and the linker's markers, the C
# library's variables the program holds its own copies of (versioned: environ, stdin, stdout, stderr), and
# in a sanitizer build the sanitizers' own.
nm -D --defined-only "$tarn" | awk '{ print $NF }' | grep -v '@' |
  grep -v -x -E '_IO_stdin_used|__bss_start|__data_start|data_start|_edata|_end|_start|_init|_fini|__dso_handle|__libc_csu_(init|fini)' |
  grep -v -E '^__(asan|odr_asan|ubsan|lsan|sanitizer)' |
  sort -u > "$tmp/exported"
join -v 2 "$tmp/declared.sorted" "$tmp/exported" | while read -r sym; do
  where=$(awk -v s="$sym" '{ b = $3; sub(/\(.*/, "", b) } b == s { print "core/" $1; exit }' "$tmp/defs")
  if [ -n "$where" ]; then echo "$where:$(defline "$src/$where" "$sym"): $sym: exported but not declared under include/tarn/"
  else echo "$tarn: $sym: exported but not declared under include/tarn/"; fi
done > "$tmp/extra"
join -v 1 "$tmp/declared.sorted" "$tmp/exported" | while read -r sym where; do
  echo "${where#"$src"/}: $sym: declared under include/tarn/ but not exported by the program"
done > "$tmp/missing"
if [ -s "$tmp/extra" ] || [ -s "$tmp/missing" ]; then cat "$tmp/extra" "$tmp/missing"; fail=1; fi

# ---- What the extension modules use of the interpreter, listed once in tools/ext_api.list: every name
# there must be exported.
list="$src/tools/ext_api.list"
if [ -f "$list" ]; then
  awk '!/^[ \t]*(#|$)/ { print $1 ":" FNR }' "$list" | sort -t: -k1,1 > "$tmp/ext_api"
  cut -d: -f1 "$tmp/ext_api" | comm -23 - "$tmp/exported" | while read -r sym; do
    echo "tools/ext_api.list:$(grep -m1 "^$sym:" "$tmp/ext_api" | cut -d: -f2): $sym: the extension modules use it but the program does not export it"
  done > "$tmp/api_missing"
  if [ -s "$tmp/api_missing" ]; then cat "$tmp/api_missing"; fail=1; fi
  # Each function among them says beside its declaration what it gives and takes (a reference borrowed or
  # owned, mortal or not), whether it runs magic and whether it may croak.
  cut -d: -f1 "$tmp/ext_api" | grep -v '^TL_' | sort -u > "$tmp/ext_funcs"
  sort -k1,1 "$tmp/contracts" | join - "$tmp/ext_funcs" | awk '$3 == 1 && $4 == 0 { print $2, $1 }' |
    while read -r where sym; do
      echo "${where#"$src"/}: $sym: the extension modules use it but its declaration says no contract"
    done > "$tmp/no_contract"
  if [ -s "$tmp/no_contract" ]; then cat "$tmp/no_contract"; fail=1; fi
else
  echo "tools/ext_api.list:1: ext_api.list: the list of what the extension modules use is missing"
  fail=1
fi

# ---- The probe extension: built with include/tarn/ alone on its include path; every symbol it needs from
# the interpreter must be exported, and loaded by a host made of the core's objects its boot function runs
# and the sub it registers answers from a script.
nm -u "$probe" | awk '$1 == "U" { print $2 }' | grep -E '^(Tarn|TL_|tarn|TarnIO)' | sort -u > "$tmp/probe_needs"
comm -23 "$tmp/probe_needs" "$tmp/exported" | while read -r sym; do
  echo "$probe: $sym: the probe extension needs it but the program does not export it"
done > "$tmp/probe_missing"
if [ -s "$tmp/probe_missing" ]; then cat "$tmp/probe_missing"; fail=1; fi
got=$("$host" "$probe" -e 'TarnProbe::bootstrap("TarnProbe"); $h = TarnProbe::make("v"); print $h->{name}, " ", $h->{list}[1], " ", scalar(@{$h->{list}}), "\n"' 2>&1)
if [ "$got" != "v v 2" ]; then
  echo "tools/probe_ext/probe.cpp:1: boot_TarnProbe: the probe extension did not load and run: $got"
  fail=1
fi
exit $fail
