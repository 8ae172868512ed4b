# input: data/emp.txt
# The environment as an array: one variable read, and the count of those set.
BEGIN { print "home is", ENVIRON["HOME"]; for (k in ENVIRON) if (k == "PATH") seen = 1; print "path seen", seen }
