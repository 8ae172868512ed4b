#!/usr/bin/env bash
# Runs the whole test suite: builds first, runs every unit and script test, then runs the unit tests again
# in a build with the address and undefined-behaviour sanitizers.
set -eu
cd "$(dirname "$0")"
./build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=ON -DTARN_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
# The lexer under arbitrary input, for a bounded time, when clang is there to build the fuzz target.
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_FUZZ=ON \
    -DTARN_TESTS=OFF -DTARN_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$(nproc)" --target lex_fuzz
  rm -rf build-fuzz/corpus && cp -r fuzz/corpus build-fuzz/corpus
  if ! ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/lex_fuzz -detect_leaks=0 -max_total_time=20 -max_len=512 \
      -artifact_prefix=build-fuzz/ build-fuzz/corpus > build-fuzz/fuzz.log 2>&1; then
    grep -a -A30 'ERROR\|runtime error' build-fuzz/fuzz.log | head -60
    echo "lexer fuzzing found a fault (input saved under build-fuzz/)"
    exit 1
  fi
  grep -a 'DONE' build-fuzz/fuzz.log | tail -1
fi
