#!/usr/bin/env bash
# Runs the whole test suite: builds first, runs every unit and script test, runs them all again in a build
# with the address and undefined-behaviour sanitizers (the script tests with the sanitized tarn), then fuzzes
# the lexer, the compiler, the pattern compiler and matcher, unpack, and the two decompressors.
set -eu
cd "$(dirname "$0")"
./build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=ON -DTARN_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
# The lexer and the whole compile phase under arbitrary input, for a bounded time each. The fuzz targets
# need clang (build.sh installs it): without it the suite fails rather than leave fuzzing out. Script
# texts seed the compiler's corpus. An input that takes over ten seconds is a fault too (a lexer that stops
# advancing loops forever, which -max_total_time alone would never end).
fuzz() { # target seconds options...
  local target=$1 seconds=$2
  shift 2
  if ! ./build-fuzz/$target -max_total_time=$seconds -timeout=10 -artifact_prefix=build-fuzz/$target- "$@" \
      build-fuzz/corpus-$target > build-fuzz/$target.log 2>&1; then
    grep -a -A30 'ERROR\|runtime error\|timeout' build-fuzz/$target.log | head -60
    echo "$target found a fault (input saved under build-fuzz/)"
    exit 1
  fi
  echo "$target: $(grep -a 'DONE' build-fuzz/$target.log | tail -1)"
}
if ! command -v clang++ >/dev/null; then
  echo "test.sh: clang++ is missing, so the fuzz targets cannot be built; ./build.sh installs it (as root)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_FUZZ=ON \
  -DTARN_TESTS=OFF -DTARN_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target lex_fuzz compile_fuzz regcomp_fuzz unpack_fuzz match_fuzz thaw_fuzz encode_fuzz sdbm_fuzz awkconv_fuzz inflate_fuzz bunzip_fuzz strbuf_fuzz tarn_unitables
rm -rf build-fuzz/corpus-*
cp -r fuzz/corpus build-fuzz/corpus-lex_fuzz
mkdir -p build-fuzz/corpus-compile_fuzz
cp fuzz/corpus/* build-fuzz/corpus-compile_fuzz/
cp -r fuzz/regcomp_corpus build-fuzz/corpus-regcomp_fuzz
cp -r fuzz/unpack_corpus build-fuzz/corpus-unpack_fuzz
cp -r fuzz/match_corpus build-fuzz/corpus-match_fuzz
cp -r fuzz/thaw_corpus build-fuzz/corpus-thaw_fuzz
cp -r fuzz/encode_corpus build-fuzz/corpus-encode_fuzz
cp -r fuzz/sdbm_corpus build-fuzz/corpus-sdbm_fuzz
cp -r fuzz/awkconv_corpus build-fuzz/corpus-awkconv_fuzz
cp -r fuzz/inflate_corpus build-fuzz/corpus-inflate_fuzz
cp -r fuzz/bunzip_corpus build-fuzz/corpus-bunzip_fuzz
cp -r fuzz/strbuf_corpus build-fuzz/corpus-strbuf_fuzz
find t -name '*.t' -o -name '*.tn' | while read -r f; do cp "$f" "build-fuzz/corpus-compile_fuzz/$(echo "$f" | tr / _)"; done
ASAN_OPTIONS=detect_leaks=0 fuzz lex_fuzz 20 -detect_leaks=0 -max_len=512
# Every seed, one after another in one interpreter, with leak detection: a compile, failed or not, frees
# what it built.
if ! ./build-fuzz/compile_fuzz -runs=0 -timeout=10 -artifact_prefix=build-fuzz/seed- build-fuzz/corpus-compile_fuzz \
    > build-fuzz/compile_seeds.log 2>&1; then
  grep -a -A30 'ERROR\|runtime error' build-fuzz/compile_seeds.log | head -60
  echo "compile_fuzz: a seed script crashed the compiler or leaked"
  exit 1
fi
# Then mutated inputs, leaks judged too: a compile abandoned anywhere releases what it built.
fuzz compile_fuzz 40 -max_len=1024
# The pattern compiler alone: the first byte picks the modifiers, the rest is the pattern; long inputs
# reach the long-jump forms and deep nesting. A compile abandoned anywhere frees what it built.
fuzz regcomp_fuzz 30 -max_len=4096
# unpack over arbitrary data by an arbitrary template (the first byte splits the input, see the target).
fuzz unpack_fuzz 30 -max_len=512
# A pattern matched against a subject as the match operator matches it, once or as a /g loop, every
# capture read afterwards (three header bytes pick the modifiers, the options and the split, see the
# target); the Unicode tables are built for the properties and folds it reaches.
fuzz match_fuzz 45 -max_len=256
# The awk translator over arbitrary programs (the first byte picks the switches): a message and status 1
# or a translation, never a crash; each run frees what it built.
fuzz awkconv_fuzz 20 -max_len=2048
# Arbitrary bytes decompressed by Deflatekit (inflate, sync, scan and the stream continuing a scan) and by
# Bwtstream (two header bytes or one pick the options, see the targets), seeded with real compressed data.
fuzz inflate_fuzz 20 -max_len=4096
fuzz bunzip_fuzz 20 -max_len=4096
# String buffers made, copied, grown, edited, taken over and freed in arbitrary orders, short ones in the
# slots of their own blocks, each checked against the bytes it should hold (one byte a step, see the target).
fuzz strbuf_fuzz 20 -max_len=512
# The matcher against python3's re for longer than the suite's own run, on seeds of its own (the script
# under t/re says what it compares and where the two engines are allowed to differ).
(cd t/re && TARN_DIFF_CASES=5000 TARN_DIFF_SEEDS=4,5,6 ../../build/tarn -I../lib differential.t) > build/differential_long.log 2>&1
if grep -q '^not ok' build/differential_long.log; then
  grep -A40 '^not ok' build/differential_long.log | head -60
  echo "the longer differential run of the matcher found a difference"
  exit 1
fi
echo "differential: $(grep -c '^ok' build/differential_long.log) checks passed"
# thaw over arbitrary bytes: a memory image read twice, leaks of values judged by the target itself and
# leaks of memory by the sanitizer; seeded with images of every kind of value.
fuzz thaw_fuzz 20 -max_len=4096
# Decoding and encoding through a fuzzed encoding under a fuzzed CHECK (two header bytes, see the target).
fuzz encode_fuzz 20 -max_len=512
# The page-splitting database opened over arbitrary directory and page files (two length bytes split the
# input, see the target): a failure or a message, never a crash or a read outside a page.
fuzz sdbm_fuzz 20 -max_len=8192
