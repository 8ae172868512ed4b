# input: data/emp.txt
{ print $4, $1 | "sort -n" }
