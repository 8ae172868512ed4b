#!/usr/bin/env bash
# Builds everything: installs the Debian packages the build needs when they are missing (as root), then
# configures and builds the interpreter, the extensions, the unit tests and the benchmarks under build/.
# python3 and lua5.4 are installed for the script benchmarks beside the interpreter.
# clang and its fuzzing runtime are installed too, for test.sh, though this build does not use them.
set -eu
cd "$(dirname "$0")"
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -e /usr/include/crypt.h ] || need+=(libcrypt-dev)
command -v bison >/dev/null || need+=(bison)
# The Unicode Character Database, from which the property tables are generated.
[ -e /usr/share/unicode/UnicodeData.txt ] || need+=(unicode-data)
# The C library's character maps, from which the encoding tables of Encode's modules are generated.
[ -e /usr/share/i18n/charmaps/EUC-JP.gz ] || need+=(locales)
# ICU's converters, the oracle of the encoding tables' tests for the sets the C library lacks.
command -v uconv >/dev/null || need+=(icu-devtools)
# The yardsticks of the script benchmarks (bench/lang_bench.sh), which are run by hand, never as tests.
[ -x /usr/bin/python3 ] || need+=(python3)
command -v lua5.4 >/dev/null || need+=(lua5.4)
# Oniguruma, the third side of the pattern benchmarks (bench/pattern_bench.sh, bench/speed2_bench.sh).
[ -e /usr/include/oniguruma.h ] || need+=(libonig-dev)
# Oracles of the system-binding modules' tests: the host name (Hostlookup) and the IPC status (Msgsemshm).
command -v hostname >/dev/null || need+=(hostname)
command -v ipcs >/dev/null || need+=(util-linux)
# The normalization conformance test reads the database's compressed NormalizationTest.txt through bzip2.
command -v bzip2 >/dev/null || need+=(bzip2)
# The DBM modules link the system's Berkeley DB 5.3 and gdbm, with gdbm's old dbm interface.
[ -e /usr/include/db.h ] || need+=(libdb5.3-dev)
[ -e /usr/include/gdbm.h ] || need+=(libgdbm-dev)
[ -e /usr/include/dbm.h ] || need+=(libgdbm-compat-dev)
# The DBM tests' oracles: the Berkeley DB tools (db5.3_dump, db5.3_load), gdbmtool and python3's dbm.gnu.
command -v db5.3_dump >/dev/null || need+=(db5.3-util)
command -v gdbmtool >/dev/null || need+=(gdbmtool)
/usr/bin/python3 -c 'import dbm.gnu' 2>/dev/null || need+=(python3-gdbm)
# The two awks that the translator's behaviour tests and benchmarks compare translated programs with.
command -v gawk >/dev/null || need+=(gawk)
command -v mawk >/dev/null || need+=(mawk)
# The fuzz targets that test.sh runs: clang, with its libFuzzer and sanitizer runtimes.
command -v clang++ >/dev/null || need+=(clang)
fuzzer_rt() { [ -e "$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ]; }
command -v clang++ >/dev/null && fuzzer_rt || need+=(libclang-rt-dev)
# The locale sources localedef builds de_DE.UTF-8 from, for the locale tests of Sysapi and Localeinfo.
[ -e /usr/share/i18n/locales/de_DE ] || need+=(locales)
# Deflatekit and Bwtstream link the system's zlib and bzip2; gzip(1) and bzip2(1) are their tests' oracles.
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
[ -e /usr/include/bzlib.h ] || need+=(libbz2-dev)
command -v gzip >/dev/null || need+=(gzip)
command -v bzip2 >/dev/null || need+=(bzip2)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    echo "missing packages (install them as root): ${need[*]}" >&2
    exit 1
  fi
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
