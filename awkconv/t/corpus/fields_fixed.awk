# input: data/emp.txt
{ printf "%s earns %s\n", $1, $3 }
