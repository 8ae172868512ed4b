# input: data/matrix.txt
{ for (i = 1; i <= NF; i++) col[i] += $i; n = NF }
END { for (i = 1; i <= n; i++) printf "%d%s", col[i], (i < n) ? " " : "\n" }
