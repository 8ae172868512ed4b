# input: data/emp.txt
{ key = $2 "/" $1; print key }
