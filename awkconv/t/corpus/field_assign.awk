# input: data/emp.txt
{ $3 = $3 * 2; print $1, $3 }
