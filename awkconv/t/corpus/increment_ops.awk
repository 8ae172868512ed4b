# input: data/nums.txt
{ a = $1; b = a++; c = ++a; d = a--; print a, b, c, d, -a }
