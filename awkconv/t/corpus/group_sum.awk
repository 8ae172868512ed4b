# input: data/emp.txt
# sorted
{ pay[$2] += $3 * $4; cnt[$2]++ }
END { for (d in pay) printf "%-6s %3d %8.2f\n", d, cnt[d], pay[d] }
