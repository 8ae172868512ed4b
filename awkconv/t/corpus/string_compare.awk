# input: data/emp.txt
$1 < "L" { print $1 }
