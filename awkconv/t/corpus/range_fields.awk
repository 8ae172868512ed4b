# input: data/emp.txt
$1 == "Kathy", $1 == "Susie" { print NR, $1 }
