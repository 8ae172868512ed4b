# input: data/nums.txt
$1 < 0 { bad++ }
END { print bad, "negative"; exit bad }
