# input: data/emp.txt
{ $1 = ""; print }
