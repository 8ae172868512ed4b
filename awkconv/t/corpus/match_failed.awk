# input: data/emp.txt
# A failed match sets RSTART to 0 and RLENGTH to -1, also right after one that succeeded.
{ print $1, match($1, /a[rt]/), RSTART, RLENGTH }
