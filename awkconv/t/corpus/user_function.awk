# input: data/nums.txt
function abs(v) { return (v < 0) ? -v : v }
{ print $1, abs($1) }
