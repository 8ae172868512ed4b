# input: data/emp.txt
BEGIN { OFS = "\t" }
{ $1 = $1; print }
