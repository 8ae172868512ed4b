# input: data/nums.txt
# A function may return a comparison or a conditional built on one, as any expression.
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1) }
function small(n) { return n < 10 }
{ size = small($1) ? "small" : "big"; n = $1 > 10 ? 10 : $1; print $1, size, fact(n) }
