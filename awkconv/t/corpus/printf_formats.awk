# input: data/nums.txt
{ printf "%5d %-5d| %05d %x %o %c\n", $1, $1, $1, ($1 < 0) ? 0 : $1, ($1 < 0) ? 0 : $1, 65 + NR }
