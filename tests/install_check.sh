#!/usr/bin/env bash
# The install tree: staged with DESTDIR under a prefix, it holds everything below that prefix and nothing
# elsewhere; moved somewhere else, its program still finds its own library; a module built in a project of
# its own against it (find_package(Tarn), tarn_extension()) passes its tests, installs into it and loads
# with `use`; and the Config keys for the include path and the shared-object flags build a module by hand
# with the one -I.
# usage: install_check.sh cmake build-dir source-dir c++-compiler
set -u
cmake=$1
build=$2
src=$3
cxx=$4
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
faults=0
fault() { echo "install_check: $*"; faults=$((faults + 1)); }

# A prefix that exists nowhere: a file written there instead of under DESTDIR is seen.
prefix=/nonexistent/tarn-install-check-$$
stage=$work/stage
if ! DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  fault "cmake --install failed:"; sed 's/^/    /' "$work/install.log"; exit 1
fi
[ -e "$prefix" ] && fault "the install wrote into $prefix itself, not under DESTDIR"
outside=$(cd "$stage" && find . -mindepth 1 \( -type f -o -type l \) | grep -v "^\.$prefix/")
[ -n "$outside" ] && fault "files outside the prefix: $outside"
for f in bin/tarn lib/tarn5/strict.tmd lib/tarn5/Config.tmd lib/tarn5/Errno.tmd lib/tarn5/matchkit.tmd \
         lib/tarn5/Carp/Early.tmd lib/tarn5/auto/matchkit/matchkit.so lib/tarn5/unitables/index.tl \
         include/tarn/ext.h include/tarn/opcode.h include/tarn/regnodes.h lib/cmake/Tarn/TarnConfig.cmake lib/cmake/Tarn/lib/Testkit.tmd; do
  [ -e "$stage$prefix/$f" ] || fault "not installed: $f"
done
# Only modules of the interpreter are installed, none made for the tests.
[ -e "$stage$prefix/lib/tarn5/auto/TarnProbe" ] && fault "a test module was installed"

# Moved: the program reads the library beside it, never the build tree's or the configured prefix's.
moved=$work/moved
mv "$stage$prefix" "$moved"
tarn=$moved/bin/tarn
inc=$(cd / && env -u TARN5LIB -u TARNLIB "$tarn" -e 'print join("\n", @INC), "\n"')
[ "$inc" = "$moved/lib/tarn5
." ] || fault "the moved program's @INC is not its own library: $inc"
got=$(cd / && env -u TARN5LIB -u TARNLIB "$tarn" -e 'use strict; use warnings; use Config; use matchkit "debug";
  print "$Config{prefix}|$Config{privlib}|$Config{incpath}\n"' 2>/dev/null)
[ "$got" = "$moved|$moved/lib/tarn5|$moved/include" ] || fault "Config of the moved install: $got"

# A module's own project against the moved install.
mod=$work/greet
if ! "$cmake" -S "$src/tests/install_ext" -B "$mod" -DCMAKE_PREFIX_PATH="$moved" -DCMAKE_CXX_COMPILER="$cxx" \
     > "$work/mod.log" 2>&1 || ! "$cmake" --build "$mod" >> "$work/mod.log" 2>&1; then
  fault "the module did not build against the install:"; sed 's/^/    /' "$work/mod.log"; exit 1
fi
grep "warning:" "$work/mod.log" && fault "the module built with warnings"
ctest --test-dir "$mod" --output-on-failure > "$work/modtest.log" 2>&1 ||
  { fault "the module's own tests failed:"; sed 's/^/    /' "$work/modtest.log"; }
grep -q "t/greet.t .*Passed" "$work/modtest.log" || fault "the module's t/greet.t did not run"
"$cmake" --install "$mod" --prefix "$moved" > "$work/modinstall.log" 2>&1 || fault "the module did not install"
got=$(cd / && env -u TARN5LIB -u TARNLIB "$tarn" -e 'use Greet; print Greet::greet_all("x"), " ", Greet::sum(40, 2), "\n"' 2>&1)
[ "$got" = "hello, x 42" ] || fault "the installed module did not load and run: $got"

# By hand, with what Config says.
flags=$(env -u TARN5LIB "$tarn" -e 'use Config; print "-I$Config{incpath} $Config{cccdlflags} $Config{lddlflags}\n"')
mkdir -p "$work/hand/auto/Greet"
# shellcheck disable=SC2086
if ! "$cxx" -std=c++20 $flags -o "$work/hand/auto/Greet/Greet.so" "$src/tests/install_ext/Greet.cpp" > "$work/hand.log" 2>&1; then
  fault "the module did not build with the Config flags ($flags):"; sed 's/^/    /' "$work/hand.log"
fi
got=$(cd "$src/tests/install_ext/lib" && env -u TARN5LIB "$tarn" -I"$work/hand" -e 'require "./Greet.tmd";
  print Greet::sum(1, 1), " $ZuveDuzeva::dl_shared_objects[-1]\n"' 2>&1)
[ "$got" = "2 $work/hand/auto/Greet/Greet.so" ] || fault "the module built by hand was not the one loaded: $got"

[ $faults -eq 0 ] && echo "install_check: ok"
[ $faults -eq 0 ]
