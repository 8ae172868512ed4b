# input: data/nums.txt
function fact(n) { if (n <= 1) return 1; return n * fact(n - 1) }
$1 >= 0 && $1 < 10 { print $1, fact($1) }
