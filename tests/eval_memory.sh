#!/usr/bin/env bash
# A failing eval string releases everything its compile built: the peak memory of 100,000 evals whose
# compile fails, of several kinds (errors collected, and a compile that dies), stays within 1 MB of that of
# 1,000.
# usage: eval_memory.sh path/to/tarn
set -u
tarn=$1
if [ ! -x /usr/bin/time ]; then
  echo "eval_memory: /usr/bin/time is needed to read the peak memory of a run"
  exit 1
fi
# Freed memory must be given back at once, also in a sanitizer build.
export ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0
script=$(mktemp)
trap 'rm -f "$script"' EXIT
cat > "$script" <<'TN'
my $n = shift @ARGV;
my @bad = (
    '1 +* ;',
    'my $x = [1, 2, { a => 3 }]; if ($x) { print "y", $x->[0] ',
    'my $x = [1, 2, { a => 3 }]; my @l = (1 .. 5); $x++ = 2; print join(",", @l, $x), "\n"; 7',
    'my @a = (1) x 3; sub named_in_eval { 1 } $a[0] = ; 5',
    'my $x = [1, { a => 2 }]; for my y (1) { }',
    'my $x = [1, { a => 2 }]; BEGIN { die "in BEGIN\\n" } 1',
);
for my $i (1 .. $n) {
    for my $code (@bad) {
        eval $code;
        die "compiled: $code\n" unless $@;
    }
}
print "done\n";
TN
peak() { # count
  local out
  out=$( { /usr/bin/time -f "peak %M" "$tarn" "$script" "$1" >/dev/null; } 2>&1 ) || { echo "eval_memory: run of $1 failed: $out"; exit 1; }
  echo "$out" | awk '/^peak / { print $2 }'
}
small=$(peak 1000)
large=$(peak 100000)
echo "peak KB after 1000 failing evals of each kind: $small, after 100000: $large"
if [ $((large - small)) -gt 1024 ]; then
  echo "eval_memory: the process grew by $((large - small)) KB"
  exit 1
fi
