# input: data/csv.txt
BEGIN { FS = "," }
NR > 1 { print $2 " lives in " $3 }
