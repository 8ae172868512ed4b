# input: data/passwd.txt
{ n = split($0, a, ":"); for (i = n; i >= 1; i--) printf "%s%s", a[i], (i > 1) ? ":" : "\n" }
