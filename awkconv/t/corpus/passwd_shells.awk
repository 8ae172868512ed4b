# input: data/passwd.txt
# sorted
BEGIN { FS = ":" }
{ shells[$7]++ }
END { for (s in shells) print shells[s], s }
