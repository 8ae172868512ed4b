# input: data/nums.txt
# Reading into a field changes the record as assigning the field does.
NR <= 3 { getline $2 < "data/emp.txt"; print; print NF }
