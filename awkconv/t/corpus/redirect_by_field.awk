# input: data/emp.txt
{ f = "dept_" $2 ".txt"; print $1 > f }
END {
    close("dept_eng.txt")
    while ((getline x < "dept_eng.txt") > 0) print "eng:", x
}
