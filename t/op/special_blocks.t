# special blocks run in their order: BEGIN and UNITCHECK as the compile goes, CHECK in reverse after
# it, INIT in order before the run, END in reverse after it
BEGIN { print "1..8\n"; print "ok 1 # BEGIN\n" }
END { print "ok 8 # last END runs last\n" }
INIT { print "ok 4 # first INIT\n" }
CHECK { print "ok 3 # last CHECK runs first\n" }
UNITCHECK { print "ok 2 # UNITCHECK at the end of the unit\n" }
INIT { print "ok 5 # second INIT\n" }
print "ok 6 # main program\n";
END { print "ok 7 # END blocks in reverse\n" }
