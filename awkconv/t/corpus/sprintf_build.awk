# input: data/emp.txt
{ s = sprintf("%s(%s)", $1, $2); out = out s " " }
END { print out }
