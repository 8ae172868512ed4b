# input: data/emp.txt
BEGIN { OFS = "-" }
{ $2 = toupper_not_used; $2 = "X"; print }
