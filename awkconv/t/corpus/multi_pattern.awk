# input: data/emp.txt
$2 == "eng" { eng++ }
$2 == "sales" { sales++ }
$3 > 5 || $4 == 0 { odd = odd $1 " " }
END { print eng, sales; print odd }
