# input: data/nums.txt
BEGIN { printf "%.4f %.4f %.4f %.4f\n", sqrt(2), exp(1), log(10), atan2(1, 1) * 4 }
{ printf "%d %.3f\n", $1, sin($1) * sin($1) + cos($1) * cos($1) }
