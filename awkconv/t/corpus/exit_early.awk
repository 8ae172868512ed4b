# input: data/text.txt
NR > 3 { exit }
{ print }
END { print "stopped at", NR }
