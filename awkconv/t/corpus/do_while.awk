# input: data/nums.txt
{ i = 0; do { i++ } while (i * i < $1); print $1, i }
