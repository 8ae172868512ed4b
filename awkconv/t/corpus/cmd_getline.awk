# input: data/nums.txt
BEGIN { "echo hello there" | getline greeting; print greeting }
{ s += $1 }
END { print s }
