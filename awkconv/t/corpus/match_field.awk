# input: data/emp.txt
$2 ~ /^(eng|ops)$/ && $4 > 20 { print $1 }
