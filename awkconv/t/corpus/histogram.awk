# input: data/emp.txt
function bar(n,   s) { s = ""; while (n-- > 0) s = s "*"; return s }
{ printf "%-6s %s\n", $1, bar(int($4 / 5)) }
