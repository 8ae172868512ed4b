#!/bin/bash
# instr.sh: callgrind's instruction counts per unit of work for the call, loop and pattern paths. Each figure
# is the difference between two sizes of the same job divided by the difference in units (calls, loop steps,
# matches, keys), so start-up and the program's fixed work cancel out; the language jobs are also counted for
# python3 and lua5.4 running their own programs of bench/ with the same sizes. Start-up is the whole count of
# a program of its own. Counts are steady where timings on a shared machine are not.
# Usage: bench/instr.sh [build-dir] [row ...]   (rows: fib calls method closure loop while nested gliteral
#   altclass altclass_set altclass_job altstar classstar nocase_utf8 nocase_ascii inthash kvpairs kvlist split
#   sublex startup; default all)
set -euo pipefail

here=$(CDPATH= cd -- "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift $(( $# > 1 ? 1 : $# ))
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(fib calls method closure loop while nested gliteral altclass altclass_set altclass_job altstar
    classstar nocase_utf8 nocase_ascii inthash kvpairs kvlist split sublex startup)
tarn=$build/tarn
python=${PYTHON:-/usr/bin/python3}
lua=${LUA:-lua5.4}
[ -x "$tarn" ] || { echo "no $tarn: build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 1; }
export PYTHONHASHSEED=0

work=$(mktemp -d "${TMPDIR:-/tmp}/instr.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The pattern jobs: each builds its subject from the size it is given, runs the loop measured and prints the
# number of units (matches, keys) it did.
cat >"$work/gliteral.tn" <<'TN'
my $s = "xcab " x $ARGV[0]; my $n = 0;
$n++ while $s =~ /ca/g;
print "$n\n";
TN
for p in 'altclass (?:a|b|c)+' 'altclass_set [abc]+' 'altstar (?:a|b)*' 'classstar [ab]*'; do
    cat >"$work/${p%% *}.tn" <<TN
my \$s = "abcab xyab " x \$ARGV[0]; my \$n = 0;
\$n++ while \$s =~ /${p#* }/g;
print "\$n\n";
TN
done
cat >"$work/altclass_job.tn" <<'TN'
my $s = "abcab xyab " x $ARGV[0]; my ($n, $len) = (0, 0);
while ($s =~ /(?:a|b|c)+/g) { $n++; $len += $+[0] - $-[0] }
print "$n\n";
TN
cat >"$work/nocase_utf8.tn" <<'TN'
my $s = ("ab\x{e9}ba c\x{df}a " x $ARGV[0]) . "\x{100}"; my $n = 0;
$n++ while $s =~ /\x{e9}BA/gi;
print "$n\n";
TN
cat >"$work/nocase_ascii.tn" <<'TN'
my $s = ("abcab xcab " x $ARGV[0]) . "\x{100}"; my $n = 0;
$n++ while $s =~ /CAB/gi;
print "$n\n";
TN
cat >"$work/kvpairs.tn" <<'TN'
my $s = "ab=12 cd=345 " x $ARGV[0]; my $n = 0;
while ($s =~ /(\w+)=(\d+)/g) { $n += $2 }
print $ARGV[0] * 2, "\n";
TN
cat >"$work/kvlist.tn" <<'TN'
my $s = "ab=12 cd=345 " x $ARGV[0];
my @pairs = $s =~ /(\w+)=(\d+)/g;
print scalar(@pairs) / 2, "\n";
TN
cat >"$work/split.tn" <<'TN'
my @lines = map { "2024-08-26 15:27:08.879,INFO,web-$_,frank,GET /api/users/94470,400,2015ms,worker released" } 1 .. $ARGV[0];
my ($n, $len) = (0, 0);
for my $line (@lines) { my @f = split /,/, $line; $n += @f; $len += length $f[3] }
print "$ARGV[0]\n";
TN
cat >"$work/inthash.tn" <<'TN'
my %h; $h{"k$_"} = $_ for 1 .. $ARGV[0];
my $sum = 0; $sum += length $h{"k$_"} for 1 .. $ARGV[0];
print "$ARGV[0]\n";
TN
cat >"$work/sublex.tn" <<'TN'
sub f { my ($x, $y) = @_; my $s = $x + $y; my $t = $s * 2; return $t }
my $n = 0; $n += f($_, 1) for 1 .. $ARGV[0];
print "$ARGV[0]\n";
TN

# The instructions of one run of a command (callgrind's total), its output left in $work/out.
count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >"$work/out" 2>/dev/null
    awk '/^(summary|totals):/ { print $2; exit }' "$work/cg.out"
}

# The calls of fib(n): 2 F(n+1) - 1.
fib_calls() { awk -v n="$1" 'BEGIN { a = 0; b = 1; for (i = 0; i < n + 1; i++) { t = a + b; a = b; b = t } print 2 * a - 1 }'; }

# units JOB SIZE: the units of work of a language job at SIZE.
units() {
    case $1 in
        fib) fib_calls "$2" ;;
        nested) echo $(( $2 * 100 )) ;;
        *) echo "$2" ;;
    esac
}

# per COMMAND... : instructions per unit between sizes $small and $large (the command takes the size last);
# the units are $units_small and $units_large, or, when those are empty, what the program printed.
per() {
    local a b ua ub
    a=$(count "$@" "$small"); ua=${units_small:-$(tail -1 "$work/out")}
    b=$(count "$@" "$large"); ub=${units_large:-$(tail -1 "$work/out")}
    awk -v a="$a" -v b="$b" -v ua="$ua" -v ub="$ub" 'BEGIN { printf "%.0f\n", (b - a) / (ub - ua) }'
}

printf '%-13s %-52s %9s %9s %9s\n' row unit tarn python3 lua5.4
for row in "${rows[@]}"; do
    py=- lu=-
    case $row in
        fib|calls|method|closure|loop|while|nested)
            case $row in
                fib) small=18 large=20 unit="one call" ;;
                calls) small=50000 large=100000 unit='one loop step with a two-argument call' ;;
                method) small=50000 large=100000 unit='one loop step with a method call' ;;
                closure) small=50000 large=100000 unit='one call through an array of closures' ;;
                loop) small=500000 large=1000000 unit='one step of a counting for loop' ;;
                while) small=500000 large=1000000 unit='one step of a while loop' ;;
                nested) small=5000 large=10000 unit='one inner step of a loop in a loop' ;;
            esac
            units_small=$(units "$row" "$small") units_large=$(units "$row" "$large")
            t=$(per "$tarn" "$here/$row.tn")
            py=$(per "$python" "$here/$row.py")
            lu=$(per "$lua" "$here/$row.lua") ;;
        startup)
            t=$(count "$tarn" -e 1)
            printf '%-13s %-52s %9s %9s %9s\n' startup 'the whole run of an empty program' "$t" - -
            t=$(count "$tarn" -e 'use strict; use warnings;')
            printf '%-13s %-52s %9s %9s %9s\n' startup:sw 'the whole run of use strict; use warnings;' "$t" - -
            continue ;;
        *)
            [ -e "$work/$row.tn" ] || { echo "no row $row" >&2; exit 1; }
            units_small= units_large=
            case $row in
                gliteral) small=10000 large=20000 unit='one step of $n++ while $s =~ /ca/g' ;;
                altclass) small=5000 large=10000 unit='one step of $n++ while $s =~ /(?:a|b|c)+/g' ;;
                altclass_set) small=5000 large=10000 unit='one step of $n++ while $s =~ /[abc]+/g' ;;
                altclass_job) small=5000 large=10000 unit='one /(?:a|b|c)+/g step reading @- and @+' ;;
                altstar) small=5000 large=10000 unit='one step of $n++ while $s =~ /(?:a|b)*/g' ;;
                classstar) small=5000 large=10000 unit='one step of $n++ while $s =~ /[ab]*/g' ;;
                nocase_utf8) small=5000 large=10000 unit='one //gi match of \x{e9}BA in decoded text' ;;
                nocase_ascii) small=5000 large=10000 unit='one //gi match of CAB in decoded text' ;;
                inthash) small=50000 large=100000 unit='one $h{"k$_"} = $_ store and length read' ;;
                kvpairs) small=5000 large=10000 unit='one step of while ($s =~ /(\w+)=(\d+)/g) { $n += $2 }' ;;
                kvlist) small=5000 large=10000 unit='one match of @pairs = $s =~ /(\w+)=(\d+)/g' ;;
                split) small=10000 large=20000 unit='one my @f = split /,/, $line of eight fields' ;;
                sublex) small=50000 large=100000 unit='one call of a sub with two working lexicals' ;;
            esac
            t=$(per "$tarn" "$work/$row.tn") ;;
    esac
    printf '%-13s %-52s %9s %9s %9s\n' "$row" "$unit" "$t" "$py" "$lu"
done
