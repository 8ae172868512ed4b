# input: data/emp.txt
{ print $2, $1 }
