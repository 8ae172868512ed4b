# input: data/emp.txt
# Assigning NF cuts or extends the record: keep the first two columns, then add a column at the end.
{ NF = 2; print; NF++; $NF = NR; print NF, $3; n = ++NF; print n, NF-- + 0, NF }
