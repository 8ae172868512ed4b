# input: data/nums.txt
{ if (x == "") empty++; s = s "" }
END { print empty, length(s), x + 0 }
