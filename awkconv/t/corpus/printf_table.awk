# input: data/emp.txt
BEGIN { printf "%-8s|%-6s|%6s\n", "NAME", "DEPT", "RATE" }
{ printf "%-8s|%-6s|%6.2f\n", $1, $2, $3 }
