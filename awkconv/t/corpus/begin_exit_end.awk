# input: data/emp.txt
# An exit in BEGIN skips the input but still runs END, with the status it gave.
BEGIN { limit = 2; for (i = 1; i <= 5; i++) { if (i > limit) { print "stop at", i; exit 3 } print "begin", i } }
{ print "never", $1 }
END { print "end after", i, "records read:", NR + 0 }
