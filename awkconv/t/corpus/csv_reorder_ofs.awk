# input: data/csv.txt
BEGIN { FS = ","; OFS = ";" }
{ print $4, $2, $1 }
