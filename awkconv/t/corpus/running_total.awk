# input: data/nums.txt
{ run += $1; print $1, run }
