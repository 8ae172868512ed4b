#!/usr/bin/env bash
# Runs the tree check on a small made-up tree with one fault of every kind and fails unless the check fails
# and names each of them, and does not report a listed name that is exported, nor a listed function whose
# declaration says its contract.
# usage: check_tree_selftest.sh CHECK_TREE_SCRIPT
set -u
check=$1
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/core" "$t/include/tarn" "$t/obj" "$t/tools"
printf '# what the modules use\nTarn_undeclared_export\nTarn_listed_absent\n' > "$t/tools/ext_api.list"
printf '%s\n' Tarn_after_heading Tarn_said_before Tarn_said_after Tarn_bare_listed Tarn_listed_var >> "$t/tools/ext_api.list"
cat > "$t/core/sv.cpp" <<'SRC'
extern "C" void Tarn_hv_misplaced(void) {}
void S_global_helper(void) {}
#define TWICE 1
SRC
printf '#define TWICE 2\n' > "$t/core/toke.h"
printf 'TARN_API_BEGIN\nvoid Tarn_declared_only(void);\nTARN_API_END\n' > "$t/include/tarn/x.h"
printf '#define X 1\nS_public_helper(void) { return 0; }\n#include "internal/z.h"\n' > "$t/include/tarn/y.h"
# Listed functions with and without a contract beside them; a section heading is none, nor is a variable
# one needed.
cat > "$t/include/tarn/w.h" <<'HDR'
TARN_API_BEGIN
/* w.cpp: the made-up area */
void Tarn_after_heading(void);
/* borrowed; never croaks */
void Tarn_said_before(void);
void Tarn_said_after(void); /* never croaks */
void Tarn_bare_listed(int n,
                      int m);
void Tarn_unlisted_bare(void);
extern int Tarn_listed_var;
TARN_API_END
HDR
: > "$t/include/tarn/intrpvar.h"
g++ -c "$t/core/sv.cpp" -o "$t/obj/sv.cpp.o" || exit 1
{
  printf 'extern "C" void Tarn_undeclared_export(void) {}\nint main() { return 0; }\n'
  for f in Tarn_after_heading Tarn_said_before Tarn_said_after Tarn_bare_listed Tarn_unlisted_bare; do
    printf 'extern "C" void %s(void) {}\n' "$f"
  done
  printf 'extern "C" { int Tarn_listed_var; }\n'
} > "$t/main.cpp"
g++ -rdynamic "$t/main.cpp" -o "$t/prog" || exit 1
printf 'extern "C" void Tarn_hidden_thing(void);\nextern "C" void boot_X(void) { Tarn_hidden_thing(); }\n' > "$t/probe.cpp"
g++ -shared -fPIC "$t/probe.cpp" -o "$t/probe.so" || exit 1
printf '#!/bin/sh\necho cannot load\n' > "$t/host"
chmod +x "$t/host"

out=$("$check" "$t" "$t/obj" "$t/prog" "$t/probe.so" "$t/host")
status=$?
fail=0
[ $status = 1 ] || { echo "the check exited with $status, not 1"; fail=1; }
for want in \
  'core/sv.cpp:1: Tarn_hv_misplaced: its name places it in hv.cpp' \
  'core/sv.cpp:2: S_global_helper: an S_ function is file-private and must be static' \
  'TWICE: macro defined again at' \
  ': Tarn_undeclared_export: exported but not declared under include/tarn/' \
  'include/tarn/y.h:2: S_public_helper: an S_ name is file-private and has no place under include/tarn/' \
  'include/tarn/y.h:3: include: a public header includes the internal part' \
  'include/tarn/x.h:2: Tarn_declared_only: declared under include/tarn/ but not exported by the program' \
  ': Tarn_hidden_thing: the probe extension needs it but the program does not export it' \
  'tools/ext_api.list:3: Tarn_listed_absent: the extension modules use it but the program does not export it' \
  'boot_TarnProbe: the probe extension did not load and run: cannot load' \
  'include/tarn/w.h:3: Tarn_after_heading: the extension modules use it but its declaration says no contract' \
  'include/tarn/w.h:7: Tarn_bare_listed: the extension modules use it but its declaration says no contract'; do
  case $out in *"$want"*) ;; *) echo "not reported: $want"; fail=1 ;; esac
done
case $out in *"Tarn_undeclared_export: the extension modules use"*) echo "an exported listed name was reported"; fail=1 ;; esac
for quiet in Tarn_said_before Tarn_said_after Tarn_unlisted_bare Tarn_listed_var; do
  case $out in *"$quiet: the extension modules use it but its declaration says no contract"*)
    echo "reported as saying no contract: $quiet"; fail=1 ;;
  esac
done
[ $fail = 0 ] || printf 'the check said:\n%s\n' "$out"
exit $fail
