# input: data/emp.txt
# A plain exit in END keeps the status that the exit in the main rules gave.
$4 > 15 { print "stop at", $1; exit 2 }
END { print "records", NR; exit }
