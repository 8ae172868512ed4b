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
